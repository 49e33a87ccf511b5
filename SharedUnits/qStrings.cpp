/*
 * String helpers over QString: replacing every occurrence of a text, trimming, ASCII-only case
 * changes, blank tests, and Base64 of the UTF-16 code units. ReplaceAllEx first collects all match
 * positions through findAll, then sizes the result exactly and fills one uninitialised buffer with
 * the segments and replacements. Trimming and blank tests treat every code unit up to 32 as blank.
 * Base64 always works on little-endian UTF-16 bytes, whatever the host byte order, using the
 * encoding helpers of QAnsiStrings.
 */
#include "qStrings.h"

#include "QAnsiStrings.h"

#include <QStringMatcher>
#include <QStringView>
#include <QSysInfo>
#include <QVarLengthArray>

#include <cstring>

namespace qStrings_detail {

using Hits = QVarLengthArray<qsizetype, 256>;

// every non-overlapping occurrence of oldText, left to right
void findAll(const QString& text, const QString& oldText, Hits& hits)
{
    const qsizetype oldLen = oldText.size();
    const QStringView view(text);
    // For a single character, stepping one past each hit gives the same non-overlapping positions
    // as stepping by the match length.
    if (oldLen == 1) {
        const QChar c = oldText.front();
        for (qsizetype p = view.indexOf(c); p >= 0; p = view.indexOf(c, p + 1))
            hits.append(p);
        return;
    }
    const QStringMatcher matcher(oldText, Qt::CaseSensitive);
    // The search resumes after the end of each match, so matches never overlap: "aa" in "aaaa" is
    // found at 0 and 2.
    for (qsizetype p = matcher.indexIn(view); p >= 0; p = matcher.indexIn(view, p + oldLen))
        hits.append(p);
}

inline bool isTrimmed(QChar c)
{
    // Covers the space and every control code below it, including NUL, tab, CR and LF.
    return c.unicode() <= 32;
}

QString asciiCase(QString s, bool upper)
{
    // s is taken by value; data() detaches it before the in-place writes.
    char16_t* d = reinterpret_cast<char16_t*>(s.data());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        // Only A–Z and a–z change, by 32: 'a' (97) becomes 'A' (65); other letters are left as
        // they are.
        if (upper ? (c >= u'a' && c <= u'z') : (c >= u'A' && c <= u'Z'))
            d[i] = upper ? char16_t(c - 32) : char16_t(c + 32);
    }
    return s;
}

} // namespace qStrings_detail

QString ReplaceAllEx(const QString& text, const QString& oldText, const QString& newText, bool& found)
{
    found = false;
    const qsizetype oldLen = oldText.size();
    // An empty search text or a text shorter than it returns the text unchanged with found false.
    if (oldLen == 0 || text.size() < oldLen)
        return text;
    qStrings_detail::Hits hits;
    qStrings_detail::findAll(text, oldText, hits);
    if (hits.isEmpty())
        return text;
    found = true;
    const qsizetype newLen = newText.size();
    // Example: "a-b-c" with "-" replaced by "--" gives 5 + 2 × (2 − 1) = 7 characters.
    const qsizetype resultLen = text.size() + hits.size() * (newLen - oldLen);
    // Everything replaced by nothing, such as "xx" with "x" replaced by "", gives an empty string.
    if (resultLen == 0)
        return QString();
    QString result(resultLen, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* rep = reinterpret_cast<const char16_t*>(newText.constData());
    qsizetype from = 0;
    for (qsizetype hit : hits) {
        const qsizetype seg = hit - from;
        // seg is zero when two matches are adjacent or a match starts the text.
        std::memcpy(out, src + from, size_t(seg) * sizeof(char16_t));
        out += seg;
        if (newLen == 1) {
            *out++ = rep[0];
        } else if (newLen > 0) {
            std::memcpy(out, rep, size_t(newLen) * sizeof(char16_t));
            out += newLen;
        }
        from = hit + oldLen;
    }
    // Copies the tail after the last match; it is empty when the text ends with a match.
    std::memcpy(out, src + from, size_t(text.size() - from) * sizeof(char16_t));
    return result;
}

QString ReplaceAll(const QString& text, const QString& oldText, const QString& newText)
{
    bool found = false;
    return ReplaceAllEx(text, oldText, newText, found);
}

qsizetype CountCharPos(const QString& text, QChar c)
{
    return QStringView(text).count(c);
}

QString TrimStr(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && qStrings_detail::isTrimmed(text[b]))
        ++b;
    while (e > b && qStrings_detail::isTrimmed(text[e - 1]))
        --e;
    // When nothing is trimmed the original string is returned as it is.
    if (b == 0 && e == text.size())
        return text;
    return text.mid(b, e - b);
}

QString LowerTrim(const QString& text)
{
    return qStrings_detail::asciiCase(TrimStr(text), false);
}

QString UpperTrim(const QString& text)
{
    return qStrings_detail::asciiCase(TrimStr(text), true);
}

bool IsEmptyStr(const QString& text)
{
    // An empty text counts as blank.
    for (QChar c : text)
        if (!qStrings_detail::isTrimmed(c))
            return false;
    return true;
}

bool IsNilOrEmpty(const QString& text)
{
    // Only length zero counts: "  " is not empty here, though IsEmptyStr calls it blank.
    return text.isEmpty();
}

QString Base64Encode(const QString& text)
{
    if (text.isEmpty())
        return QString();
    // Two bytes per UTF-16 code unit.
    const qsizetype byteCount = text.size() * 2;
    QString out(QAnsiStrings_detail::Base64EncodedLength(byteCount), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    // On a little-endian host the string's storage already has the required byte order, so it is
    // encoded directly.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        QAnsiStrings_detail::Base64EncodeTo(reinterpret_cast<const unsigned char*>(text.utf16()), byteCount, o);
    } else {
        QByteArray le(byteCount, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Low byte first, so the encoded bytes are the same on every host.
            le[2 * i] = char(text[i].unicode() & 0xFF);
            le[2 * i + 1] = char(text[i].unicode() >> 8);
        }
        QAnsiStrings_detail::Base64EncodeTo(reinterpret_cast<const unsigned char*>(le.constData()), byteCount, o);
    }
    return out;
}

QString Base64Decode(const QString& base64)
{
    const QByteArray bytes = QAnsiStrings_detail::Base64DecodeChars(
        reinterpret_cast<const char16_t*>(base64.utf16()), base64.size(), true);
    const qsizetype units = bytes.size() / 2; // an odd last byte is dropped
    QString out(units, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < units; ++i)
        o[i] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
    return out;
}
