// The query-backed data sets: TCustomMyDataSet, TMyQuery, TMyTable.
#include "uDataSet.h"

#include "uSharedConstants.h"

#include <QLocale>

#include <mysql.h>

#include <cstring>

namespace uMyDataSet_detail {

using uDataSet_detail::Fail;
using uDataSet_detail::LooksNumeric;
using uDataSet_detail::Msg;

// Types whose server text may be written into SQL without quotes, and then only when LooksNumeric
// also accepts the bytes. ftBoolean is included because MapType can turn a one-digit TINY column
// into it.
bool IsNumericType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc ||
           t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftBoolean;
}

// Types that FieldLiteral writes as hex literals rather than as quoted text.
bool IsBinaryType(TFieldType t)
{
    return t == ftBlob || t == ftBytes || t == ftVarBytes || t == ftGraphic || t == ftTypedBinary;
}

QByteArray Hex(const char* d, qsizetype n)
{
    // "0x" on its own is not a literal, so an empty value becomes an empty quoted string.
    // Otherwise bytes 0x01 0xAB give 0x01ab.
    if (n == 0)
        return QByteArrayLiteral("''");
    return QByteArrayLiteral("0x") + QByteArray(d, n).toHex();
}

QByteArray QuoteIdent(const QString& name, const TMyConnection* c)
{
    QString s = name;
    s.replace(QLatin1Char('`'), QLatin1String("``"));
    return c->Encode(QLatin1Char('`') + s + QLatin1Char('`'));
}

bool IsIdentChar(char c)
{
    // Bytes of 0x80 and above count as identifier bytes, so a parameter name with multi-byte UTF-8
    // letters is taken whole.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (unsigned char)c >= 0x80;
}

TFieldType MapType(const MYSQL_FIELD* f, bool unicode, bool enableBoolean)
{
    const bool isUnsigned = f->flags & UNSIGNED_FLAG;
    // The field is treated as binary when its character set number is 63, as tested here.
    const bool binary = f->charsetnr == 63;
    switch (f->type) {
    case MYSQL_TYPE_TINY:
        // A TINY column of display length 1 becomes boolean only when EnableBoolean is set;
        // otherwise it is a smallint like every other TINY.
        return enableBoolean && f->length == 1 ? ftBoolean : ftSmallint;
    case MYSQL_TYPE_SHORT:
        // An unsigned column moves up one size so its whole range fits; for example, unsigned
        // SHORT reaches 65535. LONGLONG has no wider type and stays ftLargeint whatever its sign.
        return isUnsigned ? ftInteger : ftSmallint;
    case MYSQL_TYPE_INT24:
        return ftInteger;
    case MYSQL_TYPE_LONG:
        return isUnsigned ? ftLargeint : ftInteger;
    case MYSQL_TYPE_LONGLONG:
        return ftLargeint;
    case MYSQL_TYPE_YEAR:
        return ftSmallint;
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
        return ftFloat;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
        return ftDate;
    case MYSQL_TYPE_TIME:
        return ftTime;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
        return ftDateTime;
    case MYSQL_TYPE_BIT:
        return ftBytes;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON: case MYSQL_TYPE_GEOMETRY:
        // Text blobs, JSON and geometry become memo types; only those with the binary character
        // set become ftBlob.
        if (binary)
            return ftBlob;
        return unicode ? ftWideMemo : ftMemo;
    case MYSQL_TYPE_NULL:
        return unicode ? ftWideString : ftString;
    default:   // VARCHAR, CHAR, ENUM, SET
        // Binary CHAR becomes fixed bytes and binary VARCHAR variable bytes. ENUM and SET columns
        // stay text even with a binary character set.
        if (binary && !(f->flags & (ENUM_FLAG | SET_FLAG)))
            return f->type == MYSQL_TYPE_STRING ? ftBytes : ftVarBytes;
        return unicode ? ftWideString : ftString;
    }
}

// The server reports length in bytes, so it is divided by the character set's widest character.
// For example, a VARCHAR(10) in a 4-byte character set reports 40 and gives 10. Binary or unknown
// character sets keep the divisor at 1.
int CharSize(const MYSQL_FIELD* f)
{
    unsigned int maxlen = 1;
    if (f->charsetnr != 63)
        if (const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(f->charsetnr))
            maxlen = cs->char_maxlen ? cs->char_maxlen : 1;
    return int(f->length / maxlen);
}

// frees a result on every way out
struct ResultGuard {
    MYSQL_RES* res;
    ~ResultGuard()
    {
        if (res)
            mysql_free_result(res);
    }
};

} // namespace uMyDataSet_detail

// --- parameters and literals -------------------------------------------------------------

TParam& TCustomMyDataSet::ParamByName(const QString& name)
{
    // Names are matched without regard to case. An unknown name is appended with a null value, so
    // the returned reference can be assigned at once.
    for (TParam& p : Params)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    Params.push_back({name, QVariant()});
    return Params.back();
}

namespace uMyDataSet_detail {

QByteArray FieldLiteral(const TMyConnection* c, const TField* f, bool has, const char* d, qsizetype n)
{
    // A missing value becomes NULL. Numeric bytes are copied as they are, binary values become
    // hex, and everything else is quoted by the connection. The bytes are used as already encoded
    // and are not encoded again.
    if (!has)
        return QByteArrayLiteral("NULL");
    if (IsNumericType(f->DataType) && LooksNumeric(d, n))
        return QByteArray(d, n);
    if (IsBinaryType(f->DataType))
        return Hex(d, n);
    return c->QuoteBytes(QByteArray(d, n));
}

QByteArray VariantLiteral(const TMyConnection* c, const QVariant& v)
{
    // A null QVariant of string type passes on to the default branch and is written as a quoted
    // empty text rather than NULL; every other null becomes NULL.
    if (v.isNull() && v.typeId() != QMetaType::QString)
        return QByteArrayLiteral("NULL");
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "1" : "0";
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Short: case QMetaType::Long:
        return QByteArray::number(v.toLongLong());
    case QMetaType::UInt: case QMetaType::ULongLong: case QMetaType::UShort: case QMetaType::ULong:
        return QByteArray::number(v.toULongLong());
    case QMetaType::Double: case QMetaType::Float:
        // Shortest round-trip form, so 0.1 is written as 0.1 and not with its full binary
        // expansion.
        return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        // Date and time texts hold only digits and separators, so they are quoted directly without
        // going through QuoteBytes.
        return "'" + v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "'";
    case QMetaType::QDateTime:
        return "'" + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "'";
    case QMetaType::QTime:
        return "'" + v.toTime().toString(QStringLiteral("hh:mm:ss")).toLatin1() + "'";
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return Hex(b.constData(), b.size());
    }
    default:
        return c->QuoteBytes(c->Encode(v.toString()));
    }
}

} // namespace uMyDataSet_detail

// Scans the encoded statement once and copies quoted texts, identifiers and comments unchanged.
// Each :name outside them is replaced with a literal, looked up in this order: OLD_ plus a field
// name gives the field's value before editing, a field name gives its current value, then a
// parameter. A name matching none of these fails. For example, "WHERE id = :id" with integer field
// id holding 7 becomes "WHERE id = 7".
QByteArray TCustomMyDataSet::ExpandStatement(const QString& sql) const
{
    using namespace uMyDataSet_detail;
    if (!Connection)
        Fail("cvNoConnection", "Connection is not assigned");
    // The statement is encoded first, so the copied text and the appended literals, which are
    // already encoded, share one encoding.
    const QByteArray in = Connection->Encode(sql);
    QByteArray out;
    out.reserve(in.size() + 64);
    const char* s = in.constData();
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = s[i];
        // quoted texts and identifiers are copied as they are
        if (c == '\'' || c == '"' || c == '`') {
            qsizetype j = i + 1;
            while (j < n) {
                // Inside '...' and "..." a backslash skips the next byte; inside backticks it does
                // not.
                if (s[j] == '\\' && c != '`') {
                    j += 2;
                    continue;
                }
                if (s[j] == c) {
                    // A doubled quote character is an escaped quote, so 'it''s' stays one text.
                    if (j + 1 < n && s[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated quote is copied through to the end of the statement.
            j = std::min(j + 1, n);
            out.append(s + i, j - i);
            i = j;
            continue;
        }
        // comments
        if ((c == '-' && i + 2 < n && s[i + 1] == '-' && (s[i + 2] == ' ' || s[i + 2] == '\t')) || c == '#') {
            // "--" starts a comment only when a space or tab follows, so 5--3 stays arithmetic.
            // The newline itself is left for the main loop to copy.
            qsizetype j = i;
            while (j < n && s[j] != '\n')
                ++j;
            out.append(s + i, j - i);
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const char* e = static_cast<const char*>(memmem(s + i + 2, size_t(n - i - 2), "*/", 2));
            // An unterminated block comment runs to the end of the statement.
            const qsizetype j = e ? (e - s) + 2 : n;
            out.append(s + i, j - i);
            i = j;
            continue;
        }
        // A colon opens a name only when an identifier byte follows and neither an identifier byte
        // nor another colon comes before it. So a:b and the second colon of ::x are copied as
        // plain text.
        if (c == ':' && i + 1 < n && IsIdentChar(s[i + 1]) && (i == 0 || (!IsIdentChar(s[i - 1]) && s[i - 1] != ':'))) {
            qsizetype j = i + 1;
            while (j < n && IsIdentChar(s[j]))
                ++j;
            const QString name = QString::fromUtf8(s + i + 1, j - i - 1);
            const char* d = nullptr;
            qsizetype len = 0;
            const TField* f = nullptr;
            // If the rest after OLD_ names no field, the whole name, OLD_ included, is looked up
            // as a field and then as a parameter.
            if (name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive) && (f = FindField(name.mid(4)))) {
                const bool has = OldData(ColumnOf(f), &d, &len);
                out.append(FieldLiteral(Connection, f, has, d, len));
            } else if ((f = FindField(name))) {
                const bool has = f->GetData(&d, &len);
                out.append(FieldLiteral(Connection, f, has, d, len));
            } else {
                const TParam* p = nullptr;
                // The loop runs to the end, so among parameters sharing a name the last one is
                // used.
                for (const TParam& q : Params)
                    if (q.Name.compare(name, Qt::CaseInsensitive) == 0)
                        p = &q;
                if (!p)
                    Fail("cvParamNotFound", "Parameter '%1' not found", name);
                out.append(VariantLiteral(Connection, p->Value));
            }
            i = j;
            continue;
        }
        out.append(c);
        ++i;
    }
    return out;
}

// --- open ------------------------------------------------------------------------------

void TCustomMyDataSet::InternalOpen()
{
    using namespace uMyDataSet_detail;
    // Connects if needed, expands and runs SQL, then builds FieldDefs from the column metadata. It
    // streams every row into the load and drains any further result sets, so the connection is
    // free for the next statement.
    if (!Connection)
        Fail("cvNoConnection", "Connection is not assigned");
    if (!Connection->Connected())
        Connection->Connect();
    // Set before MapType below reads it.
    UnicodeText = Connection->Options.UseUnicode;
    const QByteArray bytes = ExpandStatement(SQL);
    const QString text = Connection->Decode(bytes.constData(), bytes.size());
    qint64 start = 0;
    Connection->BeginStatement(text, bytes, this, MonitorIgnore, &start);
    MYSQL* m = Connection->Handle();
    // mysql_use_result streams rows from the server. Every row and every further result set must
    // be read before this connection can run anything else.
    ResultGuard guard{mysql_use_result(m)};
    // Reads the error before freeing anything. It then drains the remaining result sets, reports
    // the statement as finished with -1 rows and throws.
    auto fail = [&]() {
        const EMySqlError err(QString::fromUtf8(mysql_error(m)), int(mysql_errno(m)),
                              QString::fromLatin1(mysql_sqlstate(m)));
        if (guard.res) {
            mysql_free_result(guard.res);
            guard.res = nullptr;
        }
        while (mysql_more_results(m) && mysql_next_result(m) == 0)
            if (MYSQL_RES* r = mysql_store_result(m))
                mysql_free_result(r);
        Connection->FinishStatement(text, this, MonitorIgnore, start, -1, &err);
        throw err;
    };
    if (!guard.res) {
        // With no result, a nonzero field count means a query that failed. Zero means a statement
        // without columns, such as an UPDATE: it is finished with its affected rows and then
        // rejected as returning no result set.
        if (mysql_field_count(m) != 0)
            fail();
        Connection->FinishStatement(text, this, MonitorIgnore, start, qint64(mysql_affected_rows(m)), nullptr);
        Fail("cvNoResultSet", "Query returned no result set");
    }
    const unsigned int cols = mysql_num_fields(guard.res);
    const MYSQL_FIELD* mf = mysql_fetch_fields(guard.res);
    FieldDefs.clear();
    FieldDefs.reserve(cols);
    for (unsigned int c = 0; c < cols; ++c) {
        TFieldDef d;
        d.Name = Connection->Decode(mf[c].name, mf[c].name_length);
        d.OriginTable = Connection->Decode(mf[c].org_table, mf[c].org_table_length);
        d.OriginName = Connection->Decode(mf[c].org_name, mf[c].org_name_length);
        d.OriginDatabase = Connection->Decode(mf[c].db, mf[c].db_length);
        d.DataType = MapType(&mf[c], UnicodeText, Options.EnableBoolean);
        // Size is kept only for string and byte types, in characters.
        d.Size = (d.DataType == ftString || d.DataType == ftWideString || d.DataType == ftBytes ||
                  d.DataType == ftVarBytes) ? CharSize(&mf[c]) : 0;
        d.IsKey = mf[c].flags & PRI_KEY_FLAG;
        d.AutoIncrement = mf[c].flags & AUTO_INCREMENT_FLAG;
        d.Unsigned = mf[c].flags & UNSIGNED_FLAG;
        // Required only when the option is on and the column is NOT NULL, has no default, is not
        // auto-increment and comes from a real table. Computed columns have no origin table.
        d.Required = Options.RequiredFields && (mf[c].flags & NOT_NULL_FLAG) &&
                     (mf[c].flags & NO_DEFAULT_VALUE_FLAG) && !d.AutoIncrement && !d.OriginTable.isEmpty();
        FieldDefs.push_back(d);
    }
    BeginLoad(int(cols));
    qint64 rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(guard.res)) {
        LoadRow(row, mysql_fetch_lengths(guard.res));
        ++rows;
    }
    // mysql_fetch_row returns null both at the end and on an error, so the error number tells them
    // apart.
    if (mysql_errno(m) != 0)
        fail();
    mysql_free_result(guard.res);
    guard.res = nullptr;
    while (mysql_more_results(m)) {
        // mysql_next_result returns a positive value on error, 0 when another result follows and
        // -1 when none is left.
        if (mysql_next_result(m) > 0)
            fail();
        if (MYSQL_RES* r = mysql_store_result(m))
            mysql_free_result(r);
    }
    EndLoad();
    // For a query, the reported count is the number of rows read.
    rowsAffected_ = rows;
    Connection->FinishStatement(text, this, MonitorIgnore, start, rows, nullptr);
}

void TCustomMyDataSet::InternalClose() {}

void TCustomMyDataSet::AfterBind()
{
    // A field's Origin becomes "table.column" only when it has none. Required is copied only for
    // default fields. Defaults are loaded last because they are set on the bound fields.
    for (int i = 0; i < FieldCount(); ++i) {
        TField* f = Fields(i);
        const TFieldDef& d = FieldDefs[size_t(ColumnOf(f))];
        if (f->Origin.isEmpty() && !d.OriginTable.isEmpty())
            f->Origin = d.OriginTable + QLatin1Char('.') + d.OriginName;
        if (DefaultFields())
            f->Required = d.Required;
    }
    if (Options.DefaultValues)
        LoadDefaults();
}

// Runs one SHOW FULL COLUMNS per distinct database and table. Each non-null Default is set on
// every field of that table whose origin column matches without regard to case. Tables whose
// listing lacks a Field or Default column are skipped, and fields with a null default are left
// untouched.
void TCustomMyDataSet::LoadDefaults()
{
    QStringList done;
    for (const TFieldDef& d : FieldDefs) {
        if (d.OriginTable.isEmpty())
            continue;
        const QString key = d.OriginDatabase + QLatin1Char('.') + d.OriginTable;
        if (done.contains(key))
            continue;
        done << key;
        QString table = QLatin1Char('`') + QString(d.OriginTable).replace(QLatin1Char('`'), QLatin1String("``")) +
                        QLatin1Char('`');
        if (!d.OriginDatabase.isEmpty())
            table = QLatin1Char('`') + QString(d.OriginDatabase).replace(QLatin1Char('`'), QLatin1String("``")) +
                    QLatin1String("`.") + table;
        std::unique_ptr<TMyResult> r = Connection->OpenSQL(QStringLiteral("SHOW FULL COLUMNS FROM ") + table, this);
        int nameCol = -1, defCol = -1;
        for (int c = 0; c < r->FieldCount(); ++c) {
            if (r->FieldName(c).compare(QLatin1String("Field"), Qt::CaseInsensitive) == 0)
                nameCol = c;
            if (r->FieldName(c).compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
                defCol = c;
        }
        if (nameCol < 0 || defCol < 0)
            continue;
        while (r->Next()) {
            if (r->IsNull(defCol))
                continue;
            const QString column = r->Text(nameCol);
            for (int i = 0; i < FieldCount(); ++i) {
                TField* f = Fields(i);
                const TFieldDef& fd = FieldDefs[size_t(ColumnOf(f))];
                if (fd.OriginTable == d.OriginTable && fd.OriginDatabase == d.OriginDatabase &&
                    fd.OriginName.compare(column, Qt::CaseInsensitive) == 0)
                    f->DefaultExpression = r->Text(defCol);
            }
        }
    }
}

// --- statements of a post --------------------------------------------------------------

QString TCustomMyDataSet::TargetTable() const
{
    // UpdatingTable wins. Otherwise the origin table of the first column that has one is used, or
    // empty when every column is computed.
    if (!UpdatingTable.isEmpty())
        return UpdatingTable;
    for (const TFieldDef& d : FieldDefs)
        if (!d.OriginTable.isEmpty())
            return d.OriginTable;
    return QString();
}

std::vector<const TField*> TCustomMyDataSet::KeyFieldList() const
{
    std::vector<const TField*> keys;
    // An explicit list such as "id; code" is split on semicolons and each trimmed name is looked
    // up with FieldByName. Otherwise the primary-key columns whose origin table matches the
    // target, ignoring case, are used.
    if (!KeyFields.trimmed().isEmpty()) {
        for (const QString& k : KeyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            keys.push_back(FieldByName(k.trimmed()));
        return keys;
    }
    const QString table = TargetTable();
    for (int i = 0; i < FieldCount(); ++i) {
        const TField* f = Fields(i);
        const TFieldDef& d = FieldDefs[size_t(ColumnOf(f))];
        if (d.IsKey && d.OriginTable.compare(table, Qt::CaseInsensitive) == 0)
            keys.push_back(f);
    }
    return keys;
}

namespace uMyDataSet_detail {

// the column of the target table a field writes, or empty when it writes none
QString TargetColumn(const TFieldDef& d, const QString& table)
{
    // Fields from joined tables or from expressions give an empty name and are left out of
    // generated writes.
    if (d.OriginTable.compare(table, Qt::CaseInsensitive) != 0 || d.OriginName.isEmpty())
        return QString();
    return d.OriginName;
}

} // namespace uMyDataSet_detail

// Joins one condition per key with AND. A null key becomes IS NULL because = NULL never matches;
// for example, id 5 and a null code give `id` = 5 AND `code` IS NULL. With oldValues, the values
// before editing are used, so a row whose key was just changed is still found.
QByteArray TCustomMyDataSet::KeyWhere(bool oldValues) const
{
    using namespace uMyDataSet_detail;
    const QString table = TargetTable();
    const std::vector<const TField*> keys = KeyFieldList();
    if (table.isEmpty() || keys.empty())
        Fail("cvNoKeyFields", "No key fields to update the table %1", table);
    QByteArray where;
    for (const TField* k : keys) {
        const char* d = nullptr;
        qsizetype n = 0;
        const bool has = oldValues ? OldData(ColumnOf(k), &d, &n) : k->GetData(&d, &n);
        QString col = TargetColumn(FieldDefs[size_t(ColumnOf(k))], table);
        if (col.isEmpty())
            col = k->FieldName;
        if (!where.isEmpty())
            where += " AND ";
        where += QuoteIdent(col, Connection) + (has ? " = " + FieldLiteral(Connection, k, true, d, n) : " IS NULL");
    }
    return where;
}

// Runs the statement and takes its first row only; no row fails. Result columns are matched to
// FieldDefs by name, ignoring case. Unmatched result columns are ignored, and fields missing from
// the result keep their buffer values. A null value is passed as nullptr.
void TCustomMyDataSet::ReadIntoBuffer(const QByteArray& statement)
{
    using namespace uMyDataSet_detail;
    const QString text = Connection->Decode(statement.constData(), statement.size());
    std::unique_ptr<TMyResult> r = Connection->OpenRaw(text, statement, this, MonitorIgnore);
    if (!r->Next())
        Fail("cvRefreshFailed", "Refresh failed. Found %1 records", QStringLiteral("0"));
    for (int c = 0; c < r->FieldCount(); ++c) {
        const QString name = r->FieldName(c);
        for (size_t k = 0; k < FieldDefs.size(); ++k) {
            if (FieldDefs[k].Name.compare(name, Qt::CaseInsensitive) == 0) {
                const QByteArray v = r->Bytes(c);
                SetBufferData(int(k), r->IsNull(c) ? nullptr : &v);
                break;
            }
        }
    }
}

QByteArray TCustomMyDataSet::RefreshStatement() const
{
    if (!SQLRefresh.trimmed().isEmpty())
        return ExpandStatement(SQLRefresh);
    // Uses the current key values (false), which after an update hold the new key.
    return "SELECT * FROM " + uMyDataSet_detail::QuoteIdent(TargetTable(), Connection) + " WHERE " + KeyWhere(false);
}

// Runs the given statement, or one built from the target table and its key. A built UPDATE or
// DELETE must match exactly one row. Any error goes to OnUpdateError, whose answer decides between
// retrying, skipping, aborting and rethrowing.
void TCustomMyDataSet::RunWrite(const QString& sqlOrEmpty, TUpdateKind kind)
{
    using namespace uMyDataSet_detail;
    // the statement: the one given, or one made from the target table and its key
    QByteArray bytes;
    bool made = false;
    if (!sqlOrEmpty.trimmed().isEmpty()) {
        bytes = ExpandStatement(sqlOrEmpty);
    } else {
        const QString table = TargetTable();
        if (table.isEmpty())
            Fail("cvNoUpdateTable", "The table to update is not known");
        // An insert needs no WHERE. Update and delete locate the stored row by the key values from
        // before editing.
        const QByteArray where = kind == TUpdateKind::ukInsert ? QByteArray() : KeyWhere(true);
        const QByteArray target = QuoteIdent(table, Connection);
        QByteArray cols, values, sets;
        for (int i = 0; i < FieldCount(); ++i) {
            const TField* f = Fields(i);
            const QString col = TargetColumn(FieldDefs[size_t(ColumnOf(f))], table);
            if (col.isEmpty())
                continue;
            const bool isNull = BufferIsNull(ColumnOf(f));
            const QByteArray& v = BufferData(ColumnOf(f));
            const QByteArray lit = FieldLiteral(Connection, f, !isNull, v.constData(), v.size());
            if (kind == TUpdateKind::ukInsert) {
                // A null field that was never touched is left out so the server's default applies.
                // A field explicitly set to null is still written as NULL.
                if (isNull && !BufferModified(ColumnOf(f)))
                    continue;   // the server's default
                if (!cols.isEmpty()) {
                    cols += ", ";
                    values += ", ";
                }
                cols += QuoteIdent(col, Connection);
                values += lit;
            } else if (kind == TUpdateKind::ukModify && BufferModified(ColumnOf(f))) {
                if (!sets.isEmpty())
                    sets += ", ";
                sets += QuoteIdent(col, Connection) + " = " + lit;
            }
        }
        if (kind == TUpdateKind::ukInsert)
            bytes = "INSERT INTO " + target + " (" + cols + ") VALUES (" + values + ")";
        else if (kind == TUpdateKind::ukModify) {
            // An unchanged record returns before anything is run, so the matched-rows check below
            // is never reached.
            if (sets.isEmpty())
                return;   // nothing changed: nothing to write
            bytes = "UPDATE " + target + " SET " + sets + " WHERE " + where;
        } else
            bytes = "DELETE FROM " + target + " WHERE " + where;
        made = true;
    }
    const QString text = Connection->Decode(bytes.constData(), bytes.size());
    for (;;) {
        try {
            rowsAffected_ = Connection->ExecRaw(text, bytes, this, MonitorIgnore);
            // a made update or delete that found no row did not happen
            if (made && kind != TUpdateKind::ukInsert) {
                // Rows matched is used instead of affected rows because an UPDATE that writes
                // identical values affects 0 rows yet matches 1. For example, "Rows matched: 1
                // Changed: 0" gives 1; the 13 skipped characters are "Rows matched:". Without that
                // text, the affected count is used.
                qint64 matched = rowsAffected_;
                const QString info = Connection->LastInfo();
                const int p = info.indexOf(QLatin1String("Rows matched:"));
                if (p >= 0)
                    matched = info.mid(p + 13).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
                // 0 means the row is gone and more than 1 means the key is not unique. Both are
                // thrown and pass through the handler below like any other error.
                if (matched != 1)
                    Fail("cvUpdateFailed", "Update failed. Found %1 records", QString::number(matched));
            }
            break;
        } catch (const std::exception& e) {
            // Without a handler, or with events muted, the error is rethrown. Retry runs the same
            // statement text again without rebuilding it, Skip and Applied return quietly, and
            // Abort throws EAbort.
            TUpdateAction action = TUpdateAction::uaFail;
            if (OnUpdateError && !EventsMuted())
                OnUpdateError(*this, e, kind, action);
            if (action == TUpdateAction::uaRetry)
                continue;
            if (action == TUpdateAction::uaSkip || action == TUpdateAction::uaApplied)
                return;
            if (action == TUpdateAction::uaAbort)
                throw EAbort(Msg("cvOperationAborted", "Operation aborted"));
            throw;
        }
    }
}

void TCustomMyDataSet::InternalPost(TUpdateKind kind)
{
    using namespace uMyDataSet_detail;
    if (ReadOnly)
        Fail("cvDataSetReadOnly", "Cannot modify a read-only dataset");
    // Insert runs SQLInsert and every other kind runs SQLUpdate, each falling back to a built
    // statement when empty.
    RunWrite(kind == TUpdateKind::ukInsert ? SQLInsert : SQLUpdate, kind);
    if (kind == TUpdateKind::ukInsert) {
        // the server's new auto-increment value goes into the record
        for (int i = 0; i < FieldCount(); ++i) {
            TField* f = Fields(i);
            // Only auto-increment fields still null get the server's new id; a value the user
            // supplied is kept. Every such field receives the same LastInsertId.
            if (f->AutoIncrement && BufferIsNull(ColumnOf(f))) {
                const QByteArray id = QByteArray::number(Connection->LastInsertId());
                SetBufferData(ColumnOf(f), &id);
            }
        }
    }
    // The refresh reads by the current key values, which after an insert include the id just set.
    if ((kind == TUpdateKind::ukInsert && RefreshOptions.AfterInsert) ||
        (kind == TUpdateKind::ukModify && RefreshOptions.AfterUpdate)) {
        // re-read the row into the edit buffer; it is stored with the post
        ReadIntoBuffer(RefreshStatement());
    }
}

void TCustomMyDataSet::InternalDelete()
{
    if (ReadOnly)
        uMyDataSet_detail::Fail("cvDataSetReadOnly", "Cannot modify a read-only dataset");
    RunWrite(SQLDelete, TUpdateKind::ukDelete);
}

void TCustomMyDataSet::RefreshRecord()
{
    using namespace uMyDataSet_detail;
    CheckActive();
    CheckBrowseMode();
    if (RecordCount() == 0)
        return;
    // The statement is built before StartRefreshBuffer, from the current record's values. An empty
    // data set returns before anything is run.
    const QByteArray statement = RefreshStatement();
    StartRefreshBuffer();
    ReadIntoBuffer(statement);
    CommitRefreshBuffer();
}

qint64 TCustomMyDataSet::Execute()
{
    if (!Connection)
        uMyDataSet_detail::Fail("cvNoConnection", "Connection is not assigned");
    // Runs SQL without reading a result set and returns the affected rows.
    const QByteArray bytes = ExpandStatement(SQL);
    rowsAffected_ = Connection->ExecRaw(Connection->Decode(bytes.constData(), bytes.size()), bytes, this, MonitorIgnore);
    return rowsAffected_;
}

void TMyTable::InternalOpen()
{
    // A name without a backtick or dot is wrapped in backticks. One containing either, such as
    // `db`.`t`, is used as given. UpdatingTable takes the trimmed name only when empty, so a value
    // set before opening is kept.
    QString name = TableName.trimmed();
    if (!name.contains(QLatin1Char('`')) && !name.contains(QLatin1Char('.')))
        name = QLatin1Char('`') + name + QLatin1Char('`');
    SQL = QStringLiteral("SELECT * FROM ") + name;
    if (UpdatingTable.isEmpty())
        UpdatingTable = TableName.trimmed();
    TCustomMyDataSet::InternalOpen();
}
