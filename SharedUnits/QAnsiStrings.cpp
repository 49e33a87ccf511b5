/*
 * Implements Base64 over 8-bit bytes and UTF-16 units with one templated codec, plus bytewise
 * reverse search and trimming. The encoder writes into a buffer sized exactly by
 * Base64EncodedLength and looks up two output characters per 12 input bits in a table built at
 * compile time. The decoder maps characters to 6-bit values through a second table and truncates
 * its buffer to the bytes produced. The public flavours differ in how text becomes bytes and
 * whether a short last group is decoded or rejected.
 */
#include "QAnsiStrings.h"

#include "uAnsiCodePage.h"
#include "uExceptions.h"
#include "uSharedConstants.h"

#include <QIODevice>

#include <cstring>

namespace QAnsiStrings_detail {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of every byte; characters outside the alphabet (and "=") count as 0
struct DecodeTable {
    unsigned char v[256] = {};
    constexpr DecodeTable()
    {
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
};
constexpr DecodeTable kDecode;

// two output characters for every 12 input bits: halves the table look-ups of the encoder
struct PairTable {
    // The 4096 entries cover every 12-bit value: entry i holds the characters for its high six
    // bits and its low six bits.
    char16_t p[4096][2] = {};
    constexpr PairTable()
    {
        for (int i = 0; i < 4096; ++i) {
            p[i][0] = static_cast<char16_t>(kAlphabet[i >> 6]);
            p[i][1] = static_cast<char16_t>(kAlphabet[i & 63]);
        }
    }
};
constexpr PairTable kPairs;

qsizetype Base64EncodedLength(qsizetype byteCount)
{
    // Rounds up to whole groups of four: 4 bytes give 8 characters, and 0 gives 0.
    return (byteCount + 2) / 3 * 4;
}

template <typename Ch>
void encodeTo(const unsigned char* in, qsizetype n, Ch* out)
{
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        const char16_t* hi = kPairs.p[v >> 12];
        const char16_t* lo = kPairs.p[v & 0xFFF];
        out[0] = static_cast<Ch>(hi[0]);
        out[1] = static_cast<Ch>(hi[1]);
        out[2] = static_cast<Ch>(lo[0]);
        out[3] = static_cast<Ch>(lo[1]);
        out += 4;
    }
    // With n = 5, one full group writes 4 characters and the remaining 2 bytes write 3 plus "=", 8
    // in all, as Base64EncodedLength(5) gives.
    const qsizetype rest = n - i;
    if (rest == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        out[0] = static_cast<Ch>(kAlphabet[(v >> 18) & 63]);
        out[1] = static_cast<Ch>(kAlphabet[(v >> 12) & 63]);
        out[2] = static_cast<Ch>('=');
        out[3] = static_cast<Ch>('=');
    } else if (rest == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        out[0] = static_cast<Ch>(kAlphabet[(v >> 18) & 63]);
        out[1] = static_cast<Ch>(kAlphabet[(v >> 12) & 63]);
        out[2] = static_cast<Ch>(kAlphabet[(v >> 6) & 63]);
        out[3] = static_cast<Ch>('=');
    }
}

void Base64EncodeTo(const unsigned char* in, qsizetype n, char16_t* out)
{
    encodeTo(in, n, out);
}

void Base64EncodeTo(const unsigned char* in, qsizetype n, char* out)
{
    encodeTo(in, n, out);
}

[[noreturn]] void throwBadLength()
{
    throw EConvertError(GetSharedStringConstant(
        QStringLiteral("cvBase64FormatError"),
        QStringLiteral("Формат строки не соответствует способу кодирования Base64.")));
}

template <typename Ch>
inline unsigned val(Ch c)
{
    // Converting to unsigned first keeps bytes of 128 and above from indexing below the table;
    // UTF-16 units of 256 and above decode as 0.
    const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
    return u < 256 ? kDecode.v[u] : 0u;
}

template <typename Ch>
QByteArray decodeChars(const Ch* in, qsizetype n, bool strict)
{
    if (n == 0)
        return QByteArray();
    if (strict && n % 4 != 0)
        throwBadLength();
    // An upper bound of 3 bytes per whole group plus at most 2 from a short tail; the array is
    // truncated to what was written.
    QByteArray out(n / 4 * 3 + 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned v = (val(in[i]) << 18) | (val(in[i + 1]) << 12) | (val(in[i + 2]) << 6) | val(in[i + 3]);
        o[0] = static_cast<unsigned char>(v >> 16);
        // Padding is judged by the raw characters: "=" in the last place keeps 2 bytes, and "=" in
        // the last two places keeps 1.
        if (in[i + 3] != Ch('=')) {
            o[1] = static_cast<unsigned char>(v >> 8);
            o[2] = static_cast<unsigned char>(v);
            o += 3;
        } else if (in[i + 2] != Ch('=')) {
            o[1] = static_cast<unsigned char>(v >> 8);
            o += 2;
        } else {
            o += 1;
        }
    }
    // a short last group (lenient decoding only): 2 characters give 1 byte, 3 give 2
    const qsizetype rest = n - i;
    // A single leftover character carries too few bits for a byte and is dropped; this tail is
    // reached only when strict is false.
    if (rest >= 2) {
        unsigned v = (val(in[i]) << 18) | (val(in[i + 1]) << 12);
        if (rest == 3 && in[i + 2] != Ch('='))
            v |= val(in[i + 2]) << 6;
        *o++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3 && in[i + 2] != Ch('='))
            *o++ = static_cast<unsigned char>(v >> 8);
    }
    out.truncate(o - reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray Base64DecodeChars(const char16_t* in, qsizetype n, bool strict)
{
    return decodeChars(in, n, strict);
}

QByteArray Base64DecodeChars(const char* in, qsizetype n, bool strict)
{
    return decodeChars(in, n, strict);
}

} // namespace QAnsiStrings_detail

QByteArray Base64EncodeA(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QByteArray();
    QByteArray out(QAnsiStrings_detail::Base64EncodedLength(bytes.size()), Qt::Uninitialized);
    QAnsiStrings_detail::Base64EncodeTo(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                        bytes.size(), out.data());
    return out;
}

QByteArray Base64EncodeA(const QString& text)
{
    return Base64EncodeA(UnicodeToAnsi(text));
}

QByteArray Base64EncodeA(const char* bytes)
{
    return Base64EncodeA(QByteArray(bytes));
}

QByteArray Base64DecodeA(const QByteArray& base64)
{
    return QAnsiStrings_detail::Base64DecodeChars(base64.constData(), base64.size(), true);
}

QByteArray Base64DecodeA(const QString& base64)
{
    // UTF-16 units are read as they are, without conversion to the code page.
    return QAnsiStrings_detail::Base64DecodeChars(reinterpret_cast<const char16_t*>(base64.utf16()),
                                                  base64.size(), true);
}

QByteArray Base64DecodeA(const char* base64)
{
    return Base64DecodeA(QByteArray(base64));
}

void Base64ToStream(const QString& base64, QIODevice& stream)
{
    const QByteArray bytes = Base64DecodeA(base64);
    if (!bytes.isEmpty())
        stream.write(bytes);
}

QString Base64EncodeStr(const QString& text, bool keepLineBreaks)
{
    const QByteArray bytes = UnicodeToAnsi(text);
    const qsizetype plain = QAnsiStrings_detail::Base64EncodedLength(bytes.size());
    // Without keepLineBreaks, or when the output fits one 76-character line, the text is encoded
    // in one piece with no breaks.
    if (!keepLineBreaks || plain <= 76) {
        QString out(plain, Qt::Uninitialized);
        QAnsiStrings_detail::Base64EncodeTo(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            bytes.size(), reinterpret_cast<char16_t*>(out.data()));
        return out;
    }
    // 57 input bytes make one line of 76 characters; CR LF after every full line
    const qsizetype lines = (plain - 1) / 76;
    QString out(plain + lines * 2, Qt::Uninitialized);
    auto* o = reinterpret_cast<char16_t*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qsizetype chunk = std::min<qsizetype>(57, bytes.size() - done);
        QAnsiStrings_detail::Base64EncodeTo(in + done, chunk, o);
        o += QAnsiStrings_detail::Base64EncodedLength(chunk);
        done += chunk;
        if (done < bytes.size()) {
            *o++ = u'\r';
            *o++ = u'\n';
        }
    }
    return out;
}

QString Base64DecodeStr(const QString& base64)
{
    QString compact;
    compact.reserve(base64.size());
    // Only CR and LF are removed; any other character goes on to the lenient decoder.
    for (QChar c : base64)
        if (c != u'\r' && c != u'\n')
            compact.append(c);
    return AnsiToUnicode(QAnsiStrings_detail::Base64DecodeChars(
        reinterpret_cast<const char16_t*>(compact.utf16()), compact.size(), false));
}

qsizetype RPosA(const QByteArray& sub, const QByteArray& text, qsizetype index)
{
    if (sub.isEmpty() || index <= 1)
        return 0;
    // the match must end at index - 1 at the latest: it starts at index - len(sub) or before
    const qsizetype lastStart = std::min(index - 1, text.size()) - sub.size();
    if (lastStart < 0)
        return 0;
    const qsizetype p = text.lastIndexOf(sub, lastStart);
    return p < 0 ? 0 : p + 1;
}

qsizetype RPosA(const QString& sub, const QString& text, qsizetype index)
{
    // Both texts go through the code page, so positions are counted in the converted bytes.
    return RPosA(UnicodeToAnsi(sub), UnicodeToAnsi(text), index);
}

bool IsNilOrEmptyA(const QByteArray& text)
{
    return text.isEmpty();
}

QByteArray LowerTrimA(const QByteArray& text)
{
    qsizetype b = 0, e = text.size();
    // Bytes up to 32 are trimmed from both ends, so an all-blank text becomes empty; bytes of 128
    // and above are left unchanged by the lower-casing.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    QByteArray out = text.mid(b, e - b);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}
