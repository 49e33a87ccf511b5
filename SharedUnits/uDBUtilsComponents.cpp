/*
 * Builds the SQL number and date settings once, from fixed separators and the system locale. Keeps
 * each module's data sets in a TOwnedDataSets child that is found by its type. Moves SQL texts
 * between those data sets and a template collection: SaveComponentsSQL copies the current texts
 * out, PrepareComponentsSQL writes the stored texts back (optionally through PrepareSQL), and
 * PrepareFormSQL rewrites the current texts in place. All three walk OwnedDataSets in order,
 * handle TMyTable by its table name and TMyQuery by its SQL and statement texts, and leave other
 * data set kinds alone.
 */
#include "uDBUtilsComponents.h"

#include "uDBUtils.h"
#include "uDataSet.h"
#include "uStringListCollection.h"

#include <QLocale>

namespace uDBUtilsComponents_detail {

// The locale's currency text for value 1 or -1 with the symbol written as "$" and every kind
// of blank as " ", e.g. "1 $" or "-$1".
QString currencyPattern(const QLocale& loc, double value)
{
    // The symbol is read first so that a symbol the formatter still puts in can be turned into "$"
    // below.
    const QString symbol = loc.currencySymbol();
    // Precision 0 leaves only the digit "1" with the symbol, blanks and signs, which is what the
    // form tables compare against.
    QString s = loc.toCurrencyString(value, QStringLiteral("$"), 0);
    if (!symbol.isEmpty() && symbol != QStringLiteral("$"))
        s.replace(symbol, QStringLiteral("$"));
    // A no-break or other special blank becomes a plain " ", so a locale writing "1", no-break
    // space, "$" still matches "1 $".
    for (QChar& c : s)
        if (c.isSpace())
            c = u' ';
    // A locale minus sign other than "-" is mapped to "-", so the negative forms can match.
    s.replace(loc.negativeSign(), QStringLiteral("-"));
    return s;
}

int currencyFormat(const QLocale& loc)
{
    // The index of the matching form is the CurrencyFormat value. For example, a pattern of "1 $"
    // gives 3, and any layout not listed gives 0.
    static const char* const kForms[] = {"$1", "1$", "$ 1", "1 $"};
    const QString p = currencyPattern(loc, 1);
    for (int i = 0; i < 4; ++i)
        if (p == QLatin1String(kForms[i]))
            return i;
    return 0;
}

int negCurrFormat(const QLocale& loc)
{
    // The index of the matching form is the NegCurrFormat value. A pattern that matches none of
    // them gives 1, the "-$1" form.
    static const char* const kForms[] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                         "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
    const QString p = currencyPattern(loc, -1);
    for (int i = 0; i < 16; ++i)
        if (p == QLatin1String(kForms[i]))
            return i;
    return 1;
}

QString key(const QString& name, const char* suffix)
{
    // For example, a data set named "qry" with "_SQLLock" gives the entry name "qry_SQLLock".
    return name + QLatin1String(suffix);
}

// The stored text of an entry; a missing entry gives an empty text.
QString readEntry(TStringListCollection& templates, const QString& name)
{
    if (!templates.HasList(name))
        return QString();
    // Stored lines are joined with CR LF. writeEntry splits the text into lines again when
    // storing.
    return templates.GetList(name).join(QStringLiteral("\r\n"));
}

void writeEntry(TStringListCollection& templates, const QString& name, const QString& text)
{
    // Whatever lines were stored under the name are replaced.
    templates.GetList(name) = SplitListLines(text);
}

const QString& prefixMarker()
{
    static const QString s = QStringLiteral("/*PREFIX*/");
    return s;
}

bool skipped(const TCustomMyDataSet* ds)
{
    // A null pointer counts as skipped, so every entry of an owned list can be passed without a
    // check.
    return !ds || (ds->Tag & kSkipSQLPrepareTag) != 0;
}

// Templates are stored by name: an unnamed data set would share its entries with another.
bool hasTemplates(const TCustomMyDataSet* ds)
{
    return !skipped(ds) && !ds->Name.isEmpty();
}

// A table's name with the prefix; an empty name stays empty (it names no table).
QString preparedTableName(const QString& name)
{
    return name.isEmpty() ? name : PrepareSQL(prefixMarker() + name);
}

// The statements of a query that have entries of their own, with their suffixes.
struct TStatement {
    const char* Suffix;
    // A pointer to member lets one loop read or assign each statement text on any data set.
    QString TCustomMyDataSet::*Text;
};
constexpr TStatement kStatements[] = {
    {"_SQLInsert", &TCustomMyDataSet::SQLInsert}, {"_SQLDelete", &TCustomMyDataSet::SQLDelete},
    {"_SQLUpdate", &TCustomMyDataSet::SQLUpdate}, {"_SQLRefresh", &TCustomMyDataSet::SQLRefresh},
    {"_SQLLock", &TCustomMyDataSet::SQLLock}};

QString prepared(const QString& text, bool prepare)
{
    // With prepare false the stored text comes back unchanged, marker included.
    return prepare ? PrepareSQL(text) : text;
}

} // namespace uDBUtilsComponents_detail

const TSQLFormatSettings& SQLFormatSettings()
{
    // Filled once inside a function-local static, so later changes of the system locale never
    // reach these settings.
    static const TSQLFormatSettings settings = [] {
        namespace d = uDBUtilsComponents_detail;
        const QLocale loc = QLocale::system();
        TSQLFormatSettings s;
        s.ThousandSeparator = u',';
        s.DecimalSeparator = u'.';
        s.DateSeparator = u'-';
        s.TimeSeparator = u':';
        s.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
        s.ListSeparator = FormatSettings().ListSeparator;
        s.LongDateFormat = loc.dateFormat(QLocale::LongFormat);
        s.ShortTimeFormat = loc.timeFormat(QLocale::ShortFormat);
        s.LongTimeFormat = loc.timeFormat(QLocale::LongFormat);
        s.TimeAMString = loc.amText();
        s.TimePMString = loc.pmText();
        s.CurrencyString = loc.currencySymbol();
        s.CurrencyFormat = d::currencyFormat(loc);
        s.NegCurrFormat = d::negCurrFormat(loc);
        // Counts the digits after the decimal point in the locale's currency text for 1, e.g.
        // "$1.00" gives 2. A text with no decimal point gives 0.
        const QString two = loc.toCurrencyString(1.0, QStringLiteral("$"));
        const qsizetype dec = two.indexOf(loc.decimalPoint());
        qsizetype digits = 0;
        if (dec >= 0)
            while (dec + 1 + digits < two.size() && two.at(dec + 1 + digits).isDigit())
                ++digits;
        s.CurrencyDecimals = int(digits);
        s.TwoDigitYearCenturyWindow = 50;
        return s;
    }();
    return settings;
}

// ---- owned data sets ------------------------------------------------------------------------

TOwnedDataSets::TOwnedDataSets(QObject* module) : QObject(module)
{
    setObjectName(QStringLiteral("OwnedDataSets"));
}

void TOwnedDataSets::Add(TCustomMyDataSet* dataSet)
{
    // Null and an already listed data set are ignored, so the list keeps one entry per data set,
    // in first-added order.
    if (dataSet && !items_.contains(dataSet))
        items_.append(dataSet);
}

void TOwnedDataSets::Remove(TCustomMyDataSet* dataSet)
{
    // Removes every occurrence; a data set that is not listed leaves the list unchanged.
    items_.removeAll(dataSet);
}

void AddOwnedDataSet(QObject* module, TCustomMyDataSet* dataSet)
{
    if (!module || !dataSet)
        return;
    // Only a direct child is searched, so a holder that belongs to a nested module is not used.
    // The holder is made on the first add and, as a QObject child, goes away with the module.
    auto* owned = module->findChild<TOwnedDataSets*>(QString(), Qt::FindDirectChildrenOnly);
    if (!owned)
        owned = new TOwnedDataSets(module);
    owned->Add(dataSet);
    // An OwnerName that is already set is kept.
    if (dataSet->OwnerName.isEmpty())
        dataSet->OwnerName = module->objectName();
}

void RemoveOwnedDataSet(QObject* module, TCustomMyDataSet* dataSet)
{
    if (!module)
        return;
    if (auto* owned = module->findChild<TOwnedDataSets*>(QString(), Qt::FindDirectChildrenOnly))
        owned->Remove(dataSet);
}

QList<TCustomMyDataSet*> OwnedDataSets(const QObject* module)
{
    if (!module)
        return {};
    const auto* owned = module->findChild<TOwnedDataSets*>(QString(), Qt::FindDirectChildrenOnly);
    return owned ? owned->Items() : QList<TCustomMyDataSet*>();
}

// ---- SQL templates --------------------------------------------------------------------------

void SaveComponentsSQL(const QObject* module, TStringListCollection& templates)
{
    namespace d = uDBUtilsComponents_detail;
    for (TCustomMyDataSet* ds : OwnedDataSets(module)) {
        if (!d::hasTemplates(ds))
            continue;
        // TMyTable is tested before TMyQuery.
        if (auto* table = dynamic_cast<TMyTable*>(ds)) {
            d::writeEntry(templates, table->Name, table->TableName);
        } else if (dynamic_cast<TMyQuery*>(ds)) {
            d::writeEntry(templates, ds->Name, ds->SQL);
            for (const auto& st : d::kStatements)
                d::writeEntry(templates, d::key(ds->Name, st.Suffix), ds->*st.Text);
        }
    }
}

void PrepareComponentsSQL(const QObject* module, TStringListCollection& templates, bool prepare)
{
    namespace d = uDBUtilsComponents_detail;
    for (TCustomMyDataSet* ds : OwnedDataSets(module)) {
        if (!d::hasTemplates(ds))
            continue;
        if (auto* table = dynamic_cast<TMyTable*>(ds)) {
            const QString name = d::readEntry(templates, table->Name);
            // The entry holds the bare name; with prepare it gets the prefix marker in front
            // before expansion. An empty entry gives an empty table name.
            table->TableName = prepare ? d::preparedTableName(name) : name;
        } else if (dynamic_cast<TMyQuery*>(ds)) {
            // An entry missing from templates clears the matching text of the query.
            ds->SQL = d::prepared(d::readEntry(templates, ds->Name), prepare);
            for (const auto& st : d::kStatements)
                ds->*st.Text = d::prepared(d::readEntry(templates, d::key(ds->Name, st.Suffix)), prepare);
        }
    }
}

void PrepareFormSQL(const QObject* module)
{
    namespace d = uDBUtilsComponents_detail;
    for (TCustomMyDataSet* ds : OwnedDataSets(module)) {
        if (d::skipped(ds))
            continue;
        if (auto* table = dynamic_cast<TMyTable*>(ds)) {
            table->TableName = d::preparedTableName(table->TableName);
        } else if (dynamic_cast<TMyQuery*>(ds)) {
            // Here only SQL and the insert, update and delete texts are expanded; the refresh and
            // lock texts stay as they are.
            ds->SQL = PrepareSQL(ds->SQL);
            ds->SQLInsert = PrepareSQL(ds->SQLInsert);
            ds->SQLUpdate = PrepareSQL(ds->SQLUpdate);
            ds->SQLDelete = PrepareSQL(ds->SQLDelete);
        }
    }
}

QStringList GetQueryTableNames(const TMyQuery* query)
{
    // A null query gives an empty list.
    return query ? GetSQLTableNames(query->SQL) : QStringList();
}
