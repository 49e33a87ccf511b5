#pragma once
// The common data module: every window, wizard, import and cache of the program runs SQL on
// the store database through it. Opening, executing, posting and refreshing connect when
// needed and, after a lost connection, reconnect and try again (at most 5 times) - but a
// write that reached the server is never sent a second time: the server may already have
// applied it, so its caller gets the error. Failures are never reported as success.
//
// A statement given as text (ExecCustomSQL, GetSQLValue, GetSQLColumnValues) runs straight on
// its connection, without a data set, under the same retry rules.
//
// It also puts the program's common event handlers on the data sets of windows and data
// modules (errors of posts and deletes always reach the caller, new records get their column
// defaults, required fields are filled before a post, fields are unlocked after an open).
#include "uDataSet.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

class TMyConnection;

// A query whose text is a script of several statements: opening it runs every statement but
// the last (in order, with the table-prefix markers expanded) and then opens the last one. With
// ParamValues (a data set of the fields "ParamName" and "Value", not owned) the ":name"
// parameters of every statement take their values from it by name; a name without a row is
// NULL. The statements before the last run on the query's connection (the store connection
// when it has none).
class TMyQueryMod : public TMyQuery {
public:
    TMyQueryMod();
    ~TMyQueryMod() override;

    QStringList ScriptSQL;
    TDataSet* ParamValues = nullptr;

    // Runs the statements before the last and makes the last the query's own SQL; called by
    // every open (not by a refresh).
    void OpenMultiStatement();
    // The statements of the script, comments kept (the table-prefix markers are comments).
    QStringList ScriptStatements() const;

protected:
    void InternalOpen() override;

private:
    void FillParams(TCustomMyDataSet* query, const QString& sql) const;
};

class TdmCommonData {
public:
    TdmCommonData();
    ~TdmCommonData();
    TdmCommonData(const TdmCommonData&) = delete;
    TdmCommonData& operator=(const TdmCommonData&) = delete;

    // --- with reconnect-and-retry ---
    // Opens the data set. Before the first connect (and while reconnecting was abandoned) it
    // opens nothing; callers that must know test Active().
    void OpenDataSet(TCustomMyDataSet* dataSet);
    // Executes the data set's statement (no result set).
    void ExecQuery(TCustomMyDataSet* query);
    // Posts the current record.
    void PostDataSet(TCustomMyDataSet* dataSet);
    // Reloads the data set.
    void RefreshDataSet(TCustomMyDataSet* dataSet);

    // True when the error means a lost connection (by the client library's error code).
    static bool IsConnectionLostError(const std::exception& e);

    // --- one-shot statements (connection null: the store connection) ---
    // The SQL with its table-prefix markers expanded, through ExecQuery; rows affected (of the
    // last statement of a script whose statements end with "/*DELIMITER*/").
    qint64 ExecCustomSQL(const QString& sql, TMyConnection* connection = nullptr);
    // ExecCustomSQL of the text; 0 for an empty text.
    qint64 ExecSQLFromBuilder(const QString& text, TMyConnection* connection = nullptr);
    // The SQL as given, without retry, not captured into the change batch.
    qint64 ExecSQLUncaptured(const QString& sql, TMyConnection* connection = nullptr);
    // First field of the first row (null for none), markers expanded, through OpenDataSet.
    QVariant GetSQLValue(const QString& sql, TMyConnection* connection = nullptr);
    // The first column of all rows, markers expanded, through OpenDataSet.
    QVariantList GetSQLColumnValues(const QString& sql, TMyConnection* connection = nullptr);
    // First field of the first row, the SQL as given, without retry.
    QVariant OpenScalar(const QString& sql, TMyConnection* connection = nullptr);

    // Refreshes (or opens) the query unless nothing changed: a query refreshed less than 120 s
    // ago with the same SQL text and the same parameter values is left as it is. params are
    // the values of the query's parameters by index (may be empty); force refreshes anyway;
    // keepPosition finds the record again by its first field when that is an integer. Only a
    // lost connection of a read is retried (after a reconnect, at most 5 times); an error is
    // logged and raised. Returns whether the query is open afterwards.
    bool RefreshQuery(TCustomMyDataSet* query, const QVariantList& params = {}, bool force = false,
                      bool keepPosition = false);
    // The keys of the queries RefreshQuery has seen ("owner.query", lower case), and their
    // stamps: key -> tick count (ms) of the last refresh, ":", the SQL text of that refresh
    // with each line break written as the four characters \r\n.
    const QSet<QString>& RefreshedQueries() const { return refreshedQueries_; }
    QHash<QString, QString>& QueryRefreshStamps() { return queryRefreshStamps_; }
    // Forgets what RefreshQuery knows of the queries of a window or data module (by its name).
    void ForgetComponentState(const QString& componentName);

    // --- common data set events ---
    // Hooks every data set of the list (but those whose Tag has the value 4).
    void HookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets);
    // Forgets the handlers saved for these data sets (their events stay on the common ones).
    void UnhookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets);

    // --- fields typed late ---
    // A window may declare fields of its data sets without a type (DataType ftUnknown): such
    // placeholder fields are recorded here (column, the window's variable that points to the
    // field, component name and Tag), freed and their variables set to null. fieldVariables:
    // the window's field variables by component name. Call before HookCommonDataSetEvents.
    void SaveUntypedFields(const std::vector<TDataSet*>& dataSets, const QHash<QString, TField**>& fieldVariables);
    // On the first open of a data set with recorded placeholders: makes fields of the columns'
    // real types, gives them the recorded names and Tags (Tag value 4: a text field of size
    // 512) and points the window's variables to them. A column the query no longer returns
    // raises EAssertionFailed naming it. The hooked data sets call it before binding fields.
    void RecreateUntypedFields(TDataSet* dataSet);

    // The connection a statement runs on when the caller gives none: the store connection.
    static TMyConnection* DefaultConnection();
    // The data set a routine of the common data module is running on this thread, or null
    // (so that connection error handlers can name it).
    static const TCustomMyDataSet* RunningDataSet();

private:
    enum class TOpKind { Read, Write };
    void RunWithRetry(TMyConnection* connection, const QString& what, TOpKind kind, bool anyConnection,
                      bool repeatable, bool singleStatement, const std::function<void()>& op);
    void RunDataSet(TCustomMyDataSet* dataSet, TOpKind kind, bool anyConnection, bool repeatable,
                    bool singleStatement, const std::function<void()>& op);
    // one statement of ExecCustomSQL (already expanded); rows affected
    qint64 ExecOneStatement(TMyConnection* connection, const QString& statement);
    // GetSQLValue and GetSQLColumnValues: the first column (of the first row only, or of all
    // rows); false when the statement did not run
    bool OpenSQLResult(const QString& sql, TMyConnection* connection, bool firstRowOnly, QVariantList& values);
    const TDataSetEvents* Saved(TDataSet* dataSet) const;

    struct TUntypedFieldDef {
        QString FieldName;
        TField** Variable = nullptr;
        QString Name;
        int Tag = 0;
    };
    struct TUntypedFieldsContainer {
        std::vector<TUntypedFieldDef> Defs;
        bool Done = false;
    };

    QHash<TDataSet*, std::shared_ptr<TDataSetEvents>> savedEvents_;
    QHash<QString, TUntypedFieldsContainer> untypedFields_;
    QSet<QString> refreshedQueries_;
    QHash<QString, QString> queryRefreshStamps_;
};

// The key of a data set in the lists of the common data module: "owner.name" in lower case.
QString DataSetKey(const TDataSet* dataSet);

// The program's common data module (created on first use).
TdmCommonData& dmCommonData();

// The connection-error dialog of start-up: the last connection error and the buttons "Open
// Preferences" (6), "Close Program" (7) and "Ignore" (2) or, in the automatic-task mode, "Set
// Prefix" (2, pressing itself after 30 seconds). Returns the answer. The Preferences are not
// part of the program yet: choosing them says so and ends as Close Program does not - the
// result is that of Cancel (2).
int ShowConnectionErrorDialog(bool showIgnore, bool autoTaskMode);
