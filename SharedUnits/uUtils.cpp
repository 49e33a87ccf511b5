/*
 * Gathers shared helpers: text and list edits, QVariant conversions, locale-aware number parsing,
 * file-name and e-mail checks, fuzzy text matching, salted password hashes, and facts about the
 * Linux machine. Number parsing runs through readNumber, a strict C-locale reader that takes the
 * decimal and thousands separators as arguments. FormatSettings is the one shared, lazily built
 * record of the system locale's separators. Machine queries read /proc, /sys and os-release files
 * and fall back to system calls or fixed values when a file gives nothing.
 */
#include "uUtils.h"

#include "BlVersion.h"
#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uSharedConstants.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringView>
#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace uUtils_detail {

// A translatable text with its "%s" / "%d" places filled by args, in order.
QString sharedText(const char* key, const QString& english, const QStringList& args = {})
{
    // Each argument becomes a QVariant, in the same order as the places of the text.
    QVariantList values;
    values.reserve(args.size());
    for (const QString& a : args)
        values << a;
    return GetSharedStringConstantFmt(QString::fromLatin1(key), values, english);
}

inline bool isNumberChar(QChar c)
{
    // Digits plus the characters a number may carry here: sign, comma and dot.
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'+' || u == u',' || u == u'-' || u == u'.';
}

QString keepNumberChars(const QString& text, bool& droppedOther)
{
    // Set when anything else was dropped: "$1 200" gives "1200" with droppedOther true.
    droppedOther = false;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (isNumberChar(c))
            out += c;
        else
            droppedOther = true;
    }
    return out;
}

// Reads s as [sign] integer part [decimal part] [exponent]. With a thousands separator
// (different from the decimal one) the integer part may be grouped, but then only as
// 1-3 digits followed by whole groups of three. Reads in the C locale: no global state.
bool readNumber(const QString& s, QChar dec, QChar thou, double& value)
{
    // With dec '.' and thou ',', "1,234.5" reads a 1-digit group and then a 3-digit group and
    // gives canon "1234.5"; "12,34" fails because the last group has 2 digits, and ",123" fails on
    // an empty first group.
    if (s.isEmpty() || dec.isNull())
        return false;
    // A thousands separator equal to the decimal one is ignored, so "1.5" with both set to '.'
    // still reads as 1.5.
    const bool grouping = !thou.isNull() && thou != dec;
    QByteArray canon;
    canon.reserve(s.size() + 2);
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype k) { return k < n && s[k] >= u'0' && s[k] <= u'9'; };
    // A leading plus is dropped; a minus is kept in canon.
    if (s[0] == u'+' || s[0] == u'-') {
        if (s[0] == u'-')
            canon += '-';
        ++i;
    }
    qsizetype intDigits = 0, groupLen = 0;
    bool grouped = false;
    while (i < n) {
        if (digit(i)) {
            canon += char(s[i].unicode());
            ++intDigits;
            ++groupLen;
            ++i;
        } else if (grouping && s[i] == thou) {
            // the first group has 1-3 digits, every later one exactly 3
            if (groupLen == 0 || (grouped ? groupLen != 3 : groupLen > 3))
                return false;
            grouped = true;
            groupLen = 0;
            ++i;
        } else {
            break;
        }
    }
    // The integer part ended on a short group after a separator, e.g. "1,23".
    if (grouped && groupLen != 3)
        return false;
    qsizetype fracDigits = 0;
    if (i < n && s[i] == dec) {
        canon += '.';
        ++i;
        while (digit(i)) {
            canon += char(s[i].unicode());
            ++fracDigits;
            ++i;
        }
    }
    // A lone sign or a lone decimal separator has no digits and is refused; a digit on either side
    // of the separator passes this check.
    if (intDigits + fracDigits == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        canon += 'e';
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            canon += char(s[i++].unicode());
        // An exponent mark needs at least one digit after its optional sign, so "1e" and "1e+"
        // fail.
        if (!digit(i))
            return false;
        while (digit(i))
            canon += char(s[i++].unicode());
    }
    // Anything left over, such as a second decimal separator or a letter, refuses the whole text.
    if (i != n)
        return false;
    bool ok = false;
    const double v = canon.toDouble(&ok);
    // An overflow is refused whether it is reported through ok or comes back as an infinite value.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

bool isFileNameForbidden(QChar c)
{
    // Characters a file name may not hold here; the apostrophe is among them.
    switch (c.unicode()) {
    case u'\\': case u'/': case u'*': case u':': case u'?':
    case u'<': case u'>': case u'|': case u'"': case u'\'':
        return true;
    default:
        return false;
    }
}

void permute(QStringList& words, qsizetype k, QStringList& out)
{
    // Recursive swap permutation: position k takes every remaining word in turn, and each full
    // arrangement is joined with spaces. For "a b c" the order is a b c, a c b, b a c, b c a, c b
    // a, c a b.
    if (k >= words.size() - 1) {
        out.append(words.join(u' '));
        return;
    }
    for (qsizetype i = k; i < words.size(); ++i) {
        words.swapItemsAt(k, i);
        permute(words, k + 1, out);
        // Swapping back restores the order that the caller's loop relies on.
        words.swapItemsAt(k, i);
    }
}

QByteArray readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // At most 1 MiB is read; a file that can't be opened gives empty data.
    return f.read(1 << 20);
}

// "KEY=value" or KEY="value" of an os-release file
QString osReleaseValue(const QByteArray& content, const QByteArray& key)
{
    // The first line starting with KEY= wins; quotes are stripped only when the same quote opens
    // and closes the value.
    for (const QByteArray& raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(key + '='))
            continue;
        QByteArray v = line.mid(key.size() + 1).trimmed();
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return QString::fromUtf8(v);
    }
    return QString();
}

QString ensureFolder(const QString& path)
{
    QString p = path;
    if (!p.endsWith(u'/'))
        p += u'/';
    // The path comes back with a trailing slash whether or not mkpath succeeds.
    QDir().mkpath(p);
    return p;
}

QString executableFolder()
{
    // The running program's resolved path; when it can't be resolved, the working directory is
    // used.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return exe.isEmpty() ? QDir::currentPath() + u'/' : QFileInfo(exe).absolutePath() + u'/';
}

} // namespace uUtils_detail

// ---------------------------------------------------------------------------------------------
// Text

QString ReplaceAllRepeated(const QString& text, const QString& oldText, const QString& newText)
{
    // Passes repeat as long as the previous one reported a find, so runs collapse fully: with "__"
    // to "_", each pass shortens every run until none is left.
    bool found = false;
    QString s = ReplaceAllEx(text, oldText, newText, found);
    // a replacement that holds the pattern would bring it back for ever
    if (newText.contains(oldText))
        return s;
    while (found)
        s = ReplaceAllEx(s, oldText, newText, found);
    return s;
}

QString ReplaceLineBreaks(const QString& text, const QString& replacement)
{
    // CR LF pairs go first so that each pair becomes one replacement, not two.
    QString s = ReplaceAll(text, QStringLiteral("\r\n"), replacement);
    s = ReplaceAll(s, QStringLiteral("\n"), replacement);
    return ReplaceAll(s, QStringLiteral("\r"), replacement);
}

QString EscapeLikeWildcards(const QString& text)
{
    return ReplaceAll(text, QStringLiteral("%"), QStringLiteral("_"));
}

QString TrimChar(const QString& text, QChar c)
{
    // Strips the character from both ends; a text made only of it becomes empty.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == c)
        ++b;
    while (e > b && text[e - 1] == c)
        --e;
    return text.mid(b, e - b);
}

QString DefaultIfEmpty(const QString& text, const QString& defaultText)
{
    return IsEmptyStr(text) ? defaultText : text;
}

void ClearStr(QString& text)
{
    text.clear();
}

bool DeleteLastChar(QString& text)
{
    if (text.isEmpty())
        return false;
    text.chop(1);
    return true;
}

QString StripLeadingChar(const QString& text, QChar c)
{
    // Removes one occurrence only: "//a" gives "/a".
    return (!text.isEmpty() && text.front() == c) ? text.mid(1) : text;
}

QString IncludeTrailingChar(const QString& text, QChar c)
{
    // Empty text stays empty rather than becoming the character alone.
    return (text.isEmpty() || text.back() == c) ? text : text + c;
}

QString IncludeLeadingChar(const QString& text, QChar c)
{
    return (text.isEmpty() || text.front() == c) ? text : c + text;
}

QString IncludeTrailingSlash(const QString& text)
{
    // decided on the trimmed text: a blank path must not become the root "/"
    const QString t = TrimStr(text);
    // The trimmed text is returned, so surrounding blanks are dropped even when a slash is already
    // there.
    if (t.isEmpty() || t.back() == u'/')
        return t;
    return t + u'/';
}

QString IncludeLeadingSlashOrEmpty(const QString& text)
{
    return IncludeLeadingChar(text, u'/');
}

void ClearStringBuilder(QString& builder)
{
    // A new string is assigned first so the old buffer is released, then 16 characters are
    // reserved.
    builder = QString();
    builder.reserve(16);
}

qsizetype LastCharPos(QChar c, const QString& text, int n)
{
    // Returns a 1-based position, or 0 when the character is not found or the text is empty. A
    // positive n finds the n-th occurrence from the start, a negative n the |n|-th from the end,
    // and 0 counts as 1. LastCharPos('/', "a/b/c", -1) stops at index 3 and returns 4.
    if (text.isEmpty())
        return 0;
    if (n == 0)
        n = 1;
    if (n > 0) {
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == c && --n == 0)
                return i + 1;
    } else {
        for (qsizetype i = text.size() - 1; i >= 0; --i)
            if (text[i] == c && ++n == 0)
                return i + 1;
    }
    return 0;
}

bool StartsWithStr(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker)
{
    // An empty start marker starts at the beginning; an empty end marker runs to the end.
    qsizetype from = 0;
    if (!startMarker.isEmpty()) {
        const qsizetype s = text.indexOf(startMarker);
        if (s < 0)
            return QString();
        from = s + startMarker.size();
    }
    // the end marker is looked for after the start marker, so equal markers ('"', '"') work
    qsizetype to = text.size();
    if (!endMarker.isEmpty()) {
        to = text.indexOf(endMarker, from);
        if (to < 0)
            return QString();
    }
    // Empty when the markers touch: "[ab]" with "[" and "]" gives "ab", and "[]" gives empty text.
    return to > from ? text.mid(from, to - from) : QString();
}

QString ExtractFileNameNoExt(const QString& fileName)
{
    // Either slash kind separates folders; lastIndexOf gives -1 when there is none, so mid(0)
    // keeps the whole name.
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const QString name = fileName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar", and ".profile" gives empty text.
    return dot < 0 ? name : name.left(dot);
}

void SplitToStrings(const QString& text, QChar delimiter, QStringList& list, bool trimItems, bool clearList)
{
    if (clearList)
        list.clear();
    qsizetype from = 0;
    for (;;) {
        // At least one item is always appended: "a,,b" gives "a", "", "b"; a trailing delimiter
        // gives a trailing empty item, and empty text gives one empty item.
        const qsizetype p = text.indexOf(delimiter, from);
        const QString piece = text.mid(from, p < 0 ? -1 : p - from);
        list.append(trimItems ? TrimStr(piece) : piece);
        if (p < 0)
            break;
        from = p + 1;
    }
}

QString JoinLines(const QStringList& list, const QString& separator)
{
    return list.join(separator);
}

QString JoinLinesFormat(const QStringList& list, const QString& format, const QString& separator)
{
    QString out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += separator;
        // Each item goes through FormatConstantText with the format; the separator goes only
        // between items.
        out += FormatConstantText(format, {list[i]});
    }
    return out;
}

void TrimListItems(QStringList& list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString& s : std::as_const(list)) {
        const QString t = TrimStr(s);
        // Items blank after trimming are dropped; the rest are kept trimmed.
        if (!t.isEmpty())
            out.append(t);
    }
    list.swap(out);
}

void TrimTrailingEmptyItems(QStringList& list)
{
    while (!list.isEmpty() && IsEmptyStr(list.back()))
        list.removeLast();
}

bool AddToMRUList(QStringList& list, const QString& text, int maxCount)
{
    try {
        const QString t = TrimStr(text);
        // A case-insensitive duplicate is neither added again nor moved. A new entry goes to the
        // end, and the oldest entries at the front are dropped beyond maxCount; a negative
        // maxCount empties the list.
        if (!list.contains(t, Qt::CaseInsensitive))
            list.append(t);
        // Also removes a blank text that was just appended.
        list.removeIf([](const QString& s) { return IsEmptyStr(s); });
        while (list.size() > std::max(maxCount, 0))
            list.removeFirst();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("AddToMRUList()"));
        return false;
    }
}

QString CapitalizeFieldCaption(const QString& fieldName, const QString& separator)
{
    const QStringList words = separator.isEmpty() ? QStringList{fieldName} : fieldName.split(separator);
    QStringList out;
    out.reserve(words.size());
    for (const QString& w : words) {
        QString word = w.toLower();
        // "id" and "ip" are spelled in capitals, so "user_id" split on "_" gives "User ID";
        // otherwise only an ASCII first letter is capitalised, by subtracting 32 from its code.
        if (word == QLatin1String("id") || word == QLatin1String("ip"))
            word = word.toUpper();
        else if (!word.isEmpty() && word[0] >= u'a' && word[0] <= u'z')
            word[0] = QChar(word[0].unicode() - 32);
        out.append(word);
    }
    return out.join(u' ');
}

QString EncodeCharCodes(const QString& text)
{
    QString out;
    out.reserve(text.size() * 6);
    for (QChar c : text) {
        out += QLatin1String("\\u");
        out += QString::number(c.unicode());
        out += u'a';
    }
    return out;
}

QString RandomUpperString(int count)
{
    if (count <= 0)
        return QString();
    QString out(count, Qt::Uninitialized);
    // bounded(26) gives 0 to 25, i.e. the letters A to Z.
    for (int i = 0; i < count; ++i)
        out[i] = QChar(u'A' + QRandomGenerator::global()->bounded(26));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Separators

TFormatSettings& FormatSettings()
{
    // Built once from the system locale; the returned reference is mutable, so a change made
    // through it is seen by every number routine here.
    static TFormatSettings settings = [] {
        const QLocale loc = QLocale::system();
        TFormatSettings s;
        const QString dec = loc.decimalPoint();
        const QString grp = loc.groupSeparator();
        // Only the first character of each locale separator is kept; a locale with no grouping
        // separator leaves ThousandSeparator null, which switches grouping off in FormatThousands
        // and NormalizeNumberStr.
        s.DecimalSeparator = dec.isEmpty() ? QChar(u'.') : dec.front();
        s.ThousandSeparator = grp.isEmpty() ? QChar() : grp.front();
        // the list separator follows the decimal one, as on the platforms that keep one
        s.ListSeparator = s.DecimalSeparator == u',' ? QChar(u';') : QChar(u',');
        return s;
    }();
    return settings;
}

// ---------------------------------------------------------------------------------------------
// Variants

bool VarIsNull(const QVariant& value)
{
    // An invalid variant counts as null, just as a null one does.
    return !value.isValid() || value.isNull();
}

QString VarToStrSafe(const QVariant& value, const QString& defaultText)
{
    if (VarIsNull(value))
        return defaultText;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // A value that can't become text gives empty text, not defaultText.
    if (!value.canConvert<QString>())
        return QString();
    return value.toString();
}

int VarToIntDef(const QVariant& value, int defaultValue)
{
    const QString s = VarToStrSafe(value);
    bool ok = false;
    // Base 10 only, on the text form: "12.5" gives defaultValue, and so does a bool, whose text is
    // True or False.
    const int v = s.toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool VarToBoolDef(const QVariant& value, bool defaultValue)
{
    try {
        if (VarIsNull(value))
            return defaultValue;
        switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
        case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
        case QMetaType::Long: case QMetaType::ULong: case QMetaType::Char:
        case QMetaType::SChar: case QMetaType::UChar:
            return value.toLongLong() != 0;
        case QMetaType::Double: case QMetaType::Float:
            return value.toDouble() != 0.0;
        case QMetaType::QString: case QMetaType::QByteArray: {
            const QString s = TrimStr(value.toString());
            // The texts true and false, in any case, decide directly. Otherwise the text is read
            // as a number with '.' and then with the locale decimal separator, non-zero meaning
            // true; anything else gives defaultValue.
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return false;
            double d = 0;
            if (uUtils_detail::readNumber(s, u'.', QChar(), d) ||
                uUtils_detail::readNumber(s, FormatSettings().DecimalSeparator, QChar(), d))
                return d != 0.0;
            return defaultValue;
        }
        default:
            return defaultValue;
        }
    } catch (...) {
        // Any exception gives false, not defaultValue.
        return false;
    }
}

QVariant VarCoalesce(const QVariant& value, const QVariant& defaultValue)
{
    return VarIsNull(value) ? defaultValue : value;
}

bool VarEquals(const QVariant& a, const QVariant& b)
{
    try {
        const bool an = VarIsNull(a), bn = VarIsNull(b);
        // Two nulls are equal; a null and a value are not.
        if (an || bn)
            return an && bn;
        // QVariant's own comparison comes first; only when it fails do mixed text and number
        // values get the text comparison below.
        if (a == b)
            return true;
        // a text against a number compares as text, as the database hands both
        if (a.typeId() != b.typeId() && (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString))
            return VarToStrSafe(a) == VarToStrSafe(b);
        return false;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers

QString FormatThousands(quint64 value)
{
    // With ',' as separator, 1234567 has 7 digits and lead = 1, so separators go before indexes 1
    // and 4, giving "1,234,567". For 123456, lead is 0 and the i > 0 test keeps a separator off
    // the front, giving "123,456".
    const QString digits = QString::number(value);
    const QChar sep = FormatSettings().ThousandSeparator;
    if (sep.isNull() || digits.size() <= 3)
        return digits;
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return out;
}

QString NormalizeNumberStr(const QString& text, bool& droppedOther)
{
    QString s = uUtils_detail::keepNumberChars(text, droppedOther);
    const QChar sep = FormatSettings().ThousandSeparator;
    // Thousands separators are removed after filtering, so with ',' as grouping "1,5" becomes
    // "15".
    if (!sep.isNull())
        s.remove(sep);
    return s;
}

QString CleanNumberStr(const QString& text)
{
    bool dropped = false;
    return NormalizeNumberStr(text, dropped);
}

qint64 NumberStrToIntEx(const QString& text, bool& droppedOther)
{
    QString s = NormalizeNumberStr(text, droppedOther);
    // Commas left after NormalizeNumberStr count as decimal points; unreadable text gives 0.
    s.replace(u',', u'.');
    double d = 0;
    if (!uUtils_detail::readNumber(s, u'.', QChar(), d))
        return 0;
    // Floored, so "2.9" gives 2 and "-2.5" gives -3.
    d = std::floor(d);
    // Beyond about ±9.2e18 the value would not fit a qint64, so 0 is returned.
    if (d >= 9.2e18 || d <= -9.2e18)
        return 0;
    return static_cast<qint64>(d);
}

qint64 NumberStrToInt(const QString& text)
{
    bool dropped = false;
    return NumberStrToIntEx(text, dropped);
}

QString NumberStrToIntStr(const QString& text)
{
    return QString::number(NumberStrToInt(text));
}

double TryConvertToFloat(const QString& text, QChar decimalSeparator, QChar thousandSeparator)
{
    QString s = text;
    // Ordinary, no-break and narrow no-break spaces are removed before any try.
    s.removeIf([](QChar c) { return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F); });

    const TFormatSettings& loc = FormatSettings();
    struct Seps { QChar dec, thou; };
    // Tries in order: the caller's separators, then the locale's, then the other of ',' and '.' as
    // decimal, with the first ',' or '.' decimal (the caller's before the locale's) as grouping.
    std::vector<Seps> tries;
    tries.push_back({decimalSeparator, thousandSeparator});
    tries.push_back({loc.DecimalSeparator, loc.ThousandSeparator});
    // the other common decimal separator, the caller's one then grouping the thousands
    if (decimalSeparator == u',' || decimalSeparator == u'.')
        tries.push_back({decimalSeparator == u',' ? QChar(u'.') : QChar(u','), decimalSeparator});
    else if (loc.DecimalSeparator == u',' || loc.DecimalSeparator == u'.')
        tries.push_back({loc.DecimalSeparator == u',' ? QChar(u'.') : QChar(u','), loc.DecimalSeparator});

    bool dropped = false;
    const QString numberOnly = uUtils_detail::keepNumberChars(s, dropped);
    double value = 0;
    for (const Seps& t : tries) {
        // Each try first reads the text with no grouping, then the text cut to number characters
        // with grouping. With caller ',' and '.', "1.234,5" fails the plain read and gives 1234.5
        // on the grouped one.
        if (uUtils_detail::readNumber(s, t.dec, QChar(), value) ||
            uUtils_detail::readNumber(numberOnly, t.dec, t.thou, value))
            return value;
    }
    // No try succeeded: EConvertError names the text after space removal.
    throw EConvertError(uUtils_detail::sharedText("TryConvertToFloat", QStringLiteral("Cannot convert \"%s\" to float"), {s}));
}

void SaveFormatSettingsToList(QStringList& list)
{
    const TFormatSettings& f = FormatSettings();
    list.append(QStringLiteral("Current_DecimalSeparator=") + QString(f.DecimalSeparator));
    // A null thousands separator is saved as an empty value.
    list.append(QStringLiteral("Current_ThousandSeparator=") + (f.ThousandSeparator.isNull() ? QString() : QString(f.ThousandSeparator)));
    list.append(QStringLiteral("Current_ListSeparator=") + QString(f.ListSeparator));
}

QMap<QString, QString> StringListToMap(const QStringList& list)
{
    QMap<QString, QString> map;
    for (const QString& line : list) {
        // Split at the first '=', so a value may hold further '=' signs; lines without one, or
        // with a blank name or value, are skipped, and a repeated name keeps its last value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = TrimStr(line.left(eq));
        const QString value = TrimStr(line.mid(eq + 1));
        if (!name.isEmpty() && !value.isEmpty())
            map.insert(name, value);
    }
    return map;
}

// ---------------------------------------------------------------------------------------------
// Validation

bool IsInvalidEmail(const QString& text)
{
    if (IsEmptyStr(text))
        return true;
    for (QChar c : text)
        if (c == u' ' || c == u'?' || c == u'[' || c == u']' || c == u'(' || c == u')' || c == u':')
            return true;
    const qsizetype at = text.indexOf(u'@');
    if (at <= 0 || at == text.size() - 1)
        return true;
    if (text.indexOf(u'@', at + 1) >= 0)
        return true;
    const QString domain = text.mid(at + 1);
    if (domain.size() < 2)
        return true;
    const qsizetype dot = domain.indexOf(u'.');
    return dot <= 0 || dot == domain.size() - 1;
}

QString NormalizeFileName(const QString& text)
{
    QString s = text;
    try {
        // Every forbidden character becomes '_', then runs of '_' collapse: "a::b" gives "a__b"
        // and then "a_b"; underscores already in the text collapse too.
        for (QChar& c : s)
            if (uUtils_detail::isFileNameForbidden(c))
                c = u'_';
        s = ReplaceAllRepeated(s, QStringLiteral("__"), QStringLiteral("_"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("NormalizeFileName"));
    }
    return s;
}

bool ValidateFileName(const QString& text)
{
    try {
        qsizetype sep = -1;
        // Only the part after the last '/', '\' or ':' is checked; the folder part is not.
        for (QChar c : {QChar(u'/'), QChar(u'\\'), QChar(u':')})
            sep = std::max(sep, text.lastIndexOf(c));
        const QString name = text.mid(sep + 1);
        if (IsEmptyStr(name))
            return false;
        for (QChar c : name)
            if (uUtils_detail::isFileNameForbidden(c))
                return false;
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ValidateFileName"));
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Text algorithms

int GetStringSimilarity(const QString& a, const QString& b, int maxGram)
{
    // Percentage of n-grams of each text, for every length from 1 to maxGram, that occur anywhere
    // in the other, compared case-folded and counted in both directions. For "ab" and "abc" with
    // maxGram 1, both letters of "ab" occur in "abc" and two of the three letters of "abc" occur
    // in "ab", so 4 of 5 gives 80.
    if (maxGram <= 0 || a.isEmpty() || b.isEmpty())
        return 0;
    const QString fa = a.toCaseFolded(), fb = b.toCaseFolded();
    qint64 total = 0, matches = 0;
    for (int n = 1; n <= maxGram; ++n) {
        for (int dir = 0; dir < 2; ++dir) {
            const QString& from = dir == 0 ? fa : fb;
            const QStringView in(dir == 0 ? fb : fa);
            for (qsizetype p = 0; p + n <= from.size(); ++p) {
                ++total;
                if (in.indexOf(QStringView(from).mid(p, n)) >= 0)
                    ++matches;
            }
        }
    }
    return total == 0 ? 0 : static_cast<int>(matches * 100 / total);
}

QStringList GetWordPermutations(const QString& text, bool withSubsets)
{
    // Words are comma-separated; blank ones are dropped.
    QStringList words = text.split(u',');
    TrimListItems(words);
    QStringList out;
    if (words.isEmpty())
        return out;
    if (words.size() == 1)
        return words;
    QStringList work = words;
    uUtils_detail::permute(work, 0, out);
    // With subsets, every subset of 2 to n-1 words follows, larger subsets first, each in all its
    // orders. "a,b,c" gives the 6 orders of three words, then 2 orders each of {a,b}, {a,c} and
    // {b,c}, 12 in all; two words give only their 2 orders.
    if (withSubsets && words.size() > 2) {
        const int n = static_cast<int>(words.size());
        for (int k = n - 1; k >= 2; --k) {
            // combinations of k positions in lexicographic order
            std::vector<int> idx(k);
            for (int i = 0; i < k; ++i)
                idx[i] = i;
            for (;;) {
                QStringList subset;
                for (int i : idx)
                    subset.append(words[i]);
                uUtils_detail::permute(subset, 0, out);
                // Next combination: find the rightmost index that can still grow, raise it, and
                // set the ones after it to consecutive values; when none can grow, all
                // combinations have been visited.
                int i = k - 1;
                while (i >= 0 && idx[i] == n - k + i)
                    --i;
                if (i < 0)
                    break;
                ++idx[i];
                for (int j = i + 1; j < k; ++j)
                    idx[j] = idx[j - 1] + 1;
            }
        }
    }
    return out;
}

QString MakeSaltedPasswordHash(const QString& password, const QString& salt)
{
    // the store hashes the bytes the browser sent, which are UTF-8
    const QByteArray digest = QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Md5);
    // Stored as the hex MD5 digest, a colon and the salt.
    return QString::fromLatin1(digest.toHex()) + u':' + salt;
}

QString MakeSaltedPasswordHash(const QString& password)
{
    QString seed;
    for (int i = 0; i < 10; ++i)
        seed += QString::number(QRandomGenerator::global()->bounded(2147483647));
    const QByteArray digest = QCryptographicHash::hash(seed.toLatin1(), QCryptographicHash::Md5);
    // Salt: the first two hex characters of an MD5 over ten random numbers.
    return MakeSaltedPasswordHash(password, QString::fromLatin1(digest.toHex().left(2)));
}

// ---------------------------------------------------------------------------------------------
// Program data folder, version and the machine

QString GetProgramDataDir()
{
    // A per-product folder under the generic data location, created when absent; without that
    // location the program's folder is used.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return uUtils_detail::executableFolder();
    QString dir = base;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return uUtils_detail::ensureFolder(dir + Constants()->GetFullProductName());
}

QString GetLanguagesDirPath()
{
    const QString path = GetProgramDataDir() + QStringLiteral("Languages/");
    try {
        // A folder that can't be made is logged, and the path is returned anyway.
        if (!QDir(path).exists() && !QDir().mkpath(path))
            throw EInOutError(uUtils_detail::sharedText("cvCannotCreateDirectory", QStringLiteral("Cannot create directory \"%s\""), {path}));
    } catch (const std::exception& e) {
        WriteLogLine(ExceptionMessage(e), QStringLiteral("GetLanguagesDirPath"), QStringLiteral(".log"), -1);
    }
    return path;
}

QString GetDocumentsPath()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return uUtils_detail::executableFolder();
    return uUtils_detail::ensureFolder(docs);
}

QString GetTempDir()
{
    QString t = QDir::tempPath();
    // Adds '/' unless the path already ends in either slash.
    if (!t.endsWith(u'/') && !t.endsWith(u'\\'))
        t += u'/';
    return t;
}

namespace uUtils_detail {
QString loginName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may give -1 when no limit is known, hence the 16 KiB fallback buffer.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // The entry of the effective user; any failure gives empty text.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}
} // namespace uUtils_detail

QString GetWindowsUserName()
{
    return uUtils_detail::loginName().toLower();
}

QString GetWindowsUserNameEx()
{
    const QString user = uUtils_detail::loginName();
    if (user.isEmpty())
        return QString();
    QString host = QSysInfo::machineHostName();
    host = host.left(host.indexOf(u'.') < 0 ? host.size() : host.indexOf(u'.'));
    return host.isEmpty() ? user : host + u'\\' + user;
}

QString GetFileVersionStr(const QString& fileName, bool withBuild)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString file = fileName.isEmpty() ? self : fileName;
    // An empty name means the running program; a missing file gives a translated "File not found"
    // text rather than empty text.
    if (!fileName.isEmpty()) {
        const QFileInfo info(fileName);
        if (!info.exists())
            return uUtils_detail::sharedText("cvVersionFileNotFound", QStringLiteral("File not found: %s"), {fileName});
        // only the program itself carries our version
        if (info.canonicalFilePath() != self)
            return QString();
    }
    if (withBuild)
        return QStringLiteral("%1.%2.%3 (%4: %5)")
            .arg(BL_VERSION_MAJOR).arg(BL_VERSION_MINOR).arg(BL_VERSION_RELEASE)
            .arg(GetSharedStringConstant(QStringLiteral("cvBuild"), QStringLiteral("Build")))
            .arg(BL_VERSION_BUILD);
    return QStringLiteral("%1.%2.%3.%4").arg(BL_VERSION_MAJOR).arg(BL_VERSION_MINOR).arg(BL_VERSION_RELEASE).arg(BL_VERSION_BUILD);
}

bool IsWindowsVistaOrLater()
{
    return true;
}

QString GetOSVersionText()
{
    QByteArray content = uUtils_detail::readSmallFile(QStringLiteral("/etc/os-release"));
    if (content.isEmpty())
        content = uUtils_detail::readSmallFile(QStringLiteral("/usr/lib/os-release"));
    // PRETTY_NAME from os-release first, then the uname system name, then the word Linux.
    QString name = uUtils_detail::osReleaseValue(content, "PRETTY_NAME");
    utsname u{};
    const bool haveUname = uname(&u) == 0;
    if (name.isEmpty())
        name = haveUname ? QString::fromLocal8Bit(u.sysname) : QStringLiteral("Linux");
    const QString release = haveUname ? QString::fromLocal8Bit(u.release) : QString();
    // Bits come from whether the CPU architecture name contains 64, e.g. x86_64 or arm64.
    const QString bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("64")
                                                                                          : QStringLiteral("32");
    return uUtils_detail::sharedText("cvOSVersionText", QStringLiteral("%s (Kernel %s), %s-bit"), {name, release, bits});
}

double GetCPUFrequencyMHz()
{
    const QByteArray info = uUtils_detail::readSmallFile(QStringLiteral("/proc/cpuinfo"));
    for (const QByteArray& line : info.split('\n')) {
        if (!line.startsWith("cpu MHz"))
            continue;
        const qsizetype colon = line.indexOf(':');
        bool ok = false;
        const double mhz = colon < 0 ? 0 : line.mid(colon + 1).trimmed().toDouble(&ok);
        // The first positive cpu MHz line of /proc/cpuinfo wins.
        if (ok && mhz > 0)
            return mhz;
    }
#if defined(__x86_64__) || defined(__i386__)
    // measured: time-stamp counter ticks during a quarter of a second
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const unsigned long long c0 = __rdtsc();
    // Busy-waits the whole 250 ms, so this fallback blocks the calling thread.
    while (Clock::now() - t0 < std::chrono::milliseconds(250)) {
    }
    const unsigned long long c1 = __rdtsc();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // Ticks per second divided by a million gives MHz.
    return secs > 0 ? double(c1 - c0) / secs / 1e6 : 0.0;
#else
    const QByteArray khz = uUtils_detail::readSmallFile(
        QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed();
    bool ok = false;
    const double v = khz.toDouble(&ok);
    // cpuinfo_max_freq is in kHz; an unreadable value gives 0.
    return ok ? v / 1000.0 : 0.0;
#endif
}

void GetMemoryStatus(TMemoryStatus& status)
{
    // Reset first, so a failing sysinfo leaves all fields zero.
    status = TMemoryStatus();
    struct sysinfo si {};
    if (sysinfo(&si) != 0)
        return;
    const quint64 unit = si.mem_unit ? si.mem_unit : 1;
    status.TotalPhys = quint64(si.totalram) * unit;
    // Free plus buffer RAM is the first estimate, replaced by MemAvailable (in kB) when
    // /proc/meminfo has it.
    status.AvailPhys = (quint64(si.freeram) + quint64(si.bufferram)) * unit;
    // the kernel's own estimate of what can be had without swapping, when it gives one
    const QByteArray meminfo = uUtils_detail::readSmallFile(QStringLiteral("/proc/meminfo"));
    for (const QByteArray& line : meminfo.split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const quint64 kb = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
            if (ok)
                status.AvailPhys = kb * 1024;
            break;
        }
    }
    // Capped at the total, so MemoryLoad stays within 0 to 100: 8 GiB total with 2 GiB available
    // gives 75.
    status.AvailPhys = std::min(status.AvailPhys, status.TotalPhys);
    status.MemoryLoad = status.TotalPhys
        ? quint32((status.TotalPhys - status.AvailPhys) * 100 / status.TotalPhys) : 0;
    // The page-file fields add swap on top of physical memory.
    status.TotalPageFile = status.TotalPhys + quint64(si.totalswap) * unit;
    status.AvailPageFile = status.AvailPhys + quint64(si.freeswap) * unit;
    rlimit lim{};
    // Address-space ceiling: 2^47 bytes on 64-bit and 3 GiB on 32-bit, lowered to RLIMIT_AS when
    // one is set. The available part subtracts the process's VmSize (kB) and never goes below 0.
    quint64 total = sizeof(void*) == 8 ? (quint64(1) << 47) : (quint64(3) << 30);
    if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
        total = std::min<quint64>(total, lim.rlim_cur);
    status.TotalVirtual = total;
    quint64 used = 0;
    const QByteArray self = uUtils_detail::readSmallFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray& line : self.split('\n')) {
        if (line.startsWith("VmSize:")) {
            used = line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
            break;
        }
    }
    status.AvailVirtual = total > used ? total - used : 0;
}

QString GetMemoryStatusText()
{
    TMemoryStatus m;
    GetMemoryStatus(m);
    return uUtils_detail::sharedText(
        "cvMemoryStatusText",
        QStringLiteral("Memory Loaded: %s%%\nTotal phys: %s\nAvail phys: %s\nTotal pagefile: %s\n"
                       "Avail pagefile %s\nTotal virtual: %s\nAvail virtual: %s"),
        {QString::number(m.MemoryLoad), FormatThousands(m.TotalPhys), FormatThousands(m.AvailPhys),
         FormatThousands(m.TotalPageFile), FormatThousands(m.AvailPageFile),
         FormatThousands(m.TotalVirtual), FormatThousands(m.AvailVirtual)});
}

QString GetUptimeText()
{
    const QByteArray up = uUtils_detail::readSmallFile(QStringLiteral("/proc/uptime"));
    bool ok = false;
    // The first field of /proc/uptime is seconds since boot; sysinfo is the fallback, and 0 is
    // used when both fail.
    double secs = up.split(' ').value(0).toDouble(&ok);
    if (!ok) {
        struct sysinfo si {};
        secs = sysinfo(&si) == 0 ? double(si.uptime) : 0.0;
    }
    const qint64 whole = static_cast<qint64>(secs);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-whole);
    const QLocale loc = QLocale::system();
    // Whole seconds split into days and remainders: 90061 s gives 1 day, 1 hour, 1 minute, 1
    // second.
    return uUtils_detail::sharedText(
        "cvUptimeText",
        QStringLiteral("System started on %s, at %s It is been up for %d days, %d hours, %d minutes, %d seconds"),
        {loc.toString(started, QStringLiteral("dddd, MMMM d, yyyy")), loc.toString(started, QStringLiteral("hh:mm:ss AP")),
         QString::number(whole / 86400), QString::number(whole % 86400 / 3600),
         QString::number(whole % 3600 / 60), QString::number(whole % 60)});
}

QString GetLocalIPAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return QStringLiteral("127.0.0.1");
    QString found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // The first IPv4 interface that is up and not loopback wins; finding none, or a failing
        // getifaddrs, gives 127.0.0.1.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) {
            found = QString::fromLatin1(buf);
            break;
        }
    }
    // The list is freed whether or not an address was found.
    freeifaddrs(list);
    return found.isEmpty() ? QStringLiteral("127.0.0.1") : found;
}
