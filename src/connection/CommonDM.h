#pragma once
// The common data module: every window, wizard, import and cache of the program runs SQL on
// the store database through it. Opening, executing, posting and refreshing connect when
// needed and, after a lost connection, reconnect and try again (at most 5 times) - but a
// write that reached the server is never sent a second time: the server may already have
// applied it, so its caller gets the error. Failures are never reported as success.
//
// It also puts the program's common event handlers on the data sets of windows and data
// modules (errors of posts and deletes always reach the caller, new records get their column
// defaults, required fields are filled before a post, fields are unlocked after an open).
#include "uDataSet.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

class TMyConnection;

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
    // The SQL with its table-prefix markers expanded, through ExecQuery; rows affected.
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

    // --- common data set events ---
    // Hooks every data set of the list (but those whose Tag has the value 4).
    void HookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets);
    // Forgets the handlers saved for these data sets (their events stay on the common ones).
    void UnhookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets);

    // The connection a statement runs on when the caller gives none: the store connection.
    static TMyConnection* DefaultConnection();

private:
    enum class TOpKind { Read, Write };
    void RunWithRetry(TCustomMyDataSet* dataSet, TOpKind kind, bool anyConnection, bool repeatable,
                      bool singleStatement, const std::function<void()>& op);
    const TDataSetEvents* Saved(TDataSet* dataSet) const;

    QHash<TDataSet*, std::shared_ptr<TDataSetEvents>> savedEvents_;
};

// The program's common data module (created on first use).
TdmCommonData& dmCommonData();

// The connection-error dialog of start-up: the last connection error and the buttons "Open
// Preferences" (6), "Close Program" (7) and "Ignore" (2) or, in the automatic-task mode, "Set
// Prefix" (2, pressing itself after 30 seconds). Returns the answer. The Preferences are not
// part of the program yet: choosing them says so and ends as Close Program does not - the
// result is that of Cancel (2).
int ShowConnectionErrorDialog(bool showIgnore, bool autoTaskMode);
