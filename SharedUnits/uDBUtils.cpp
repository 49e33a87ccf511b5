#include "uDBUtils.h"

#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uDBUtilsComponents.h"
#include "uRegistryStore.h"
#include "uSQLTokenizer.h"
#include "uSharedConstants.h"

#include <QDataStream>
#include <QDate>
#include <QIODevice>
#include <QMap>
#include <QStringDecoder>
#include <QVariant>

#include <cmath>

namespace uDBUtils_detail {

const QString kPrefixMarker = QStringLiteral("/*PREFIX*/");

TCommonTablePrefixSource& prefixSource()
{
    // Function-local static, created on first use; it stays empty until SetCommonTablePrefixSource
    // assigns it.
    static TCommonTablePrefixSource source;
    return source;
}

inline bool isBlankOrControl(QChar c)
{
    // Every code unit up to and including the blank counts, e.g. NUL, tab, CR and LF.
    return c.unicode() <= u' ';
}

// Trims blanks and control characters (all characters up to the blank) at both ends.
QString trimSQL(const QString& s)
{
    qsizetype a = 0, b = s.size();
    while (a < b && isBlankOrControl(s.at(a)))
        ++a;
    while (b > a && isBlankOrControl(s.at(b - 1)))
        --b;
    // Nothing to trim: the same string is returned and no substring is built.
    if (a == 0 && b == s.size())
        return s;
    return s.mid(a, b - a);
}

QString currentPrefix(const QString& prefix)
{
    // An explicit prefix is used verbatim and untrimmed. The default argument first asks the
    // installed source; without one it asks the "CommonTablePrefix" setting. When neither yields a
    // value, the result is empty, so the marker simply disappears.
    if (prefix != DefaultPrefixArg())
        return prefix;
    const TCommonTablePrefixSource& source = prefixSource();
    std::optional<QString> v;
    if (source) {
        v = source();
    } else {
        TCustomManagerSettings* settings = ManagerSettings();
        const QString key = QStringLiteral("CommonTablePrefix");
        if (settings && settings->ValueExists(key))
            v = settings->GetString(key);
    }
    return v ? trimSQL(*v) : QString();
}

// Day counts are measured from this day, so day zero encodes as 0 and the next day as 1.
const QDate& dayZero()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// A valid date as a day count, or nothing.
std::optional<double> encodeDate(int y, int m, int d)
{
    const QDate date(y, m, d);
    // The range check limits years to 1 through 9999; anything outside, or an impossible day such
    // as month 2 day 30, gives nothing.
    if (!date.isValid() || y < 1 || y > 9999)
        return std::nullopt;
    return double(dayZero().daysTo(date));
}

std::optional<double> encodeTime(int h, int n, int s)
{
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return std::nullopt;
    // Fraction of a day: 12:00:00 gives 43200 / 86400 = 0.5.
    return (h * 3600.0 + n * 60.0 + s) / 86400.0;
}

double addTime(double date, double time)
{
    // For negative day counts the fraction is subtracted, e.g. day -1 at 06:00 gives -1 - 0.25 =
    // -1.25.
    return date < 0 ? date - time : date + time;
}

int intDef(QStringView s, int def = 0)
{
    bool ok = false;
    // Surrounding blanks are ignored, and an unparsable field yields def. The time parsers pass
    // -1, so a non-numeric field fails encodeTime.
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}

bool isSeparator(QChar c, bool inTime)
{
    // The colon counts only within the time part.
    return c == u'-' || c == u'/' || c == u'\\' || (inTime && c == u':');
}

} // namespace uDBUtils_detail

// ---------------------------------------------------------------------------------------------
// table prefix

TTableRemappingMap& TableRemappingMap()
{
    // Process-wide, shared by every PrepareSQL call that passes no map of its own.
    static TTableRemappingMap map;
    return map;
}

void LoadTableRemapping()
{
    // The value holds rows of two texts: a quint32 row count, then per row the base name and
    // the remapped name as QDataStream strings (each at most 64 characters). No part of the
    // program writes it; an unreadable value fails to the caller.
    TTableRemappingMap& map = TableRemappingMap();
    // Cleared first, so a missing key or value leaves the map empty and PrepareSQL stays in prefix
    // mode.
    map.clear();
    TRegistryStore reg(TRegistryHive::CurrentUser);
    if (!reg.OpenKeyReadOnly(Constants()->GetSettingsListRegistryKey()))
        return;
    const QString name = QStringLiteral("RemapingTableList_List");
    if (!reg.ValueExists(name))
        return;
    const QByteArray data = reg.ReadBinaryData(name);
    if (data.isEmpty())
        return;
    QDataStream in(data);
    // The stream version is fixed so that strings decode with the same layout each time.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 rows = 0;
    in >> rows;
    for (quint32 r = 0; r < rows; ++r) {
        QString base, remapped;
        in >> base >> remapped;
        // Checked after every row: a truncated stream or an overlong name throws, and the rows
        // read before it stay in the map.
        if (in.status() != QDataStream::Ok || base.size() > 64 || remapped.size() > 64)
            throw EPrepareSQLError(GetSharedStringConstant(QStringLiteral("cvRemappingListDamaged"),
                                                           QStringLiteral("The table remapping list cannot be read.")));
        map.insert(base, remapped);
    }
}

void SetCommonTablePrefixSource(TCommonTablePrefixSource source)
{
    // Replaces any earlier source. An empty function makes currentPrefix fall back to the settings
    // lookup.
    uDBUtils_detail::prefixSource() = std::move(source);
}

QString PrepareSQL(const QString& sql, const TTableRemappingMap* map, const QString& prefix)
{
    namespace d = uDBUtils_detail;
    // A null map selects the global map filled by LoadTableRemapping.
    const TTableRemappingMap& m = map ? *map : TableRemappingMap();
    if (m.isEmpty()) {
        if (!sql.contains(d::kPrefixMarker))
            return d::trimSQL(sql);
        QString result = sql;
        result.replace(d::kPrefixMarker, d::currentPrefix(prefix), Qt::CaseSensitive);
        return d::trimSQL(result);
    }
    // remapping mode: the configuration's prefix is not used at all
    if (!sql.contains(d::kPrefixMarker))
        return sql;
    QMap<QString, QString> names; // lower-cased name -> the form met first
    // Only comment tokens equal to the marker count; the token right after each one is taken as
    // the table name.
    TSQLTokenizer tokens(sql, true, false);
    for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; t = tokens.Next()) {
        if (t.Kind != TSQLTokenKind::Comment || tokens.Text(t) != d::kPrefixMarker)
            continue;
        const TSQLToken name = tokens.Next();
        if (name.Kind == TSQLTokenKind::None)
            throw EPrepareSQLError(GetSharedStringConstant(
                QStringLiteral("cvPrefixMarkerWithoutName"),
                QStringLiteral("The table-prefix marker /*PREFIX*/ is not followed by a table name")));
        const QString n = tokens.Text(name).toString();
        const QString key = n.toLower();
        // Names are deduplicated case-insensitively, and the first spelling met is the one kept.
        if (!names.contains(key))
            names.insert(key, n);
    }
    // longest-first for names that begin with another name: descending order
    QString result = sql;
    for (auto it = names.constEnd(); it != names.constBegin();) {
        --it;
        const QString& name = it.value();
        const auto mapped = m.constFind(name);
        // A name missing from the map only loses its marker.
        result.replace(d::kPrefixMarker + name, mapped != m.constEnd() ? mapped.value() : name, Qt::CaseSensitive);
        result = d::trimSQL(result);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// values

QString MySQLEscapeString(const QString& text)
{
    const qsizetype n = text.size();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    // Returns the letter that follows the backslash, or 0 when the character needs no escape.
    auto escapeOf = [](char16_t c) -> char16_t {
        switch (c) {
        case 0: return u'0';
        case 8: return u'b';
        case 9: return u't';
        case 10: return u'n';
        case 13: return u'r';
        case u'"': return u'"';
        case u'\'': return u'\'';
        case u'\\': return u'\\';
        default: return 0;
        }
    };
    qsizetype escapes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        // Every escaped character is at or below the backslash code, so larger code units skip the
        // switch.
        if (c <= u'\\' && escapeOf(c))
            ++escapes;
    }
    // The first pass counts escapes so that the output is allocated once at its exact size. "it's"
    // has 1 escape and becomes the 5-character "it\'s".
    if (!escapes)
        return text; // shared, no copy
    QString out(n + escapes, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c > u'\\')
            continue;
        const char16_t e = escapeOf(c);
        if (!e)
            continue;
        // Copies the unescaped run before this character, then writes the two-character escape.
        std::copy(s + runStart, s + i, o);
        o += i - runStart;
        *o++ = u'\\';
        *o++ = e;
        runStart = i + 1;
    }
    // The final run fills the buffer exactly to n + escapes.
    std::copy(s + runStart, s + n, o);
    return out;
}

QString FloatToSQLStr(double value)
{
    // the general format: plain digits where they fit in 15, an exponent otherwise
    QString s = QString::number(value, 'g', 15);
    // Normalises the exponent: "1e+20" becomes "1E20" and "1.5e-07" becomes "1.5E-7".
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        const bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'+') || neg)
            exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    // Uses the SQL decimal separator; with a comma, 1.5 becomes "1,5".
    const QChar dec = SQLFormatSettings().DecimalSeparator;
    if (dec != u'.')
        s.replace(u'.', dec);
    return s;
}

QString DateTimeToSQLStr(double value)
{
    // Non-finite values and values whose integer part is 0 or less, including pure times such as
    // 0.5, give the zero date text.
    if (!std::isfinite(value) || std::trunc(value) <= 0)
        return QStringLiteral("0000-00-00 00:00:00");
    qint64 days = qint64(std::floor(value));
    // Rounds the fraction to milliseconds and carries a full day into the date. A value a hair
    // under 3 rounds to 86400000 ms, giving day 3 at 0 ms.
    qint64 ms = qint64(std::llround((value - double(days)) * 86400000.0));
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    const QDate date = uDBUtils_detail::dayZero().addDays(days);
    const qint64 secs = ms / 1000;
    // the separators of SQL text are fixed once filled
    static const QString format = [] {
        const TSQLFormatSettings& fs = SQLFormatSettings();
        return QStringLiteral("%1") + fs.DateSeparator + QStringLiteral("%2") + fs.DateSeparator
               + QStringLiteral("%3 %4") + fs.TimeSeparator + QStringLiteral("%5") + fs.TimeSeparator
               + QStringLiteral("%6");
    }();
    // All fields are zero-padded: the year to 4 digits, the rest to 2. Milliseconds are dropped,
    // so 0.75 of a day gives 64800 s, which is 18, 00, 00.
    return QString(format)
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(int(secs / 3600), 2, 10, QLatin1Char('0'))
        .arg(int(secs / 60 % 60), 2, 10, QLatin1Char('0'))
        .arg(int(secs % 60), 2, 10, QLatin1Char('0'));
}

double SQLStrToDateTime(const QString& text)
{
    namespace d = uDBUtils_detail;
    double date = 0;
    QStringView rest = text;
    // Fixed positions are used without checking the separator characters: year 0–3, month 5–6, day
    // 8–9, time 11–18. A zero or unparsable date field leaves date at 0, but the time is still
    // read.
    if (text.size() >= 10) {
        const int y = d::intDef(QStringView(text).mid(0, 4));
        const int m = d::intDef(QStringView(text).mid(5, 2));
        const int dd = d::intDef(QStringView(text).mid(8, 2));
        if (y && m && dd)
            date = d::encodeDate(y, m, dd).value_or(0);
        // For text of exactly 10 characters this view is empty, so no time is added. Text shorter
        // than 10 characters is read whole as "HH:MM:SS".
        rest = QStringView(text).mid(11, 8);
    }
    if (rest.size() >= 8) {
        const auto t = d::encodeTime(d::intDef(rest.mid(0, 2), -1), d::intDef(rest.mid(3, 2), -1),
                                     d::intDef(rest.mid(6, 2), -1));
        if (t)
            date = d::addTime(date, *t);
    }
    return date;
}

double SQLDateStrToDateTime(const QString& text)
{
    namespace d = uDBUtils_detail;
    // Text with dashes at positions 4 and 7 goes to the fixed-position parser. Anything else is
    // parsed freely in year, month, day order.
    if (text.size() >= 10 && text.at(4) == u'-' && text.at(7) == u'-')
        return SQLStrToDateTime(text);
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto digits = [&](int& out) {
        const qsizetype a = i;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
            ++i;
        // Digits are ASCII only, 1 to 9 of them, so toInt cannot overflow int.
        if (i == a || i - a > 9)
            return false;
        out = QStringView(text).mid(a, i - a).toInt();
        return true;
    };
    auto separators = [&](bool inTime) {
        const qsizetype a = i;
        while (i < n && d::isSeparator(text.at(i), inTime))
            ++i;
        return i > a;
    };
    int y = 0, m = 0, dd = 0;
    if (!(digits(y) && separators(false) && digits(m) && separators(false) && digits(dd)))
        return 0;
    const auto date = d::encodeDate(y, m, dd);
    if (!date)
        return 0;
    // A time needs at least one blank after the date. Without one, or without an hour, the date
    // alone is returned.
    const qsizetype blanksFrom = i;
    while (i < n && text.at(i) == u' ')
        ++i;
    if (i == blanksFrom)
        return *date;
    int h = 0, mi = 0, s = 0;
    if (!digits(h))
        return *date;
    // Minutes and seconds are optional: "… 7" gives 07:00:00. An out-of-range time drops back to
    // the date.
    if (separators(true) && digits(mi) && separators(true))
        digits(s);
    const auto t = d::encodeTime(h, mi, s);
    return t ? d::addTime(*date, *t) : *date;
}

// ---------------------------------------------------------------------------------------------
// scripts

QString RemoveSQLCommentLines(const QString& script)
{
    QString out;
    out.reserve(script.size() + script.size() / 16);
    const qsizetype n = script.size();
    qsizetype a = 0;
    // Lines break at CR, LF or CRLF. Lines whose first non-blank text is '#' or "--" are dropped.
    // Every kept line, including blank ones and the last, ends with CRLF.
    while (a < n) {
        qsizetype b = a;
        while (b < n && script.at(b) != u'\n' && script.at(b) != u'\r')
            ++b;
        const QStringView line = QStringView(script).mid(a, b - a);
        qsizetype f = 0;
        while (f < line.size() && uDBUtils_detail::isBlankOrControl(line.at(f)))
            ++f;
        const QStringView lead = line.mid(f);
        if (!lead.startsWith(u'#') && !lead.startsWith(u"--")) {
            out.append(line);
            out.append(u"\r\n");
        }
        // CRLF is consumed as one break; "\n\r" counts as two breaks.
        if (b < n && script.at(b) == u'\r' && b + 1 < n && script.at(b + 1) == u'\n')
            ++b;
        a = b + 1;
    }
    return out;
}

void SplitSQLScript(const QString& script, QString& remainder, QStringList* statements)
{
    BL_ASSERT(statements != nullptr, "uDBUtils.SplitSQLScript");
    statements->clear();
    TSQLScriptSplitter splitter;
    splitter.Feed(script, *statements);
    // Text after the last complete statement is returned in remainder. When the active delimiter
    // is not ";", the remainder starts with a command that sets it, e.g. "DELIMITER $$\n".
    const QString tail = splitter.HasPending() ? script.mid(splitter.PendingStart()) : QString();
    if (splitter.Delimiter() == u";")
        remainder = tail;
    else
        remainder = QStringLiteral("DELIMITER ") + splitter.Delimiter() + QLatin1Char('\n') + tail;
}

// A line comment may end with the delimiter: the capture appends it to the statement's last
// line, which may end in a comment.
QList<QPair<qsizetype, qsizetype>> FindScriptDelimiters(const QString& script, bool* scanned)
{
    // Returns the start and end offsets of each delimiter. A line comment whose trimmed text ends
    // with the delimiter yields a pair that starts at the delimiter inside it and ends at the
    // comment's end.
    QList<QPair<qsizetype, qsizetype>> out;
    if (scanned)
        *scanned = true;
    qsizetype from = 0;
    try {
        TSQLTokenizer tokens(script, true, false);
        for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; t = tokens.Next()) {
            if (t.Kind != TSQLTokenKind::Comment)
                continue;
            const QStringView text = tokens.Text(t);
            const qsizetype end = t.Pos + t.Length;
            if (text == kScriptDelimiter) {
                out.append({t.Pos, end});
            } else if (text.startsWith(u'#') || text.startsWith(u'-')) {
                const QStringView body = text.trimmed();
                if (body.endsWith(kScriptDelimiter))
                    out.append({t.Pos + body.size() - kScriptDelimiter.size(), end});
            }
            from = end;
        }
        return out;
    } catch (const ESQLTokenizerError&) {
        // On a tokenizer error, *scanned becomes false and a plain text search follows. It starts
        // after the last delimiter found, or at 0.
        if (scanned)
            *scanned = false;
    }
    if (!out.isEmpty())
        from = out.last().second;
    else
        from = 0;
    // The plain search matches every occurrence, with no regard to strings or comments.
    for (qsizetype at = script.indexOf(kScriptDelimiter, from); at >= 0; at = script.indexOf(kScriptDelimiter, from)) {
        from = at + kScriptDelimiter.size();
        out.append({at, from});
    }
    return out;
}

QList<TDelimitedStatement> SplitDelimitedScript(const QString& script)
{
    QList<TDelimitedStatement> out;
    qsizetype from = 0;
    // Skips leading whitespace, trims, and strips trailing semicolons: "  INSERT …;; " becomes
    // "INSERT …". Empty pieces are dropped, but from still moves past their delimiter.
    const auto add = [&](qsizetype end, qsizetype after) {
        while (from < end && script.at(from).isSpace())
            ++from;
        QString text = script.mid(from, end - from).trimmed();
        while (text.endsWith(QLatin1Char(';'))) {
            text.chop(1);
            text = text.trimmed();
        }
        if (!text.isEmpty())
            out.append({from, after, text});
        from = after;
    };
    for (const auto& d : FindScriptDelimiters(script, nullptr))
        add(d.first, d.second);
    // The text after the last delimiter, if any, becomes the final statement.
    add(script.size(), script.size());
    return out;
}

QString LoadTextFromStream(QIODevice* stream, qint64 maxBytes, int encoding)
{
    if (!stream || stream->atEnd())
        return QString();
    // Byte-order marks are looked for only when reading from offset 0.
    const bool atStart = stream->pos() == 0;
    // At least one byte is read even when maxBytes is 0 or negative.
    QByteArray buf = stream->read(qMax<qint64>(maxBytes, 1));
    // a UTF-16 line feed is two bytes: the chunk must end after both, on a character boundary
    int wide = 0; // 0 no, 1 little-endian, 2 big-endian
    // In Detect mode the width comes from the byte-order mark alone; UTF-8 and ANSI text end lines
    // at the byte '\n'.
    if (encoding == kEncodingUTF16LE)
        wide = 1;
    else if (encoding == kEncodingUTF16BE)
        wide = 2;
    else if (encoding == kEncodingDetect && atStart && buf.size() >= 2)
        wide = uchar(buf[0]) == 0xFF && uchar(buf[1]) == 0xFE ? 1 : uchar(buf[0]) == 0xFE && uchar(buf[1]) == 0xFF ? 2 : 0;
    auto isWideLF = [wide](char a, char b) { return wide == 1 ? a == '\n' && b == 0 : a == 0 && b == '\n'; };
    auto endsAtLine = [&]() {
        if (buf.isEmpty())
            return true;
        if (!wide)
            return buf.endsWith('\n');
        return buf.size() % 2 == 0 && isWideLF(buf.at(buf.size() - 2), buf.at(buf.size() - 1));
    };
    // Reads on to the next line feed. With maxBytes 10 over "abcdefghijklmn\nxyz", the first read
    // gives "abcdefghij". The peek then sees "klmn\nxyz" and takes 5 bytes, leaving the stream
    // just after the line feed.
    if (!stream->atEnd() && !endsAtLine()) {
        // on to the end of the line in which the limit fell
        char block[4096];
        while (!stream->atEnd() && !endsAtLine()) {
            const qint64 got = stream->peek(block, sizeof block);
            // Stops when the device has nothing more to peek.
            if (got <= 0)
                break;
            qint64 take = got;
            if (!wide) {
                if (const void* nl = memchr(block, '\n', size_t(got)))
                    take = static_cast<const char*>(nl) - block + 1;
            } else {
                // Starting at buf.size() % 2 keeps the byte pairs aligned to 2-byte characters.
                // With no line feed in the block, the whole block is taken.
                for (qint64 k = buf.size() % 2; k + 1 < got; k += 2) {
                    if (isWideLF(block[k], block[k + 1])) {
                        take = k + 2;
                        break;
                    }
                }
            }
            buf.append(stream->read(take));
        }
    }
    int enc = encoding;
    qsizetype skip = 0;
    // A mark at the start is always skipped, but it sets the encoding only in Detect mode.
    if (atStart) {
        if (buf.startsWith("\xEF\xBB\xBF")) {
            skip = 3;
            if (enc == kEncodingDetect)
                enc = kEncodingUTF8;
        } else if (buf.size() >= 2 && uchar(buf[0]) == 0xFF && uchar(buf[1]) == 0xFE) {
            skip = 2;
            if (enc == kEncodingDetect)
                enc = kEncodingUTF16LE;
        } else if (buf.size() >= 2 && uchar(buf[0]) == 0xFE && uchar(buf[1]) == 0xFF) {
            skip = 2;
            if (enc == kEncodingDetect)
                enc = kEncodingUTF16BE;
        }
    }
    const QByteArrayView bytes = QByteArrayView(buf).sliced(skip);
    switch (enc) {
    case kEncodingUTF8:
        return QString::fromUtf8(bytes);
    case kEncodingUTF16LE: {
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return dec.decode(bytes);
    }
    case kEncodingUTF16BE: {
        QStringDecoder dec(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return dec.decode(bytes);
    }
    default:
        // Any other value, including Detect with no byte-order mark, goes through AnsiToUnicode.
        return AnsiToUnicode(bytes.data(), bytes.size());
    }
}

QStringList LoadStringsFromStream(QIODevice* stream, qint64 maxBytes, int encoding)
{
    const QString text = LoadTextFromStream(stream, maxBytes, encoding);
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype a = 0;
    // Splits the same way as RemoveSQLCommentLines. A final line break adds no empty line, and
    // empty text gives an empty list.
    while (a < n) {
        qsizetype b = a;
        while (b < n && text.at(b) != u'\n' && text.at(b) != u'\r')
            ++b;
        lines.append(text.mid(a, b - a));
        if (b < n && text.at(b) == u'\r' && b + 1 < n && text.at(b + 1) == u'\n')
            ++b;
        a = b + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// SQL text routines

QString FormatSQLForLog(const QString& sql)
{
    QString out;
    out.reserve(sql.size() + sql.size() / 2);
    TSQLTokenizer tokens(sql, true, true);
    for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; t = tokens.Next()) {
        out.append(tokens.Text(t));
        out.append(u"\r\n");
    }
    return out;
}

bool IsKnownSQLCommand(const QString& sql)
{
    static const QStringList kResultSetCommands = {
        QStringLiteral("SELECT"), QStringLiteral("EXPLAIN"), QStringLiteral("SHOW"),
        QStringLiteral("DESC"),   QStringLiteral("DESCRIBE"), QStringLiteral("CHECK"),
        QStringLiteral("REPAIR"), QStringLiteral("HELP"),     QStringLiteral("EXECUTE")};
    const QString text = uDBUtils_detail::trimSQL(sql);
    TSQLTokenizer tokens(text, true, true);
    const TSQLToken first = tokens.Next();
    if (first.Kind == TSQLTokenKind::None)
        return false;
    // Compares the first token case-insensitively: "  select 1" gives true, "WITH …" gives false,
    // and blank text gives false.
    return kResultSetCommands.contains(tokens.Text(first).trimmed().toString(), Qt::CaseInsensitive);
}

QStringList GetSQLTableNames(const QString& sql)
{
    auto isArming = [](const QString& upper) {
        return upper == u"FROM" || upper == u"INTO" || upper == u"JOIN" || upper == u"UPDATE" || upper == u"TABLE"
               || upper == u"RENAME" || upper == u"EXISTS";
    };
    QMap<QString, QString> names; // lower-cased -> as met first
    // A keyword from isArming sets armed. The next identifier — a quoted name, or an unreserved
    // word not starting with a digit — is taken and disarms. Any other token resets armed, so only
    // the first name after each keyword is taken. IF is never a name, and a following EXISTS
    // re-arms.
    bool armed = false;
    TSQLTokenizer tokens(sql, true, true);
    for (TSQLToken t = tokens.Next(); t.Kind != TSQLTokenKind::None; t = tokens.Next()) {
        const QStringView text = tokens.Text(t);
        const bool word = t.Kind == TSQLTokenKind::Word && !text.front().isDigit();
        const QString upper = word ? text.toString().toUpper() : QString();
        const bool identifier = t.Kind == TSQLTokenKind::QuotedName || (word && !IsSQLReservedWord(text));
        if (armed && identifier && upper != u"IF" && !isArming(upper)) {
            QString name = text.toString();
            if (t.Kind == TSQLTokenKind::QuotedName)
                name = name.mid(1, name.size() - 2).replace(QStringLiteral("``"), QStringLiteral("`"));
            const QString key = name.toLower();
            if (!names.contains(key))
                names.insert(key, name);
            armed = false;
            continue;
        }
        armed = word && isArming(upper);
    }
    // Names come back ordered by their lower-cased key, each in the spelling first met.
    return names.values();
}

QString StripSQLComments(const QString& sql)
{
    QString s = sql;
    for (;;) {
        const qsizetype a = s.indexOf(QStringLiteral("/*"));
        if (a < 0)
            break;
        const qsizetype b = s.indexOf(QStringLiteral("*/"), a + 2);
        if (b < 0)
            break; // an unclosed comment stays as it is
        s.remove(a, b + 2 - a);
    }
    // Repeats until no blank CRLF lines remain: three CRLFs in a row become one.
    while (s.contains(QStringLiteral("\r\n\r\n")))
        s.replace(QStringLiteral("\r\n\r\n"), QStringLiteral("\r\n"));
    return s;
}

namespace uDBUtils_detail {

void trimTrailingEmptyLines(QStringList& lines)
{
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
}

QString upperTrim(const QString& s)
{
    return trimSQL(s).toUpper();
}

} // namespace uDBUtils_detail

void SetSQLLimit(QStringList& lines, int first, int second)
{
    namespace d = uDBUtils_detail;
    d::trimTrailingEmptyLines(lines);
    if (lines.isEmpty())
        return;
    QString clause;
    // (0, 0) gives "LIMIT 0", (10, 20) gives "LIMIT 10, 20", and (5, 0) gives "LIMIT 5".
    if (first == 0 && second == 0)
        clause = QStringLiteral("LIMIT 0");
    else if (second != 0)
        clause = QStringLiteral("LIMIT %1, %2").arg(first).arg(second);
    else
        clause = QStringLiteral("LIMIT %1").arg(first);
    // Only the last non-empty line is checked. An existing LIMIT there is wrapped in a comment,
    // and the marker tells RestoreSQLLimit to unwrap it again.
    if (d::upperTrim(lines.last()).startsWith(QStringLiteral("LIMIT"))) {
        lines.last() = QStringLiteral("/*") + lines.last() + QStringLiteral("*/");
        lines.append(clause);
        lines.append(QStringLiteral("/*REST_OLD_LIMIT*/"));
    } else {
        lines.append(clause);
        lines.append(QStringLiteral("/*DONT_REST_OLD_LIMIT*/"));
    }
}

void RestoreSQLLimit(QStringList& lines)
{
    namespace d = uDBUtils_detail;
    d::trimTrailingEmptyLines(lines);
    if (lines.size() <= 1)
        return;
    const QString last = d::upperTrim(lines.last());
    if (last == u"/*DONT_REST_OLD_LIMIT*/") {
        lines.removeLast();
        lines.removeLast();
    } else if (last == u"/*REST_OLD_LIMIT*/" && lines.size() > 2) {
        lines.removeLast();
        lines.removeLast();
        QString& l = lines.last();
        l = l.mid(2, l.size() - 4);
    }
}

QString BuildRangeCondition(const QString& idList, const QString& field, const QString& qualifier, int minRange)
{
    struct Run {
        qint64 low, high;
        QString ids;
    };
    const QString subject = uDBUtils_detail::trimSQL(field + u' ' + qualifier);
    QList<Run> runs;
    // Non-numeric and negative ids are skipped. Each id extends the first run it touches at either
    // end, or else starts a new run. Runs never merge: "1,3,2" gives [1..2] and [3..3].
    for (const QStringView item : QStringView(idList).split(u',')) {
        bool ok = false;
        const qint64 id = item.trimmed().toLongLong(&ok);
        if (!ok || id < 0)
            continue;
        bool taken = false;
        for (Run& r : runs) {
            if (r.low == id + 1) {
                r.low = id;
                taken = true;
            } else if (r.high + 1 == id) {
                r.high = id;
                taken = true;
            }
            if (taken) {
                r.ids += QString::number(id) + u',';
                break;
            }
        }
        if (!taken)
            runs.append(Run{id, id, QString::number(id) + u','});
    }
    if (runs.isEmpty())
        return QString();
    QString inIds;
    QStringList parts;
    for (const Run& r : runs) {
        // Runs shorter than minRange go into one IN list. With "1,2,3,4,9", minRange 3 and field
        // id, the result is "(id IN (9) OR (id BETWEEN 1 AND 4))".
        if (r.high - r.low + 1 < minRange)
            inIds += r.ids;
        else
            parts.append(QStringLiteral("(%1 BETWEEN %2 AND %3)").arg(subject).arg(r.low).arg(r.high));
    }
    if (!inIds.isEmpty()) {
        inIds.chop(1);
        parts.prepend(subject + QStringLiteral(" IN (") + inIds + u')');
    }
    // The qualifier "NOT" yields "id NOT IN" and "id NOT BETWEEN" parts joined by AND. No valid
    // ids gives an empty string.
    const bool negated = uDBUtils_detail::upperTrim(qualifier) == u"NOT";
    return u'(' + parts.join(negated ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) + u')';
}

QString BuildGridSelectionFilter(const QVariantList& selectedValues, const QString& separator)
{
    QString out;
    for (const QVariant& v : selectedValues) {
        bool ok = false;
        const qint64 id = v.toString().trimmed().toLongLong(&ok);
        // Skips -1 and anything that is not an integer: [5, -1, 7] with "," gives "5,7".
        if (!ok || id == -1)
            continue;
        out += QString::number(id) + separator;
    }
    out.chop(1);
    return out;
}

QString RemoveDatabaseQualifier(const QString& sql, const QString& databaseName)
{
    const QString db = databaseName.trimmed();
    if (db.isEmpty())
        return sql;
    QString s = sql;
    // Removes the qualifier only where a blank precedes it and the case matches exactly. " mydb.t"
    // becomes " t", but a qualifier at the very start or after "(" stays.
    s.replace(u' ' + db + u'.', QStringLiteral(" "), Qt::CaseSensitive);
    return s;
}
