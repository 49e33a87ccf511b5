/*
 * Converts between UTF-16 and Windows-1252 using one 32-entry table for bytes 0x80..0x9F; every
 * other byte equals its code point. Encoding writes at most one byte per UTF-16 unit, so the
 * output is never longer than the input.
 */
#include "uAnsiCodePage.h"

namespace {

// 0x80..0x9F of Windows-1252; the other bytes equal their Latin-1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points below 0x80 and 0xA0..0xFF pass through. Anything else is searched for among the 32
// table entries, so U+20AC gives 0x80; a character that is not found gives '?'.
char ansiByteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

QByteArray UnicodeToAnsi(const QString& text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype j = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        // A high surrogate followed by a low one consumes both units and yields a single '?'. A
        // lone high surrogate is also overwritten with '?', and a lone low surrogate gets '?' from
        // ansiByteOf.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
            ++i;   // one character outside the code page: one '?'
        d[j++] = (c < 0x80) ? static_cast<char>(c) : ansiByteOf(c);
        if (QChar::isHighSurrogate(c))
            d[j - 1] = '?';
    }
    // Pairs wrote one byte for two units, so the buffer is cut to the bytes actually written.
    out.truncate(j);
    return out;
}

QString AnsiToUnicode(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        // Only 0x80..0x9F go through the table: 0x80 gives U+20AC, while 0xE9 stays U+00E9.
        d[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return out;
}

QString AnsiToUnicode(const QByteArray& bytes)
{
    return AnsiToUnicode(bytes.constData(), bytes.size());
}
