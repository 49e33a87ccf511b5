// The common data module: SQL execution with reconnect-and-retry and common data set events.
#include "CommonDM.h"

#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDBUtilsDataSet.h"
#include "uExceptionLog.h"
#include "uMainDataConnection.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"
#include "uSQLTokenizer.h"

#include <QDateTime>

#include <chrono>

#include <mysql.h>

namespace CommonDM_detail {

// The data set whose operation RunDataSet is running on this thread. RunDataSet saves and restores
// it, so nested runs return to the outer data set when they end.
thread_local const TCustomMyDataSet* runningDataSet = nullptr;

bool IsIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// True when the text has a ":name" the data sets would take for a parameter.
bool HasParameters(const QString& sql)
{
    // Each ':' is a parameter start only when it is followed by a letter, digit or '_' and is not
    // preceded by one of those or by another ':'. For example, "WHERE id = :id" is true, "x::int"
    // is false and "12:30" is false.
    const qsizetype n = sql.size();
    for (qsizetype i = sql.indexOf(u':'); i >= 0 && i + 1 < n; i = sql.indexOf(u':', i + 1))
        if (IsIdentChar(sql[i + 1]) && (i == 0 || (!IsIdentChar(sql[i - 1]) && sql[i - 1] != u':')))
            return true;
    return false;
}

// The value of the current row's first column, typed as the data sets type it.
QVariant TypedValue(const MYSQL_FIELD* f, const TMyResult& r)
{
    // Only column 0 of the current row is read. A SQL NULL gives an invalid QVariant.
    if (r.IsNull(0))
        return QVariant();
    const QByteArray b = r.Bytes(0);
    const bool isUnsigned = f->flags & UNSIGNED_FLAG;
    // Character set 63 is the one this function treats as binary; such blob and other columns come
    // back as raw bytes instead of text.
    const bool binary = f->charsetnr == 63;
    bool ok = false;
    switch (f->type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_INT24: case MYSQL_TYPE_YEAR: {
        const int v = b.toInt(&ok);
        return ok ? QVariant(v) : QVariant(r.Text(0));
    }
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_LONGLONG: {
        const qlonglong v = b.toLongLong(&ok);
        if (!ok)
            return QVariant(r.Text(0));
        // Only a signed LONG fits an int. Unsigned LONG (up to 4294967295) and LONGLONG stay
        // qlonglong. An unsigned LONGLONG above the qlonglong range fails toLongLong and falls
        // back to text.
        return f->type == MYSQL_TYPE_LONG && !isUnsigned ? QVariant(int(v)) : QVariant(v);
    }
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: {
        const double v = b.toDouble(&ok);
        return ok ? QVariant(v) : QVariant(r.Text(0));
    }
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
        // Only the leading "YYYY-MM-DD" is parsed. Text that does not parse gives an invalid QDate
        // inside the variant.
        return QVariant(QDate::fromString(QString::fromLatin1(b.left(10)), Qt::ISODate));
    case MYSQL_TYPE_TIME:
        return QVariant(QTime::fromString(QString::fromLatin1(b.left(12)), Qt::ISODateWithMs));
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: {
        const QDate date = QDate::fromString(QString::fromLatin1(b.left(10)), Qt::ISODate);
        if (!date.isValid())
            return QVariant(QDateTime());
        // A value of at least 19 characters has its time read from offset 11, up to 12 characters,
        // so fractional milliseconds are kept. A shorter value or an unreadable time becomes
        // midnight, and an unreadable date gives a null QDateTime.
        const QTime time = b.size() >= 19 ? QTime::fromString(QString::fromLatin1(b.mid(11, 12)), Qt::ISODateWithMs)
                                          : QTime(0, 0);
        return QVariant(QDateTime(date, time.isValid() ? time : QTime(0, 0)));
    }
    case MYSQL_TYPE_BIT:
        return QVariant(b);
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON: case MYSQL_TYPE_GEOMETRY:
        return binary ? QVariant(b) : QVariant(r.Text(0));
    default:
        // Binary columns of other types come back as bytes, except ENUM and SET columns, which
        // stay text even when flagged binary.
        if (binary && !(f->flags & (ENUM_FLAG | SET_FLAG)))
            return QVariant(b);
        return QVariant(r.Text(0));
    }
}

// milliseconds of a steady clock (the "tick count" of the refresh stamps)
quint64 TickCount()
{
    // A steady clock does not jump with wall-clock changes, so differences between two ticks are
    // true elapsed milliseconds.
    return quint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

// a SQL text with each line break written as the four characters \r\n
QString EscapedLineBreaks(QString sql)
{
    // The order matters. "\r\n" is replaced first so it becomes one escape, not two. The inserted
    // backslashes are no longer line breaks, so the later passes for a lone "\n" or "\r" do not
    // touch them.
    sql.replace(QLatin1String("\r\n"), QLatin1String("\\r\\n"));
    sql.replace(QLatin1String("\n"), QLatin1String("\\r\\n"));
    sql.replace(QLatin1String("\r"), QLatin1String("\\r\\n"));
    return sql;
}

// The statements of a script, split at ";" outside literals and comments; comments are kept
// (the table-prefix markers are comments); a piece of nothing but blanks and comments is no
// statement.
QStringList SplitKeepingComments(const QString& script)
{
    QStringList statements;
    TSQLTokenizer tokens(script, false, false);
    qsizetype start = 0;
    bool significant = false;
    auto finish = [&](qsizetype end) {
        if (significant)
            statements << script.mid(start, end - start).trimmed();
        significant = false;
    };
    for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; t = tokens.Next()) {
        if (t.Kind == TSQLTokenKind::Delimiter) {
            finish(t.Pos);
            start = t.Pos + t.Length;
        } else if (t.Kind != TSQLTokenKind::Blank && (t.Kind != TSQLTokenKind::Comment || t.Executable)) {
            significant = true;
        }
    }
    // Closes the piece after the last delimiter, so a script without a final ";" still yields its
    // last statement.
    finish(script.size());
    return statements;
}

// The names of the ":name" parameters of a statement, in order, each once.
QStringList ParameterNames(const QString& sql)
{
    QStringList names;
    // A parameter is a Word token that starts exactly where a ":" symbol ends, so ": id" with a
    // space is not one. Names are compared case-insensitively and the first spelling is kept: ":Id
    // … :id" gives ["Id"].
    TSQLTokenizer tokens(sql, false, true);
    TSQLToken previous;
    for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; previous = t, t = tokens.Next()) {
        if (t.Kind != TSQLTokenKind::Word || previous.Kind != TSQLTokenKind::Symbol ||
            previous.Pos + previous.Length != t.Pos || tokens.Text(previous) != QLatin1String(":"))
            continue;
        const QString name = tokens.Text(t).toString();
        if (!names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names;
}

} // namespace CommonDM_detail

TdmCommonData::TdmCommonData() = default;
TdmCommonData::~TdmCommonData() = default;

// Returns null when there is no main data connection. RunWithRetry and the other callers then
// throw "no connection".
TMyConnection* TdmCommonData::DefaultConnection()
{
    TMainDataConnection* main = MainDataConnection();
    return main ? main->Connection() : nullptr;
}

bool TdmCommonData::IsConnectionLostError(const std::exception& e)
{
    return ::IsConnectionLostError(e);
}

// Runs op, connecting first when needed, and retries only after a lost connection. The conditions
// are checked in order: store state, the retry count, which connection is in use, whether the
// error is a connection loss, and whether the server may already have run it. A read that gives up
// returns without throwing and leaves its data set inactive, while a write that gives up rethrows.
// Only Exception-derived errors are caught; anything else propagates at once.
void TdmCommonData::RunWithRetry(TMyConnection* conn, const QString& what, TOpKind kind, bool anyConnection,
                                 bool repeatable, bool singleStatement, const std::function<void()>& op)
{
    int retries = 0;
    for (;;) {
        if (!conn)
            throw EDatabaseError(QStringLiteral("%1: no connection").arg(what));
        // Stays false while connecting or when an idle drop is detected, so those failures count
        // as "never reached the server" and may be retried even for writes.
        bool attempted = false;
        try {
            if (!conn->Connected()) {
                ConnectWithSession(*conn);
            } else if (ConnectionDroppedWhileIdle(*conn)) {
                // closed by the server while idle: nothing of this operation was sent yet
                conn->Disconnect();
                throw EMySqlError(QStringLiteral("MySQL server has gone away"), 2006, QStringLiteral("HY000"));
            }
            attempted = true;
            op();
            return;
        } catch (const Exception& e) {
            const auto* my = dynamic_cast<const EMySqlError*>(&e);
            const bool lost = my && IsConnectionLostCode(my->ErrorCode());
            // Did the operation reach the server? Only "gone away" of an operation of one
            // statement (or a failed connect) says it did not; an operation of several
            // statements (a post with its refresh) may have run its first one.
            const bool reachedServer = attempted && !(lost && IsNotSentCode(my->ErrorCode()) && singleStatement);
            if (lost && conn->Connected())
                conn->Disconnect();   // a dead session is never used again

            // Once the store is not connected, nothing is retried. The retry count is not checked
            // in that case.
            if (StoreConnectionState != scsConnected) {
                if (kind == TOpKind::Write)
                    throw;   // a write that did not happen is never reported as done
                return;      // a read simply did not happen; the caller tests Active()
            }
            // The failure counter is raised on every failure, so an operation is tried at most six
            // times before the sixth failure is rethrown.
            if (++retries > 5)
                throw;
            TMainDataConnection* main = MainDataConnection();
            // Only the main store connection is reconnected here. Other connections are retried
            // only when the caller passes anyConnection.
            const bool onStore = main && conn == main->ZConnection1();
            if (!anyConnection && !onStore)
                throw;
            if (!lost)
                throw;
            if (reachedServer && !repeatable)
                throw;   // the server may have applied it: the caller decides
            // After a silent reconnect of the store that is still not ready, a write rethrows and
            // a read returns as not done. Any other connection is left disconnected, so the next
            // loop pass connects it again.
            if (onStore) {
                main->SilentReconnectDB();
                if (!main->ConnectionReady()) {
                    if (kind == TOpKind::Write)
                        throw;
                    return;
                }
            }
            // another connection connects again (with its session) on the next attempt
        }
    }
}

// Marks dataSet as the running one for the duration of the call and restores the outer value both
// on return and when an exception passes through.
void TdmCommonData::RunDataSet(TCustomMyDataSet* dataSet, TOpKind kind, bool anyConnection, bool repeatable,
                               bool singleStatement, const std::function<void()>& op)
{
    const TCustomMyDataSet* outer = CommonDM_detail::runningDataSet;
    CommonDM_detail::runningDataSet = dataSet;
    try {
        RunWithRetry(dataSet->Connection, dataSet->Name, kind, anyConnection, repeatable, singleStatement, op);
    } catch (...) {
        CommonDM_detail::runningDataSet = outer;
        throw;
    }
    CommonDM_detail::runningDataSet = outer;
}

const TCustomMyDataSet* TdmCommonData::RunningDataSet()
{
    return CommonDM_detail::runningDataSet;
}

// Does nothing before the store connection state reaches scsReconnecting. A missing connection or
// one named "tempConnection" is replaced with the default connection. A statement that is not
// repeatable runs as a write, so a failure that gives up throws instead of leaving the data set
// closed.
void TdmCommonData::OpenDataSet(TCustomMyDataSet* dataSet)
{
    if (StoreConnectionState < scsReconnecting)
        return;
    if (!dataSet->Connection || dataSet->Connection->Name == QLatin1String("tempConnection"))
        dataSet->Connection = DefaultConnection();
    dataSet->Options.EnableBoolean = false;
    bool repeatable;
    // TMyQueryMod runs all statements before the last on each open. A retry would send them again,
    // so only a script with at most one statement that is itself repeatable counts as repeatable.
    if (auto* mod = dynamic_cast<TMyQueryMod*>(dataSet)) {
        // the statements before the last run again with every attempt: only a script of one
        // read is sent again
        const QStringList statements = mod->ScriptStatements();
        repeatable = statements.size() < 2 && IsRepeatableStatement(statements.value(0));
    } else {
        repeatable = dynamic_cast<TMyTable*>(dataSet) != nullptr || IsRepeatableStatement(dataSet->SQL);
    }
    // singleStatement is false, so any lost connection after op started is treated as having
    // reached the server. Closing first makes each attempt a fresh open instead of a refresh of a
    // half-open set.
    RunDataSet(dataSet, repeatable ? TOpKind::Read : TOpKind::Write, false, repeatable, false, [dataSet] {
        if (dataSet->Active())
            dataSet->Close();
        dataSet->Open();
    });
}

void TdmCommonData::ExecQuery(TCustomMyDataSet* query)
{
    if (!query->Connection)
        query->Connection = DefaultConnection();
    const bool repeatable = IsRepeatableStatement(query->SQL);
    // Unlike the other data set paths, any connection may be retried, and the statement counts as
    // single. A "not sent" loss therefore lets even a write run again.
    RunDataSet(query, repeatable ? TOpKind::Read : TOpKind::Write, true, repeatable, true, [query] { query->Execute(); });
}

void TdmCommonData::PostDataSet(TCustomMyDataSet* dataSet)
{
    // Never repeatable and never single-statement, so a post is retried only when it failed before
    // op started, for example while connecting or on an idle drop.
    RunDataSet(dataSet, TOpKind::Write, false, false, false, [dataSet] { dataSet->Post(); });
}

void TdmCommonData::RefreshDataSet(TCustomMyDataSet* dataSet)
{
    // Tables always count as repeatable. An inactive set is opened instead of refreshed.
    const bool repeatable = dynamic_cast<TMyTable*>(dataSet) != nullptr || IsRepeatableStatement(dataSet->SQL);
    RunDataSet(dataSet, repeatable ? TOpKind::Read : TOpKind::Write, false, repeatable, false, [dataSet] {
        if (dataSet->Active())
            dataSet->Refresh();
        else
            dataSet->Open();
    });
}

qint64 TdmCommonData::ExecOneStatement(TMyConnection* c, const QString& statement)
{
    // Text with ":name" parameters goes through a data set, so the parameters are bound or
    // reported as unknown. Other text runs directly on the connection.
    if (CommonDM_detail::HasParameters(statement)) {
        // ":name" parameters are the data set's business (an unknown one is an error)
        TMyQuery q;
        q.Connection = c;
        q.SQL = statement;
        ExecQuery(&q);
        return q.RowsAffected();
    }
    const bool repeatable = IsRepeatableStatement(statement);
    // Stays −1 when RunWithRetry gives up on a read without running op.
    qint64 rows = -1;
    RunWithRetry(c, QStringLiteral("ExecCustomSQL"), repeatable ? TOpKind::Read : TOpKind::Write, true,
                 repeatable, true, [&] { rows = c->ExecSQL(statement); });
    return rows;
}

qint64 TdmCommonData::ExecCustomSQL(const QString& sql, TMyConnection* connection)
{
    try {
        const QString prepared = PrepareSQL(sql);
        TMyConnection* c = connection ? connection : DefaultConnection();
        // a script whose statements end with "/*DELIMITER*/" runs statement by statement (each
        // under its own retry rules); a text without the marker runs as given
        if (!prepared.contains(kScriptDelimiter))
            return ExecOneStatement(c, prepared);
        // The result is the row count of the last statement. For statements affecting 2, 0 and 5
        // rows, it returns 5.
        qint64 rows = 0;
        for (const TDelimitedStatement& s : SplitDelimitedScript(prepared))
            rows = ExecOneStatement(c, s.Text);
        return rows;
    } catch (const std::exception& e) {
        // The log line carries the unprepared SQL as the caller passed it. The exception is
        // rethrown after logging.
        LogException(e, QStringLiteral("TdmCommonData.ExecCustomSQL() SQL: ") + sql);
        throw;
    }
}

qint64 TdmCommonData::ExecSQLFromBuilder(const QString& text, TMyConnection* connection)
{
    // Empty text returns 0 without preparing the SQL or touching a connection.
    if (text.isEmpty())
        return 0;
    return ExecCustomSQL(text, connection);
}

qint64 TdmCommonData::ExecSQLUncaptured(const QString& sql, TMyConnection* connection)
{
    // The suspender is held until the function returns, so it covers the Execute as well. This
    // path connects if needed but has no retry and no PrepareSQL.
    TBatchCaptureSuspender suspend;
    TMyQuery q;
    q.Connection = connection ? connection : DefaultConnection();
    if (!q.Connection)
        throw EDatabaseError(QStringLiteral("No store connection"));
    if (!q.Connection->Connected())
        ConnectWithSession(*q.Connection);
    q.SQL = sql;
    return q.Execute();
}

// Fills values from the first column, either one row or all rows. It returns false when the store
// was never connected, when a parameterised query did not open or has no fields, and when
// RunWithRetry gave up on a read. Otherwise it returns true, even for an empty result.
bool TdmCommonData::OpenSQLResult(const QString& sql, TMyConnection* connection, bool firstRowOnly,
                                  QVariantList& values)
{
    if (StoreConnectionState < scsReconnecting)
        return false;   // as OpenDataSet: nothing before the first connect
    const QString prepared = PrepareSQL(sql);
    if (CommonDM_detail::HasParameters(prepared)) {
        TMyQuery q;
        q.Connection = connection ? connection : DefaultConnection();
        q.SQL = prepared;
        OpenDataSet(&q);
        if (!q.Active() || q.FieldCount() == 0)
            return false;
        for (q.First(); !q.Eof(); q.Next()) {
            values << q.Fields(0)->Value();
            if (firstRowOnly)
                break;
        }
        return true;
    }
    TMyConnection* c = connection;
    if (!c || c->Name == QLatin1String("tempConnection"))
        c = DefaultConnection();
    const bool repeatable = IsRepeatableStatement(prepared);
    bool done = false;
    RunWithRetry(c, QStringLiteral("GetSQLValue"), repeatable ? TOpKind::Read : TOpKind::Write, false, repeatable,
                 true, [&] {
                     // Cleared at the start of each attempt, so a retried read does not append its
                     // rows twice.
                     values.clear();
                     std::unique_ptr<TMyResult> r = c->OpenSQL(prepared);
                     if (r->FieldCount() > 0) {
                         // The first column's metadata is read once and passed to TypedValue for
                         // every row.
                         const MYSQL_FIELD* field = mysql_fetch_field_direct(r->Handle(), 0);
                         if (!firstRowOnly)
                             values.reserve(r->RowCount());
                         while (r->Next()) {
                             values << CommonDM_detail::TypedValue(field, *r);
                             if (firstRowOnly)
                                 break;
                         }
                     }
                     // Set only when the whole lambda completed. A silent give-up leaves it false.
                     done = true;
                 });
    return done;
}

QVariant TdmCommonData::GetSQLValue(const QString& sql, TMyConnection* connection)
{
    QVariantList values;
    OpenSQLResult(sql, connection, true, values);
    // A missing row, a SQL NULL and a query that did not run all come back as an invalid QVariant.
    return values.isEmpty() ? QVariant() : values.constFirst();
}

QVariantList TdmCommonData::GetSQLColumnValues(const QString& sql, TMyConnection* connection)
{
    QVariantList values;
    OpenSQLResult(sql, connection, false, values);
    return values;
}

QVariant TdmCommonData::OpenScalar(const QString& sql, TMyConnection* connection)
{
    // Runs sql as given, without PrepareSQL or retry, on a connection that is connected first if
    // needed.
    TMyConnection* c = connection ? connection : DefaultConnection();
    if (!c)
        throw EDatabaseError(QStringLiteral("No store connection"));
    if (!c->Connected())
        ConnectWithSession(*c);
    return c->GetValue(sql);
}

// ---- refresh only when something changed ------------------------------------------------

QString DataSetKey(const TDataSet* dataSet)
{
    // Lowercased "owner.name". ForgetComponentState matches keys on the "owner." prefix.
    return (dataSet->OwnerName + u'.' + dataSet->Name).toLower();
}

// Refreshes the query unless it is already active, was refreshed within the last 120000 ms (two
// minutes) with the same SQL text, and no given parameter changed. The first call for a key always
// refreshes. On a skip it returns true, otherwise whether the query ended active, after moving
// back to the record it was on when keepPosition asks for it.
bool TdmCommonData::RefreshQuery(TCustomMyDataSet* query, const QVariantList& params, bool force, bool keepPosition)
{
    using namespace CommonDM_detail;
    try {
        const QString key = DataSetKey(query);
        if (!refreshedQueries_.contains(key)) {
            refreshedQueries_.insert(key);
            force = true;
        }
        bool paramsChanged = false;
        if (query->Active()) {
            // Only the first min(given, declared) parameters are compared and later assigned. With
            // 3 values and 2 parameters, the third value is ignored.
            const qsizetype n = std::min<qsizetype>(params.size(), qsizetype(query->Params.size()));
            for (qsizetype i = 0; i < n; ++i)
                if (!(query->Params[size_t(i)].Value == params[i]))
                    paramsChanged = true;
            force = force || paramsChanged;
        }
        const QString sqlText = EscapedLineBreaks(query->SQL);
        if (!force && query->Active()) {
            const QString stamp = queryRefreshStamps_.value(key);
            // The stamp is "tick:sql". The tick is all digits, so the first ':' splits it
            // correctly even when the SQL itself contains colons.
            const qsizetype colon = stamp.indexOf(u':');
            if (colon > 0) {
                const quint64 tick = stamp.left(colon).toULongLong();
                // A tick of 0 or one that does not parse means no stamp. For example, stamped at
                // 1000000 and checked at 1090000: 90000 ≤ 120000, so the refresh is skipped.
                if (tick != 0 && TickCount() - tick <= 120000 && stamp.mid(colon + 1) == sqlText)
                    return true;
            }
        }

        QString keptField;
        QVariant keptValue;
        // Position is kept only through a non-NULL integer first column, whose value is located
        // again after the refresh.
        if (keepPosition && query->Active() && query->FieldCount() > 0) {
            const TField* f = query->Fields(0);
            if (!f->IsNull() && (f->DataType == ftSmallint || f->DataType == ftInteger || f->DataType == ftLargeint)) {
                keptField = f->FieldName;
                keptValue = f->AsLargeInt();
            }
        }
        // A closed set is opened rather than refreshed by RefreshDataSet, so new parameter values
        // take effect with a full open.
        if (paramsChanged)
            query->Close();
        const qsizetype n = std::min<qsizetype>(params.size(), qsizetype(query->Params.size()));
        for (qsizetype i = 0; i < n; ++i)
            query->Params[size_t(i)].Value = params[i];
        try {
            RefreshDataSet(query);
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TdmCommonData.RefreshQuery()_1"));
            throw;
        }
        const bool active = query->Active();
        // The stamp is written even when the refresh left the query inactive.
        queryRefreshStamps_.insert(key, QString::number(TickCount()) + u':' + sqlText);
        // A kept value of −1 is not located.
        if (active && !keptField.isEmpty() && keptValue.toLongLong() != -1)
            query->Locate(keptField, keptValue);
        return active;
    } catch (const std::exception& e) {
        WriteLogLine(QStringLiteral("Exception: %1, Query: %2").arg(ExceptionMessage(e), query->Name),
                     QStringLiteral("TdmCommonData.RefreshQuery()"), QStringLiteral(".log"), -1);
        throw;
    }
}

void TdmCommonData::ForgetComponentState(const QString& componentName)
{
    // The trailing '.' keeps "orders" from also clearing "ordersx.*" keys. Both the forced first
    // refresh and the stamps are forgotten.
    const QString prefix = componentName.toLower() + u'.';
    for (auto it = refreshedQueries_.begin(); it != refreshedQueries_.end();)
        it = it->startsWith(prefix) ? refreshedQueries_.erase(it) : std::next(it);
    for (auto it = queryRefreshStamps_.begin(); it != queryRefreshStamps_.end();)
        it = it.key().startsWith(prefix) ? queryRefreshStamps_.erase(it) : std::next(it);
}

// ---- the multi-statement query ---------------------------------------------------------

TMyQueryMod::TMyQueryMod() = default;
TMyQueryMod::~TMyQueryMod() = default;

QStringList TMyQueryMod::ScriptStatements() const
{
    // The script lines are joined with '\n' and split into statements with their comments kept.
    return CommonDM_detail::SplitKeepingComments(ScriptSQL.join(u'\n'));
}

void TMyQueryMod::FillParams(TCustomMyDataSet* query, const QString& sql) const
{
    // Each distinct parameter is set. A name with no row in ParamValues is still set, with an
    // invalid QVariant.
    for (const QString& name : CommonDM_detail::ParameterNames(sql)) {
        QVariant value;
        if (ParamValues->Locate(QStringLiteral("ParamName"), name, true))
            value = ParamValues->FieldByName(QStringLiteral("Value"))->Value();
        query->SetParam(name, value);
    }
}

void TMyQueryMod::OpenMultiStatement()
{
    // With fewer than two statements, the whole joined script is prepared as the query's SQL.
    // Otherwise each statement but the last is executed in turn on the query's connection or the
    // default one, and the last becomes the SQL that opens.
    const QStringList statements = ScriptStatements();
    if (statements.size() < 2) {
        SQL = PrepareSQL(ScriptSQL.join(u'\n'));
    } else {
        TMyConnection* c = Connection ? Connection : TdmCommonData::DefaultConnection();
        for (qsizetype i = 0; i + 1 < statements.size(); ++i) {
            // With ParamValues, each earlier statement runs through a data set so its ":name"
            // parameters are bound. Without them, it runs as custom SQL.
            if (ParamValues) {
                TMyQuery q;
                q.Connection = c;
                q.MonitorIgnore = MonitorIgnore;
                q.SQL = PrepareSQL(statements[i]);
                FillParams(&q, q.SQL);
                dmCommonData().ExecQuery(&q);
            } else {
                dmCommonData().ExecCustomSQL(statements[i], c);
            }
        }
        SQL = PrepareSQL(statements.constLast());
    }
    // Parameters of the final SQL are filled last, after SQL has been replaced.
    if (ParamValues)
        FillParams(this, SQL);
}

void TMyQueryMod::InternalOpen()
{
    // A refresh reuses the SQL already built and does not run the earlier statements again.
    if (!Active())   // an open, not a refresh
        OpenMultiStatement();
    TMyQuery::InternalOpen();
}

// ---- fields typed late -----------------------------------------------------------------

void TdmCommonData::SaveUntypedFields(const std::vector<TDataSet*>& dataSets,
                                      const QHash<QString, TField**>& fieldVariables)
{
    // For each data set, fields of type ftUnknown are removed and recorded so
    // RecreateUntypedFields can add them back later. Only fields that have a field variable are
    // recorded. A data set with any unknown field still gets an entry, even when none is recorded.
    for (auto ds = dataSets.rbegin(); ds != dataSets.rend(); ++ds) {
        TDataSet* dataSet = *ds;
        if (!dataSet)
            continue;
        const QString key = DataSetKey(dataSet);
        // An earlier record for the same key is dropped, so each save starts fresh.
        untypedFields_.remove(key);
        std::vector<TField*> placeholders;
        for (int i = dataSet->FieldCount() - 1; i >= 0; --i) {
            TField* f = dataSet->Fields(i);
            if (f->DataType != ftUnknown)
                continue;
            TUntypedFieldsContainer& container = untypedFields_[key];
            if (TField** variable = fieldVariables.value(f->Name))
                container.Defs.push_back({f->FieldName, variable, f->Name, f->Tag});
            placeholders.push_back(f);
        }
        // Removal happens after the scan so Fields(i) is not disturbed mid-loop. A variable is
        // cleared only while it still points at the field being removed.
        for (TField* f : placeholders) {
            if (TField** variable = fieldVariables.value(f->Name); variable && *variable == f)
                *variable = nullptr;
            dataSet->RemoveField(f);
        }
    }
}

// Runs once per saved entry, using its Done flag. It detaches any field the variables still point
// to, adds the recorded columns again through AddUnknownTypeFields, then binds each variable,
// component name and tag to the new field.
void TdmCommonData::RecreateUntypedFields(TDataSet* dataSet)
{
    auto it = untypedFields_.find(DataSetKey(dataSet));
    if (it == untypedFields_.end() || it->Done)
        return;
    it->Done = true;
    QStringList columns;
    for (const TUntypedFieldDef& d : it->Defs) {
        if (TField* old = *d.Variable) {
            if (old->DataSet() == dataSet)
                dataSet->RemoveField(old);
            *d.Variable = nullptr;
        }
        columns << d.FieldName;
    }
    AddUnknownTypeFields(dataSet, columns, true, false);
    for (const TUntypedFieldDef& d : it->Defs) {
        TField* f = dataSet->FindField(d.FieldName);
        // A recorded column that did not come back throws EAssertionFailed. The common notify
        // handler lets this error through, so the open fails.
        if (!f)
            throw EAssertionFailed(GetSharedStringConstant(QStringLiteral("cvReferenceField"),
                                                           QStringLiteral("Reference on field \"%1\" not found"))
                                       .arg(d.FieldName));
        f->Name = d.Name;
        f->Tag = d.Tag;
        *d.Variable = f;
        // Fields with tag bit 4 that come back as string types get size 512.
        if ((d.Tag & 4) && (f->DataType == ftString || f->DataType == ftWideString))
            f->Size = 512;
    }
}

// ---- common data set events -------------------------------------------------------------

const TDataSetEvents* TdmCommonData::Saved(TDataSet* dataSet) const
{
    // Returns null for a data set with no saved handlers or one already unhooked. Lookup errors
    // are logged and also give null.
    try {
        auto it = savedEvents_.constFind(dataSet);
        return it == savedEvents_.constEnd() ? nullptr : it->get();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("FindSavedDataSetInMap(TargetDataSet : TDataSet)"));
        return nullptr;
    }
}

// Each MyDAC-style data set without tag bit 4 gets common options and wrapped event handlers. Any
// handlers it already had are saved first and called by the wrappers before the common behaviour.
void TdmCommonData::HookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets)
{
    for (TDataSet* ds : dataSets) {
        auto* my = dynamic_cast<TCustomMyDataSet*>(ds);
        if (!my || (my->Tag & 4))
            continue;
        my->Options.EnableBoolean = false;
        my->Options.RequiredFields = true;
        if (my->OnPostError || my->OnUpdateError || my->OnDeleteError || my->AfterOpen || my->OnNewRecord ||
            my->BeforePost || my->OnBeforeBindingFields) {
            auto saved = std::make_shared<TDataSetEvents>();
            saved->OnPostError = my->OnPostError;
            saved->OnUpdateError = my->OnUpdateError;
            saved->OnDeleteError = my->OnDeleteError;
            saved->AfterOpen = my->AfterOpen;
            saved->OnNewRecord = my->OnNewRecord;
            saved->BeforePost = my->BeforePost;
            saved->OnBeforeBindingFields = my->OnBeforeBindingFields;
            savedEvents_.insert(ds, saved);
        }
        auto errorHandler = [this](const char* context, auto member) {
            return [this, context, member](TDataSet& d, const std::exception& e, TDataAction& action) {
                try {
                    if (const TDataSetEvents* s = Saved(&d); s && s->*member)
                        (s->*member)(d, e, action);
                } catch (const std::exception& inner) {
                    LogException(inner, QLatin1String(context));
                }
                // Whatever the saved handler chose, the action is forced to fail, and exceptions
                // from the saved handler are only logged.
                action = TDataAction::daFail;   // the error always reaches the caller
            };
        };
        my->OnPostError = errorHandler("TdmCommonData.CommonOnPostError()", &TDataSetEvents::OnPostError);
        my->OnDeleteError = errorHandler("TdmCommonData.CommonOnDeleteError()", &TDataSetEvents::OnDeleteError);
        my->OnUpdateError = [this](TDataSet& d, const std::exception& e, TUpdateKind k, TUpdateAction& action) {
            try {
                if (const TDataSetEvents* s = Saved(&d); s && s->OnUpdateError)
                    s->OnUpdateError(d, e, k, action);
            } catch (const std::exception& inner) {
                LogException(inner, QStringLiteral("TdmCommonData.CommonOnUpdateError()"));
            }
            action = TUpdateAction::uaFail;
        };
        // A wrapper calls the saved handler, then the common step. An exception from either is
        // logged and swallowed, except EAssertionFailed, which is rethrown. A throwing saved
        // handler also skips the common step.
        auto notifyHandler = [this](const char* context, TDataSetEvents::TNotify TDataSetEvents::*member,
                                    std::function<void(TDataSet&)> then) {
            return [this, context, member, then](TDataSet& d) {
                try {
                    if (const TDataSetEvents* s = Saved(&d); s && s->*member)
                        (s->*member)(d);
                    then(d);
                } catch (const EAssertionFailed&) {
                    throw;   // a field the window refers to is missing: the open fails
                } catch (const std::exception& e) {
                    LogException(e, QLatin1String(context));
                }
            };
        };
        // After every open, all fields are made optional and writable.
        my->AfterOpen = notifyHandler("TdmCommonData.CommonAfterOpen()", &TDataSetEvents::AfterOpen, [](TDataSet& d) {
            for (int i = 0; i < d.FieldCount(); ++i) {
                d.Fields(i)->Required = false;
                d.Fields(i)->ReadOnly = false;
            }
        });
        // On a new record, NULL fields that have a default expression and whose name does not end
        // in "_id" get their default value.
        my->OnNewRecord = notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::OnNewRecord, [](TDataSet& d) {
            for (int i = 0; i < d.FieldCount(); ++i) {
                TField* f = d.Fields(i);
                if (!f->IsNull() || f->FieldName.endsWith(QLatin1String("_id"), Qt::CaseInsensitive) ||
                    f->DefaultExpression.isEmpty())
                    continue;
                try {
                    QVariant v;
                    GetFieldDefaultValue(f, v);
                    f->SetValue(v);
                } catch (const std::exception&) {
                    // a default that does not fit leaves the field empty
                }
            }
        });
        my->BeforePost = notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::BeforePost,
                                       [](TDataSet& d) { FillRequiredDefaults(&d); });
        my->OnBeforeBindingFields =
            notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::OnBeforeBindingFields,
                          [this](TDataSet& d) { RecreateUntypedFields(&d); });
    }
}

void TdmCommonData::UnhookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets)
{
    // Only the saved handlers are removed. The wrappers stay on the data set and from then on run
    // only their common part.
    for (TDataSet* ds : dataSets)
        savedEvents_.remove(ds);
}

TdmCommonData& dmCommonData()
{
    // A function-local static, so one instance is created on first use and shared by every caller.
    static TdmCommonData data;
    return data;
}

int ShowConnectionErrorDialog(bool showIgnore, bool autoTaskMode)
{
    try {
        // The AppTermNorm setting is saved before the dialog. A failure to save is logged and does
        // not stop the dialog.
        TCustomManagerSettings* s = ManagerSettings();
        s->SetBool(QStringLiteral("AppTermNorm"), true);
        s->Save();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ShowConnectionErrorDialog()"));
    }
    const QString text = LastConnectionError() + u'\n' +
                         GetSharedStringConstant(QStringLiteral("cvConnectionError"),
                                                 QStringLiteral("Unable to connect to remote database."));
    QStringList captions;
    TMsgDlgButtons buttons;
    std::unique_ptr<TTimedButtonInfo> timed;
    captions << GetSharedStringConstant(QStringLiteral("cvOpenPreferences"), QStringLiteral("Open Preferences"))
             << GetSharedStringConstant(QStringLiteral("cvCloseProgram"), QStringLiteral("Close Program"));
    // Yes opens Preferences and No closes the program. Cancel carries the third caption, which is
    // "Ignore" or, in auto-task mode, "Set Prefix" with a timer of 30.
    if (showIgnore) {
        buttons = {mbYes, mbNo, mbCancel};
        captions << GetSharedStringConstant(QStringLiteral("cvIgnore"), QStringLiteral("Ignore"));
    } else if (autoTaskMode) {
        buttons = {mbYes, mbNo, mbCancel};
        captions << GetSharedStringConstant(QStringLiteral("cvMessageButtonSetPrefix"), QStringLiteral("Set Prefix"));
        timed = std::make_unique<TTimedButtonInfo>(captions.constLast(), 30);
    } else {
        buttons = {mbYes, mbNo};
    }
    int result = MessageDlgEx(text, mtConfirmation, buttons, captions, 50, {}, timed.get());
    // Preferences, and Set Prefix in auto-task mode, only show an information message and are
    // returned as mrCancel. The caller therefore sees mrNo or mrCancel.
    if (result == mrYes || (result == mrCancel && autoTaskMode && !showIgnore)) {
        // the Preferences are not part of the program yet
        ShowMessageInfo(GetSharedStringConstant(QStringLiteral("cvPreferencesNotAvailable"),
                                                QStringLiteral("The Preferences are not available yet.")));
        result = mrCancel;
    }
    return result;
}
