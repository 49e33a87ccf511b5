// The change batch of bridge mode: capture of write statements, the pending list and the
// batch table.
#include "uChangeBatch.h"

#include "UnicodeStrUtils.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDBUtilsConnection.h"
#include "uExceptionLog.h"
#include "uLog.h"
#include "uMainDataServices.h"
#include "uMyConnection.h"
#include "uPHPBridge.h"
#include "uSQLTokenizer.h"
#include "uUtilsFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <limits>

namespace uChangeBatch_detail {


// the statement kinds that change data, with the number of characters compared
struct TKindRule {
    // Kind is the keyword text; Length is how many leading characters of the statement kind must
    // match it.
    const char* Kind;
    int Length;
};
// Length lets keywords shorter than six letters match, because the kind continues with a line
// break: "SET\r\nX" matches SET on its first 3 characters. REPLAC is compared on six characters,
// so it matches a kind beginning REPLAC.
const TKindRule kCapturedKinds[] = {
    {"INSERT", 6}, {"UPDATE", 6}, {"DELETE", 6}, {"RENAME", 6}, {"CREATE", 6}, {"ALTER", 5},
    {"DROP", 4},   {"REPAIR", 6}, {"SET", 3},    {"REPLAC", 6}, {"BRIDGE", 6}, {"CALL", 4},
};

bool isCapturedKind(const QString& kind)
{
    // A kind shorter than a rule's Length never matches that rule, so the empty kind of an
    // unreadable statement is not captured.
    for (const TKindRule& r : kCapturedKinds)
        if (kind.size() >= r.Length && kind.left(r.Length) == QLatin1String(r.Kind).left(r.Length))
            return true;
    return false;
}

// The first six characters of the statement as the SQL log writes it (its tokens without
// comments, one a line), upper-cased. Only the tokens needed are read: a text literal that
// runs past the first characters must not make the statement unreadable.
QString statementKind(const QString& sql)
{
    QString kind;
    try {
        TSQLTokenizer tokens(sql, true, true);
        // Tokens are joined with \r\n and the loop stops at six characters. After upper-casing and
        // cutting, "delete from t" gives "DELETE" and "drop table t" gives "DROP\r\nT". A
        // tokenizer error keeps what was gathered before it.
        for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None && kind.size() < 6; t = tokens.Next())
            kind += tokens.Text(t).toString() + QLatin1String("\r\n");
    } catch (const ESQLTokenizerError&) {
    }
    return kind.toUpper().left(6);
}

bool isBlank(const QString& line)
{
    return line.trimmed().isEmpty();
}

// the batch text of lines: each line followed by a line break
QByteArray linesToUtf8(const QStringList& lines)
{
    // For example, {"a", "b"} becomes "a\nb\n".
    QByteArray out;
    for (const QString& l : lines) {
        out += l.toUtf8();
        out += '\n';
    }
    return out;
}

// cuts UTF-8 text into chunks of at most `size` bytes, each extended to the end of the line in
// which the limit falls
QList<QByteArray> cutChunks(const QByteArray& text, int size)
{
    QList<QByteArray> chunks;
    qsizetype pos = 0;
    while (pos < text.size()) {
        // Example, size 4 over "aaa\nbbbb\ncc\n": the search for \n starts at byte 3, finds it
        // there, and the chunk is "aaa\n". The next chunk starts at 4, finds \n at 8 and takes
        // "bbbb\n", so a chunk can grow past size to finish its line.
        qsizetype end = pos + size;
        if (end >= text.size()) {
            // A rest that fits within size becomes the last chunk whole, with or without a final
            // line break.
            end = text.size();
        } else {
            const qsizetype nl = text.indexOf('\n', end - 1);
            // With no line break after the limit, the chunk takes all the remaining text.
            end = nl < 0 ? text.size() : nl + 1;
        }
        chunks << text.mid(pos, end - pos);
        pos = end;
    }
    return chunks;
}

// a script file's UTF-8 bytes, without its byte-order mark
QByteArray readScript(const QString& fileName)
{
    return ReadEncodedText(*OpenFileStreamRead(fileName), tekUTF8).toUtf8();
}

QString quoted(const QString& text)
{
    // Escaped with MySQLEscapeString and wrapped in single quotes, for use as an SQL text literal.
    return QLatin1Char('\'') + MySQLEscapeString(text) + QLatin1Char('\'');
}

// Deletes the first count rows of the batch (none when count is not above 0).
void DeleteBatchHead(TMyConnection* c, int count)
{
    // Works in two steps: first the ids of the first rows in id order, then a DELETE by that id
    // list. qMax(count, 0) turns a negative count into LIMIT 0.
    auto ids = c->OpenSQL(QStringLiteral("SELECT batch_data_id FROM %1 ORDER BY batch_data_id LIMIT %2")
                              .arg(QLatin1String(TChangeBatch::TableName))
                              .arg(qMax(count, 0)));
    QStringList list;
    while (ids->Next())
        list << ids->Text(0);
    // When no rows are selected, no DELETE is sent.
    if (!list.isEmpty())
        c->ExecSQL(QStringLiteral("DELETE FROM %1 WHERE batch_data_id IN (%2)")
                       .arg(QLatin1String(TChangeBatch::TableName), list.join(QLatin1String(", "))));
}

} // namespace uChangeBatch_detail

TChangeBatch& TChangeBatch::Instance()
{
    // Made once and never deleted, so its timer and statement hook stay in place for the whole
    // process.
    static TChangeBatch* batch = new TChangeBatch();   // lives until the process ends
    return *batch;
}

TChangeBatch& ChangeBatch()
{
    return TChangeBatch::Instance();
}

TChangeBatch::TChangeBatch()
{
    // Default seams: the store connection comes from the main data services, and bridge mode and
    // the detailed log from the settings. Each yields null or false when its provider is missing,
    // and each can be replaced.
    StoreConnection = [] {
        IMainDataServices* main = MainDataServices();
        return main ? main->ZConnection1() : nullptr;
    };
    BridgeMode = [] {
        TCustomManagerSettings* s = ManagerSettings();
        return s && s->IsBridgeConnection();
    };
    DetailedSQLLog = [] {
        TCustomManagerSettings* s = ManagerSettings();
        return s && s->GetBool(QStringLiteral("WriteDetailedSQLlog"));
    };
    timer_.setInterval(15000);
    // The timer is stopped for the flush and restarted after it, so the next tick comes 15 s after
    // this flush ends, however long it took.
    connect(&timer_, &QTimer::timeout, this, [this] {
        timer_.stop();
        BatchUpdateTimerTimer();
        timer_.start();
    });
    // A QTimer runs on its thread's event loop, so it starts only when built on the application's
    // main thread. Otherwise pending lines wait for an explicit flush.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        timer_.start();
}

TChangeBatch::~TChangeBatch()
{
    // The hook captures this, so it is removed before the object goes away.
    RemoveMonitor();
}

// ---- capture -----------------------------------------------------------------------------------

QStringList TChangeBatch::CaptureLines(const QString& sql, const QString& databaseName)
{
    using namespace uChangeBatch_detail;
    QString text = sql;
    QString kind;
    if (text.startsWith(QLatin1String("/*BRIDGELOG"))) {
        kind = QStringLiteral("BRIDGE");
    } else {
        // Only the first SET AUTOCOMMIT is cut, 19 characters from its start, and the kind is read
        // from what remains.
        const qsizetype at = text.indexOf(QLatin1String("SET AUTOCOMMIT"));
        if (at >= 0)
            text.remove(at, 19);
        kind = statementKind(text);
    }
    if (!isCapturedKind(kind))
        return {};
    const QString db = databaseName.trimmed();
    // Qualifiers naming the copy's database are removed, first by RemoveDatabaseQualifier. Then
    // any remaining " `db`." with its leading space becomes a single space.
    if (!db.isEmpty()) {
        text = RemoveDatabaseQualifier(text, db);
        text.replace(QLatin1String(" `") + db + QLatin1String("`."), QLatin1String(" "));
    }
    // Lines split at \r\n, \n or \r alike.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (lines.isEmpty())
        return {};
    QString first = lines.first().toUpper();
    // For example, "CREATE TABLE t (" becomes "CREATE TABLE IF NOT EXISTS t (". The insert point
    // is just past the 13 characters "CREATE TABLE ", found on the upper-cased first line and
    // capped at the line's length.
    if (first.contains(QLatin1String("CREATE TABLE")) && !first.contains(QLatin1String("IF NOT EXISTS"))) {
        while (lines.size() > 1 && isBlank(lines.last()))
            lines.removeLast();
        const qsizetype at = first.indexOf(QLatin1String("CREATE TABLE")) + 13;
        lines.first().insert(qMin(at, lines.first().size()), QLatin1String("IF NOT EXISTS "));
    }
    first = lines.first().toUpper();
    // Likewise, "DROP TABLE t" becomes "DROP TABLE IF EXISTS t", 11 characters past the match.
    // Only the first line is checked for both.
    if (first.contains(QLatin1String("DROP TABLE")) && !first.contains(QLatin1String("IF EXISTS"))) {
        const qsizetype at = first.indexOf(QLatin1String("DROP TABLE")) + 11;
        lines.first().insert(qMin(at, lines.first().size()), QLatin1String("IF EXISTS "));
    }
    // Trailing blank lines go; a statement made only of blank lines yields nothing.
    while (!lines.isEmpty() && isBlank(lines.last()))
        lines.removeLast();
    if (lines.isEmpty())
        return {};
    QString& last = lines.last();
    // The last line always ends with ";" and then kScriptDelimiter.
    if (!last.endsWith(QLatin1Char(';')))
        last += QLatin1Char(';');
    last += kScriptDelimiter;
    return lines;
}

void TChangeBatch::AppendCaptured(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    // The lines join the pending list under traceLock_, the same lock the hook and the flush take.
    std::lock_guard<std::recursive_mutex> lock(traceLock_);
    pending_ += lines;
}

QStringList TChangeBatch::PendingLines() const
{
    std::lock_guard<std::recursive_mutex> lock(traceLock_);
    return pending_;
}

bool TChangeBatch::HasPending() const
{
    std::lock_guard<std::recursive_mutex> lock(traceLock_);
    return !pending_.isEmpty();
}

void TChangeBatch::InstallMonitor()
{
    // A second call while a hook is installed does nothing, so statements are never captured
    // twice.
    if (hookId_)
        return;
    hookId_ = TMyConnection::AddStatementHook([this](const TStatementEvent& ev) {
        // once per statement sent (a refused one included)
        if (ev.phase != TStatementEvent::Phase::After || ev.monitorIgnore || !ev.sql)
            return;
        // A positive BatchCaptureSuspendCount turns capture off; it is read before the lock is
        // taken.
        if (BatchCaptureSuspendCount > 0)
            return;
        TMyConnection* store = StoreConnection ? StoreConnection() : nullptr;
        // Only statements whose sender CheckSenderForSQLMonitor accepts against the store
        // connection are considered.
        if (!store || !ev.connection || !CheckSenderForSQLMonitor(ev.connection, store))
            return;
        std::lock_guard<std::recursive_mutex> lock(traceLock_);
        // traceSuppress_ stops the hook from re-entering on the same thread, which the recursive
        // mutex would allow, while this statement is logged or captured.
        if (traceSuppress_ > 0)
            return;
        ++traceSuppress_;
        try {
            if (DetailedSQLLog && DetailedSQLLog())
                WriteSQLLog(*ev.sql);
            // only statements that ran: a write the copy refused is not replayed on the store
            if (ev.errorCode == 0 && BridgeMode && BridgeMode())
                pending_ += CaptureLines(*ev.sql, store->Database);
        } catch (...) {
            // The counter is restored before the exception leaves, so capture is not left off for
            // good.
            --traceSuppress_;
            throw;
        }
        --traceSuppress_;
    });
}

void TChangeBatch::RemoveMonitor()
{
    if (hookId_)
        TMyConnection::RemoveStatementHook(hookId_);
    hookId_ = 0;
}

// ---- the batch table ---------------------------------------------------------------------------

TMyConnection* TChangeBatch::connectionFor(TMyConnection* connection) const
{
    // The given connection wins, else the StoreConnection seam; with neither it throws. A
    // disconnected connection is connected with its session settings first.
    TMyConnection* c = connection;
    if (!c && StoreConnection)
        c = StoreConnection();
    if (!c)
        throw EDatabaseError(QStringLiteral("No store connection"));
    if (!c->Connected())
        ConnectWithSession(*c);
    return c;
}

void TChangeBatch::notifyChanged()
{
    // Queued: BatchChanged is emitted later from the event loop of this object's thread, not
    // inside the caller, which may hold traceLock_.
    QMetaObject::invokeMethod(this, [this] { emit BatchChanged(); }, Qt::QueuedConnection);
}

void TChangeBatch::FlushBatchUpdateList(TMyConnection* connection)
{
    // The lock is held across the table write, so statements captured meanwhile wait and cannot
    // slip in between the write and the clear.
    std::lock_guard<std::recursive_mutex> lock(traceLock_);
    if (pending_.isEmpty())
        return;
    if (!BatchExists(connection))
        CreateBatch(connection);
    AddToCurrentBatch(pending_, true, connection);
    // Cleared only after AddToCurrentBatch returns. It rethrows on failure, so the lines stay
    // pending for the next flush.
    pending_.clear();
}

void TChangeBatch::BatchUpdateTimerTimer()
{
    try {
        // Errors are logged, not thrown, because this runs from the timer; the lines stay pending.
        if (HasPending())
            FlushBatchUpdateList(nullptr);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.BatchUpdateTimerTimer()"));
    }
}

bool TChangeBatch::BatchExists(TMyConnection* connection)
{
    try {
        TBatchCaptureSuspender suspend;
        TMyConnection* c = connectionFor(connection);
        // SHOW TABLES LIKE returns no row when the table is missing, giving a null value; any
        // error also counts as missing.
        return !c->GetValue(QStringLiteral("SHOW TABLES LIKE '%1'").arg(QLatin1String(TableName))).isNull();
    } catch (const std::exception&) {
        return false;
    }
}

void TChangeBatch::CreateBatch(TMyConnection* connection)
{
    TBatchCaptureSuspender suspend;
    TMyConnection* c = connectionFor(connection);
    // Checked again here so that an existing batch table is never dropped.
    if (!c->GetValue(QStringLiteral("SHOW TABLES LIKE '%1'").arg(QLatin1String(TableName))).isNull())
        return;
    try {
        c->ExecSQL(QStringLiteral("DROP TABLE IF EXISTS %1;").arg(QLatin1String(TableName)));
        c->ExecSQL(QStringLiteral("CREATE TABLE %1 (batch_data_id int(11) NOT NULL auto_increment, batch_data_sql "
                                  "longtext, PRIMARY KEY (batch_data_id)) DEFAULT CHARSET = utf8;")
                       .arg(QLatin1String(TableName)));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.DataModuleCreate(), on create %1").arg(QLatin1String(TableName)));
        throw;   // without the table no change can be kept: the caller must know
    }
}

void TChangeBatch::DeleteBatch(TMyConnection* connection)
{
    try {
        {
            // Pending lines are dropped first, so nothing captured before the delete reaches the
            // emptied table at the next flush.
            std::lock_guard<std::recursive_mutex> lock(traceLock_);
            pending_.clear();
        }
        if (BatchExists(connection)) {
            TBatchCaptureSuspender suspend;
            connectionFor(connection)->ExecSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(TableName)));
        }
        notifyChanged();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCommonDataModule.DeleteBatch()"));
        throw;
    }
}

void TChangeBatch::insertChunk(TMyConnection* c, const QString& text, qint64 id)
{
    using namespace uChangeBatch_detail;
    // id 0 leaves the id to auto_increment, which puts the row at the end of the batch.
    // ReplaceBatchHead passes explicit ids to place rows in front.
    if (id == 0)
        c->ExecSQL(QStringLiteral("INSERT INTO %1 (batch_data_sql) values (%2)").arg(QLatin1String(TableName), quoted(text)));
    else
        c->ExecSQL(QStringLiteral("INSERT INTO %1 (batch_data_id, batch_data_sql) values (%2, %3)")
                       .arg(QLatin1String(TableName))
                       .arg(id)
                       .arg(quoted(text)));
}

void TChangeBatch::AddToCurrentBatch(const QStringList& lines, bool split, TMyConnection* connection)
{
    using namespace uChangeBatch_detail;
    try {
        TBatchCaptureSuspender suspend;
        TMyConnection* c = connectionFor(connection);
        const QByteArray text = linesToUtf8(lines);
        // The text is split only on request and only when it is over ChunkSize bytes; otherwise
        // all lines go into one row.
        if (split && text.size() > ChunkSize) {
            for (const QByteArray& chunk : cutChunks(text, ChunkSize))
                insertChunk(c, QString::fromUtf8(chunk), 0);
        } else {
            insertChunk(c, QString::fromUtf8(text), 0);
        }
        notifyChanged();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCommonDataModule.AddToCurrentBatch()"));
        throw;
    }
}

qint64 TChangeBatch::GetBatchCount(TMyConnection* connection)
{
    if (!BatchExists(connection))
        return 0;
    TBatchCaptureSuspender suspend;
    const QVariant v = connectionFor(connection)->GetValue(
        QStringLiteral("SELECT COUNT(*) AS BatchCount from %1").arg(QLatin1String(TableName)));
    // Returns 0 when no table exists or the count comes back null.
    return v.isNull() ? 0 : v.toLongLong();
}

void TChangeBatch::CreateBatchFile(QString& fileName, TMyConnection* connection)
{
    // fileName is set before anything can fail, so the catch below can remove the file.
    fileName = GetTempFileNameEx(QStringLiteral("sql"));
    TBatchCaptureSuspender suspend;
    QFile f(fileName);
    bool written = false;
    try {
        FlushBatchUpdateList(connection);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInOutError(QStringLiteral("Cannot create %1").arg(fileName));
        // The file starts with a UTF-8 byte-order mark, followed by the rows' text unchanged, in
        // id order.
        f.write("\xEF\xBB\xBF");
        if (BatchExists(connection)) {
            TMyConnection* c = connectionFor(connection);
            // page by page in id order; the last id read is where the next page starts
            qint64 lastId = std::numeric_limits<qint64>::min();
            for (;;) {
                auto r = c->OpenSQL(QStringLiteral("SELECT batch_data_id, batch_data_sql FROM %1 WHERE batch_data_id > %2 "
                                                   "ORDER BY batch_data_id LIMIT %3")
                                        .arg(QLatin1String(TableName))
                                        .arg(lastId)
                                        .arg(PartRows));
                int rows = 0;
                while (r->Next()) {
                    ++rows;
                    lastId = r->Text(0).toLongLong();
                    if (f.write(r->Bytes(1)) < 0)
                        throw EInOutError(f.errorString());
                    written = true;
                }
                // A short page ends the loop. With PartRows 100, 250 rows give pages of 100, 100
                // and 50; with exactly 200 rows, a third, empty query ends it.
                if (rows < PartRows)
                    break;
            }
        }
        f.close();
        // Only the byte-order mark was written, so the file is removed and fileName cleared to
        // report an empty batch.
        if (!written) {
            QFile::remove(fileName);
            fileName.clear();
        }
    } catch (const std::exception& e) {
        f.close();
        if (!written)
            QFile::remove(fileName);
        LogException(e, QStringLiteral("TCommonDataModule.CreateBatchFile()"));
        throw;
    }
}

void TChangeBatch::CreateBatchFilePart(int& count, QString& fileName, TMyConnection* connection)
{
    using namespace uChangeBatch_detail;
    fileName = GetTempFileNameEx(QStringLiteral("sql"));
    QFile f(fileName);
    try {
        // count works both ways. Above 0 it is the rows of the part just posted; 0 marks the first
        // part, which flushes pending lines first. On return it holds the rows of the new part.
        if (count == 0)
            FlushBatchUpdateList(connection);
        TBatchCaptureSuspender suspend;
        int n = 0;
        if (BatchExists(connection)) {
            TMyConnection* c = connectionFor(connection);
            if (count > 0) {
                // the previous part was posted: its rows leave the batch
                DeleteBatchHead(c, count);
                notifyChanged();
            }
            // The head row gets its marker before the part is read, so the marker is in the file
            // that is sent.
            markHead(c);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EInOutError(QStringLiteral("Cannot create %1").arg(fileName));
            // The first PartRows rows by id form the part.
            auto r = c->OpenSQL(QStringLiteral("SELECT batch_data_id, batch_data_sql FROM %1 ORDER BY batch_data_id LIMIT %2")
                                    .arg(QLatin1String(TableName))
                                    .arg(PartRows));
            QByteArray part;
            while (r->Next()) {
                const QByteArray row = r->Bytes(1);
                if (f.write(row) < 0)
                    throw EInOutError(f.errorString());
                part += row;
                ++n;
            }
            // a part ends with a whole statement (a delimiter inside a text does not end one)
            while (n > 0 && !EndsWithWholeStatement(QString::fromUtf8(part))) {
                // LIMIT n, 1 reads the row right after the part; e.g. n 100 reads the 101st row.
                // Rows are added one at a time until the text ends with a whole statement or the
                // batch runs out.
                auto next = c->OpenSQL(QStringLiteral("SELECT batch_data_sql FROM %1 ORDER BY batch_data_id LIMIT %2, 1")
                                           .arg(QLatin1String(TableName))
                                           .arg(n));
                if (!next->Next())
                    break;
                const QByteArray row = next->Bytes(0);
                if (f.write(row) < 0)
                    throw EInOutError(f.errorString());
                part += row;
                ++n;
            }
            f.close();
        }
        count = n;
        // With no rows, the file is removed and fileName cleared, which tells the caller the batch
        // is done.
        if (n == 0) {
            QFile::remove(fileName);
            fileName.clear();
        }
    } catch (const std::exception& e) {
        f.close();
        QFile::remove(fileName);
        fileName.clear();
        LogException(e, QStringLiteral("TCommonDataModule.CreateBatchFile()"));
        throw;
    }
}

void TChangeBatch::markHead(TMyConnection* c)
{
    using namespace uChangeBatch_detail;
    // The part about to be posted begins with the marker of its statement sequence, written
    // into the batch before anything is sent: the bridge journals what it runs under the
    // marker's token, so the part sent again after any failure runs nothing twice.
    auto head = c->OpenSQL(QStringLiteral("SELECT batch_data_id, batch_data_sql FROM %1 ORDER BY batch_data_id LIMIT 1")
                               .arg(QLatin1String(TableName)));
    // An empty batch, or a head that already carries a marker, is left alone, so a part sent again
    // keeps its first token.
    if (!head->Next() || IsBridgeBlockMarker(head->Text(1)))
        return;
    // CONCAT puts the marker statement, its ";", kScriptDelimiter and a line break in front of the
    // head row's text.
    c->ExecSQL(QStringLiteral("UPDATE %1 SET batch_data_sql = CONCAT(%2, batch_data_sql) WHERE batch_data_id = %3")
                   .arg(QLatin1String(TableName), quoted(BridgeBlockMarker(NewBridgeToken()) + QLatin1Char(';') + kScriptDelimiter +
                                                        QLatin1Char('\n')),
                        head->Text(0)));
}

void TChangeBatch::ReloadBatchFromFile(const QString& fileName, TMyConnection* connection)
{
    using namespace uChangeBatch_detail;
    const QByteArray text = readScript(fileName);
    TBatchCaptureSuspender suspend;
    TMyConnection* c = connectionFor(connection);
    if (!BatchExists(c))
        CreateBatch(c);
    // The file's text is appended at the end of the batch in chunks of about ChunkSize bytes.
    for (const QByteArray& chunk : cutChunks(text, ChunkSize))
        insertChunk(c, QString::fromUtf8(chunk), 0);
    notifyChanged();
}

void TChangeBatch::ReplaceBatchHead(int count, const QString& fileName, TMyConnection* connection)
{
    using namespace uChangeBatch_detail;
    // The rest file is read and cut before the transaction starts, so a read error leaves the
    // batch untouched.
    const QByteArray text = readScript(fileName);
    const QList<QByteArray> chunks = cutChunks(text, ChunkSize);

    TBatchCaptureSuspender suspend;
    TMyConnection* c = connectionFor(connection);
    if (!BatchExists(c))
        CreateBatch(c);
    // The head delete and the inserts form one transaction: a failure rolls both back, and the
    // batch keeps the part's rows.
    c->ExecSQL(QStringLiteral("START TRANSACTION"));
    try {
        DeleteBatchHead(c, count);
        // the rest goes in with ids right below the first row that remains (never id 0, which
        // would mean "the next auto-increment value", i.e. the end of the batch)
        const QVariant first = c->GetValue(QStringLiteral("SELECT MIN(batch_data_id) FROM %1").arg(QLatin1String(TableName)));
        QList<qint64> newIds;
        for (qint64 id = first.isNull() ? 0 : first.toLongLong() - 1; !first.isNull() && newIds.size() < chunks.size(); --id)
            if (id != 0)
                newIds.prepend(id);
        for (qsizetype i = 0; i < chunks.size(); ++i)
            insertChunk(c, QString::fromUtf8(chunks[i]), first.isNull() ? 0 : newIds[i]);
        c->ExecSQL(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            // A failing ROLLBACK is ignored, so the error rethrown is the original one.
            c->ExecSQL(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
    notifyChanged();
}
