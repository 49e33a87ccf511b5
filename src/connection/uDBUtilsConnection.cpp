// Routines on MySQL connections and connection settings.
#include "uDBUtilsConnection.h"

#include "CommonDM.h"
#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDataSet.h"
#include "uExceptionLog.h"
#include "uHostObjects.h"
#include "uLocalDatabaseServer.h"
#include "uMainDataServices.h"
#include "uMyConnection.h"
#include "UnicodeStrUtils.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <zlib.h>

namespace uDBUtilsConnection_detail {

// The settings routines below (GetClientCodePage, SetClientCodePage and the name routines) all
// reach the manager settings through this one accessor.
TCustomManagerSettings* Settings()
{
    return ManagerSettings();
}

// inflates a zlib stream, handing each piece to sink
void Inflate(const QByteArray& packed, const std::function<void(const char*, qsizetype)>& sink)
{
    // z is value-initialised, so zalloc, zfree and opaque are null and zlib uses its default
    // allocator. inflateInit expects the zlib wrapper (header and checksum), not a raw deflate
    // stream.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw EInOutError(QStringLiteral("zlib: inflateInit failed"));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    // The whole input is handed over at once, so the loop below only has to keep supplying output
    // space.
    z.avail_in = uInt(packed.size());
    // One 256 KiB (1 << 18) output window is reused for every round. Sink must copy the bytes
    // before the next inflate call overwrites them.
    QByteArray out(1 << 18, Qt::Uninitialized);
    int rc = Z_OK;
    try {
        while (rc != Z_STREAM_END) {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            // Z_NO_FLUSH is enough because all input is already present. Any code other than Z_OK
            // or Z_STREAM_END, including Z_BUF_ERROR when no progress is possible, raises "damaged
            // data".
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                throw EInOutError(QStringLiteral("zlib: damaged data (%1)").arg(rc));
            // got is how much of the window this round filled. For example, avail_out falling from
            // 262144 to 100000 means 162144 new bytes.
            const qsizetype got = out.size() - qsizetype(z.avail_out);
            if (got > 0)
                sink(out.constData(), got);
            else if (rc == Z_OK && z.avail_in == 0)
                throw EInOutError(QStringLiteral("zlib: the stream ends early"));
        }
    } catch (...) {
        // The zlib state is freed on every exit path, including an exception thrown by sink,
        // before that exception goes on to the caller.
        inflateEnd(&z);
        throw;
    }
    inflateEnd(&z);
}

// Reads the whole resource (or file) into memory. A name that cannot be opened raises EFOpenError
// rather than returning empty data.
QByteArray ReadResource(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Resource %1 not found").arg(name));
    return f.readAll();
}

// Maps a MySQL character-set name to a codec name for QStringDecoder, using an exact,
// case-sensitive match. Some entries map to supersets, such as latin1 to windows-1252 and gb2312
// to GBK. An unknown name gives null, which the caller takes as "leave the text alone".
const char* CodecOfCharset(const QString& charset)
{
    static const struct {
        const char* store;
        const char* codec;
    } kMap[] = {
        {"cp850", "IBM850"},        {"cp852", "IBM852"},          {"cp866", "IBM866"},
        {"cp932", "Shift_JIS"},     {"cp1250", "windows-1250"},   {"cp1251", "windows-1251"},
        {"cp1256", "windows-1256"}, {"cp1257", "windows-1257"},   {"koi8r", "KOI8-R"},
        {"koi8u", "KOI8-U"},        {"latin1", "windows-1252"},   {"latin2", "ISO-8859-2"},
        {"latin5", "ISO-8859-9"},   {"latin7", "ISO-8859-13"},    {"greek", "ISO-8859-7"},
        {"hebrew", "ISO-8859-8"},   {"big5", "Big5"},             {"ujis", "EUC-JP"},
        {"sjis", "Shift_JIS"},      {"euckr", "EUC-KR"},          {"gb2312", "GBK"},
        {"utf8", "UTF-8"},
    };
    // A linear scan over the 22 entries. The caller lower-cases the name first because the
    // comparison is case-sensitive.
    for (const auto& m : kMap)
        if (charset == QLatin1String(m.store))
            return m.codec;
    return nullptr;
}

} // namespace uDBUtilsConnection_detail

// Runs SHOW TABLES through the common data module and collects the first column of every row. A
// query that is not active after opening gives false.
bool ListTables(TMyConnection* connection, QStringList& list)
{
    // The list is cleared first, so after a failure it holds only the names read before the
    // failure.
    list.clear();
    try {
        TMyQuery q;
        q.Connection = connection;
        q.SQL = QStringLiteral("SHOW TABLES");
        dmCommonData().OpenDataSet(&q);
        if (!q.Active())
            return false;
        for (q.First(); !q.Eof(); q.Next())
            list << q.Fields(0)->AsString();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uDBUtils.ListTables"));
        return false;
    }
}

// ListTables already logs its own errors, so a failed listing simply drops nothing.
void DeleteAllDatabaseTables(TMyConnection* connection)
{
    QStringList tables;
    ListTables(connection, tables);
    for (const QString& t : tables) {
        try {
            QString name = t;
            // Backquotes in a table name are doubled so the name stays one quoted identifier; a
            // table a`b becomes `a``b`.
            name.replace(u'`', QStringLiteral("``"));
            dmCommonData().ExecSQLUncaptured(QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(name), connection);
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("DeleteAllDatabaseTables()"));
        }
    }
}

qint64 GetMaxFieldValue(TMyConnection* connection, const QString& table, const QString& field, bool prefixed)
{
    const QString name = prefixed ? PrepareSQL(QStringLiteral("/*PREFIX*/") + table) : table;
    const QVariant v = connection->GetValue(QStringLiteral("SELECT MAX(%1) FROM `%2`").arg(field, name));
    return (v.isNull() ? 0 : v.toLongLong()) + 1;
}

bool SetDefaultIdValue(TCustomMyDataSet* query, const QString& fieldName, const QString& table, bool prefixed,
                       int step)
{
    try {
        TField* f = query->FieldByName(fieldName);
        // A value is assigned when the field is null or the data set is inserting, even over a
        // value already there. With MAX 41 and step 1 the field gets 42 + 1 = 43; with step 0 it
        // gets 42.
        if (f->IsNull() || query->State() == TDataSetState::dsInsert)
            f->SetAsLargeInt(GetMaxFieldValue(query->Connection, table, fieldName, prefixed) + step);
        return true;
    } catch (const std::exception& e) {
        // The failure is logged together with the field name and reported as false, not rethrown.
        WriteLogLine(QStringLiteral("%1 FieldName:%2").arg(ExceptionMessage(e), fieldName),
                     QStringLiteral("uDBUtils.SetDefaultIdValue()"), QStringLiteral(".log"));
        return false;
    }
}

// A non-blank defaultName wins. Otherwise the ClientCharset setting is used unless it says DEFAULT
// in any case. Everything from an opening parenthesis on is cut, so "utf8 (UTF-8 Unicode)" gives
// "utf8".
QString GetClientCodePage(const QString& defaultName)
{
    try {
        QString def = defaultName;
        TCustomManagerSettings* s = uDBUtilsConnection_detail::Settings();
        if (s->ValueExists(QStringLiteral("ClientCharset"))) {
            const QString v = s->GetString(QStringLiteral("ClientCharset")).trimmed();
            if (v.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) != 0 && def.trimmed().isEmpty())
                def = v;
        }
        if (def.trimmed().isEmpty())
            return QString();
        QString r = def.trimmed();
        const qsizetype p = r.indexOf(u'(');
        if (p >= 0)
            r = r.left(p);
        return r.trimmed();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("GetClientCodePage"));
        return QString();
    }
}

// Acts only when a database is set and CharsetOptions exists and is 0. It reads
// character_set_database, stores it as ClientCharset when it differs from the current client set,
// and then sends SET NAMES with it.
void SetClientCodePage(TMyConnection* connection)
{
    try {
        if (!connection || connection->Database.trimmed().isEmpty())
            return;
        TCustomManagerSettings* s = uDBUtilsConnection_detail::Settings();
        if (!s->ValueExists(QStringLiteral("CharsetOptions")) || s->GetInteger(QStringLiteral("CharsetOptions")) != 0)
            return;
        std::unique_ptr<TMyResult> r = connection->OpenSQL(QStringLiteral("SHOW VARIABLES LIKE \"character_set_database\""));
        QString value;
        // With no matching row, value stays empty and is compared as empty below.
        if (r->Next())
            value = r->Text(1);
        // The comparison with GetClientCodePage of an empty default is a comparison with the
        // stored setting, without case. Equal means nothing needs to change.
        if (value.compare(GetClientCodePage(QString()), Qt::CaseInsensitive) == 0)
            return;
        // The value is stored first and read back through GetClientCodePage, so DEFAULT or a
        // parenthesised suffix is filtered the same way as any stored setting.
        s->SetString(QStringLiteral("ClientCharset"), value);
        const QString cs = GetClientCodePage(QString());
        if (!cs.isEmpty())
            connection->ExecSQL(QStringLiteral("SET NAMES '%1'").arg(MySQLEscapeString(cs)));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("SetClientCodePage"));
    }
}

// Looks the FontCharset setting up by name in FontCharsets, with both sides upper-cased. A missing
// setting means DEFAULT_CHARSET, and a name not in the table gives 1.
int GetCharsetFromSettings()
{
    QString value;
    // CommonUtilsMethods() may give null; the setting then counts as absent.
    ICommonUtilsMethods* cu = CommonUtilsMethods();
    if (cu && cu->SettingValueExists(QStringLiteral("FontCharset")))
        value = cu->GetSettingString(QStringLiteral("FontCharset")).trimmed().toUpper();
    if (value.isEmpty())
        value = QStringLiteral("DEFAULT_CHARSET");
    for (const TFontCharsetItem& item : FontCharsets)
        if (QString::fromLatin1(item.Name).trimmed().toUpper() == value)
            return item.Charset;
    return 1;
}

// lower_case_table_names=0 keeps table names case-sensitive as stored. The three options are
// joined with CR LF.
void GetEmbeddedServerParams(QString& params)
{
    TLocalDatabaseServer& server = TLocalDatabaseServer::Instance();
    QStringList lines;
    lines << QStringLiteral("--basedir=") + server.BaseDir() << QStringLiteral("--datadir=") + server.DataDir()
          << QStringLiteral("--lower_case_table_names=0");
    params = lines.join(QStringLiteral("\r\n"));
}

// A bridge connection keeps its database under BridgeDatabaseName and any other under
// DatabaseName. The value is returned untrimmed.
void GetCurrentDatabaseName(QString& name)
{
    TCustomManagerSettings* s = uDBUtilsConnection_detail::Settings();
    name = s->IsBridgeConnection() ? s->GetString(QStringLiteral("BridgeDatabaseName"))
                                   : s->GetString(QStringLiteral("DatabaseName"));
}

// Builds Batch_Update_<host>_<database> in lower case, with "Embedded" as the host when
// UseEmbeddedServer is set. For example, host Host1 and database Shop give
// batch_update_host1_shop.
void GetBatchUpdateFileName(QString& name)
{
    TCustomManagerSettings* s = uDBUtilsConnection_detail::Settings();
    QString db;
    GetCurrentDatabaseName(db);
    const QString host = s->GetBool(QStringLiteral("UseEmbeddedServer")) ? QStringLiteral("Embedded")
                                                                          : s->GetString(QStringLiteral("DatabaseUrl")).trimmed();
    name = QStringLiteral("Batch_Update_%1_%2").arg(host, db.trimmed()).trimmed().toLower();
}

// Uses the same name scheme for a given host, database and connection kind. A kind that is blank,
// contains "embedded" or contains "mysqld" counts as embedded.
void GetEmbeddedBatchUpdateFileName(const QString& host, const QString& database, const QString& kind, QString& name)
{
    const bool embedded = IsEmbeddedConnectionKind(kind) || kind.trimmed().toLower().contains(QLatin1String("mysqld"));
    name = QStringLiteral("Batch_Update_%1_%2")
               .arg(embedded ? QStringLiteral("Embedded") : host.trimmed(), database.trimmed())
               .trimmed()
               .toLower();
}

// A blank kind counts as embedded, so a connection with no kind is named as a local one.
bool IsEmbeddedConnectionKind(const QString& kind)
{
    const QString k = kind.trimmed().toLower();
    return k.isEmpty() || k.contains(QLatin1String("embedded"));
}

// Identical objects match at once. Two different objects match when database, user, password,
// pooling and the four options compared all agree; server, port and socket take no part.
bool CheckSenderForSQLMonitor(TMyConnection* sender, TMyConnection* connection)
{
    try {
        // A null sender never matches, even against a null connection.
        if (!sender)
            return false;
        if (sender == connection)
            return true;
        if (!connection)
            return false;
        return sender->Database == connection->Database && sender->Username == connection->Username &&
               sender->Password == connection->Password &&
               sender->Options.UseUnicode == connection->Options.UseUnicode &&
               sender->Options.OptimizedBigInt == connection->Options.OptimizedBigInt &&
               sender->Options.KeepDesignConnected == connection->Options.KeepDesignConnected &&
               sender->Options.DisconnectedMode == connection->Options.DisconnectedMode &&
               sender->Pooling == connection->Pooling;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("CheckSenderForSQLMonitor()"));
        return false;
    }
}

// When the main store connection uses Unicode, the text is kept apart from a leading BOM (U+FEFF).
// Otherwise it is turned into ANSI bytes and decoded with the store's charset. A blank, utf8,
// unknown or unsupported charset leaves the text unchanged.
void NormalizeBridgePostStr(const QString& text, const QString& charset, QString& result)
{
    result = text;
    IMainDataServices* main = MainDataServices();
    // Missing main data services or a missing ZConnection1 is treated as a non-Unicode store.
    TMyConnection* store = main ? main->ZConnection1() : nullptr;
    if (store && store->Options.UseUnicode) {
        if (result.startsWith(QChar(0xFEFF)))
            result.remove(0, 1);
        return;
    }
    const QString cs = charset.trimmed().toLower();
    if (cs.isEmpty() || cs == QLatin1String("utf8"))
        return;
    const char* codec = uDBUtilsConnection_detail::CodecOfCharset(cs);
    if (!codec)
        return;
    QStringDecoder decoder(codec);
    if (!decoder.isValid())
        return;
    // The bytes come from the original text, not from result, which still equals text at this
    // point.
    const QByteArray bytes = UnicodeToAnsi(text);
    result = decoder.decode(bytes);
}

// Reads the resource, inflates it fully in memory, detects its text encoding and splits it into
// lines at CR LF, LF or CR.
void LoadResourceScript(QStringList& strings, const QString& resourceName)
{
    strings.clear();
    const QByteArray packed = uDBUtilsConnection_detail::ReadResource(resourceName);
    QByteArray raw;
    uDBUtilsConnection_detail::Inflate(packed, [&raw](const char* d, qsizetype n) { raw.append(d, n); });
    QBuffer buf(&raw);
    buf.open(QIODevice::ReadOnly);
    TTextEncodingKind kind = DetectStreamEncoding(buf);
    // tekDetect coming back from detection means no encoding was recognised, so ANSI is assumed.
    if (kind == tekDetect)
        kind = tekAnsi;
    QString text = DecodeStreamText(buf, kind);
    // The alternation tries \r\n before \n and \r, so a CR LF pair makes one break and not an
    // empty line in between.
    strings = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // Only one trailing empty entry, left by a final line break, is removed. "a\nb\n" gives [a,
    // b], while "a\n\n" gives [a, ""].
    if (!strings.isEmpty() && strings.constLast().isEmpty())
        strings.removeLast();
}

// Streams each inflated window straight into a QSaveFile, so memory holds only the packed bytes
// and one 256 KiB window. The target file is replaced only when commit succeeds.
void InflateResourceToFile(const QString& resourceName, const QString& fileName)
{
    const QByteArray packed = uDBUtilsConnection_detail::ReadResource(resourceName);
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file %1").arg(fileName));
    uDBUtilsConnection_detail::Inflate(packed, [&out](const char* d, qsizetype n) {
        // A short write throws inside the sink. Inflate then ends the zlib stream and rethrows,
        // and the QSaveFile is discarded without commit.
        if (out.write(d, n) != n)
            throw EInOutError(QStringLiteral("Cannot write %1").arg(out.fileName()));
    });
    if (!out.commit())
        throw EInOutError(QStringLiteral("Cannot write %1").arg(fileName));
}
