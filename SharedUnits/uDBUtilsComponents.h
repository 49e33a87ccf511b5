#pragma once
// The number and date formats of SQL text, and the SQL templates of the data sets a window or
// data module owns: captured once when the module is made, put back (with the current table
// prefix) at every connect, so a change of the configuration's prefix never compounds.
#include "uUtils.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TCustomMyDataSet;
class TMyQuery;
class TStringListCollection;

// ---- number and date formats of SQL text ----------------------------------------------------

// Fixed separators and date form of SQL text ("," thousands, "." decimal, "-" between date
// parts, ":" between time parts, short date "yyyy-MM-dd"); the currency, list, long date, time
// and AM/PM settings are the user's locale at the first use. Date and time formats are in
// QLocale's notation.
struct TSQLFormatSettings : TFormatSettings {
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    QString CurrencyString;
    int CurrencyFormat = 0;        // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 1;         // 0 "($1)", 1 "-$1", ... 15 "(1 $)"
    int CurrencyDecimals = 2;
    int TwoDigitYearCenturyWindow = 50;
};
// The program-wide settings, filled at the first use (the program touches them at start-up).
const TSQLFormatSettings& SQLFormatSettings();

// ---- the data sets a module owns ------------------------------------------------------------

// The data sets of a window or data module, in the order they were added. It lives as a child
// of the module and goes with it; it does not own the data sets (they are the module's
// members), so a data set that dies before its module is taken out with RemoveOwnedDataSet.
class TOwnedDataSets : public QObject {
    Q_OBJECT
public:
    explicit TOwnedDataSets(QObject* module);
    void Add(TCustomMyDataSet* dataSet);
    void Remove(TCustomMyDataSet* dataSet);
    const QList<TCustomMyDataSet*>& Items() const { return items_; }

private:
    QList<TCustomMyDataSet*> items_;
};

// Adds the data set to the module's data sets (once); an empty OwnerName becomes the module's
// object name.
void AddOwnedDataSet(QObject* module, TCustomMyDataSet* dataSet);
void RemoveOwnedDataSet(QObject* module, TCustomMyDataSet* dataSet);
// The module's data sets in their order (empty for none).
QList<TCustomMyDataSet*> OwnedDataSets(const QObject* module);

// ---- SQL templates --------------------------------------------------------------------------

// Data sets whose Tag has this bit are left alone by the template routines.
constexpr int kSkipSQLPrepareTag = 2;

// Stores the texts of the module's data sets into templates, replacing what is stored under
// the same names: of a query its SQL under its name and its statements under name +
// "_SQLInsert", "_SQLDelete", "_SQLUpdate", "_SQLRefresh", "_SQLLock"; of a table its table
// name under its name. Data sets with the skip bit or without a name are left out.
void SaveComponentsSQL(const QObject* module, TStringListCollection& templates);
// Writes the stored texts back into the module's data sets (a missing entry gives an empty
// text); with prepare each goes through PrepareSQL with the current configuration's prefix
// first (a table's name as "/*PREFIX*/" + name). Errors of PrepareSQL reach the caller.
void PrepareComponentsSQL(const QObject* module, TStringListCollection& templates, bool prepare);
// Prepares the current texts in place: a query's SQL and its insert, update and delete
// statements, a table's name. Errors of PrepareSQL reach the caller.
void PrepareFormSQL(const QObject* module);

// The table names the query's SQL reads or writes (GetSQLTableNames); empty for none.
QStringList GetQueryTableNames(const TMyQuery* query);
