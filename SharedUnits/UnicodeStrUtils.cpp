#include "UnicodeStrUtils.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "uAnsiCodePage.h"
#include "uExceptions.h"
#include "uSharedConstants.h"
#include "uUtilsStreams.h"

namespace UnicodeStrUtils_detail {

constexpr char kUtf7Signature[] = "+/v";

QString fileErrorText(const char* key, const char* defaultText, const QString& fileName, const QString& reason)
{
    return GetSharedStringConstantFmt(QString::fromLatin1(key), {fileName, reason}, QString::fromLatin1(defaultText));
}

qint64 bytesLeft(const QIODevice& stream)
{
    return qMax<qint64>(stream.size() - stream.pos(), 0);
}

// Reads up to `count` bytes; a device that delivers fewer (a file that shrank) gives what it had.
QByteArray readBytes(QIODevice& stream, qint64 count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        const qint64 got = stream.read(bytes.data() + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

void seekBack(QIODevice& stream, qint64 bytes)
{
    if (bytes > 0)
        stream.seek(stream.pos() - bytes);
}

// Converts between iconv encodings; an invalid input byte becomes U+FFFD (decoding into
// UTF-16LE) or is skipped (encoding), a sequence cut off at the end is dropped.
QByteArray iconvConvert(const QByteArray& input, const char* from, const char* to)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        throw EConvertError(QStringLiteral("iconv %1 -> %2: %3").arg(QString::fromLatin1(from), QString::fromLatin1(to),
                                                                      QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray out;
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    const bool toUtf16 = std::strcmp(to, "UTF-16LE") == 0;
    auto grow = [&]() {
        const qsizetype used = dst - out.data();
        out.resize(out.size() * 2);
        dst = out.data() + used;
        outLeft = size_t(out.size() - used);
    };
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            grow();
        } else if (errno == EILSEQ) {
            if (outLeft < 2)
                grow();
            if (toUtf16) {
                *dst++ = char(0xFD);
                *dst++ = char(0xFF);
                outLeft -= 2;
            }
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            break;   // EINVAL: an incomplete sequence at the end
        }
    }
    // close an open shift state (UTF-7 ends its base64 run here)
    for (;;) {
        if (iconv(cd, nullptr, nullptr, &dst, &outLeft) != size_t(-1) || errno != E2BIG)
            break;
        grow();
    }
    out.truncate(dst - out.data());
    iconv_close(cd);
    return out;
}

QString utf16LeToString(const char* data, qint64 bytes)
{
    const qsizetype n = qsizetype(bytes / 2);
    QString text(n, Qt::Uninitialized);
    qFromLittleEndian<quint16>(data, n, text.data());
    return text;
}

bool isLineBreak(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// Units of a chunk of 8-bit or UTF-16 text to hand out; the rest goes back to the stream.
// 0 means that the chunk must grow before anything can be handed out. `unitAt(i)` gives
// the i-th code unit.
template <class UnitAt>
qsizetype keepOfLineChunk(UnitAt unitAt, qsizetype n, bool atEnd, bool utf16)
{
    if (!atEnd && utf16 && QChar::isHighSurrogate(unitAt(n - 1)))
        return n - 1;
    qsizetype run = 0;
    while (run < n && isLineBreak(unitAt(n - 1 - run)))
        ++run;
    if (run < n)
        return n - run;
    // the chunk is made of line breaks only: it stays whole, but a CR whose LF may follow
    // goes to the next chunk
    if (!atEnd && unitAt(n - 1) == u'\r')
        return n - 1;
    return n;
}

// Bytes at the end of a UTF-8 chunk that begin a sequence the chunk does not complete.
qsizetype incompleteUtf8Tail(const uchar* b, qsizetype n)
{
    for (qsizetype i = 1; i <= qMin<qsizetype>(4, n); ++i) {
        const uchar c = b[n - i];
        if (c >= 0x80 && c <= 0xBF)
            continue;
        if (c < 0xC0)
            return 0;
        const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return i < need ? i : 0;
    }
    return 0;
}

qsizetype keepOfUtf8Chunk(const uchar* b, qsizetype n, bool atEnd)
{
    if (atEnd) {
        // the end of the stream: only the final line breaks are held back
        qsizetype run = 0;
        while (run < n && isLineBreak(b[n - 1 - run]))
            ++run;
        return run < n ? n - run : n;
    }
    qsizetype run = 0;
    while (run < n && (b[n - 1 - run] >= 0x80 || isLineBreak(b[n - 1 - run])))
        ++run;
    if (run < n)
        return n - run;
    // nothing but non-ASCII bytes and line breaks: hold back an unfinished sequence and a
    // final CR only
    qsizetype keep = n - incompleteUtf8Tail(b, n);
    if (keep > 0 && b[keep - 1] == '\r')
        --keep;
    return keep;
}

// Reads the chunk, then hands out the part that `keepOf` allows; a chunk that would hand out
// nothing grows unit by unit (a chunk of one CR, or the first bytes of one character).
template <class KeepOf>
QByteArray readChunk(QIODevice& stream, qint64 count, int unitSize, KeepOf keepOf, qint64& pushBack)
{
    QByteArray bytes = readBytes(stream, count);
    for (;;) {
        const bool atEnd = bytesLeft(stream) == 0;
        const qsizetype units = bytes.size() / unitSize;
        if (units == 0)
            return bytes;
        const qsizetype keep = keepOf(bytes.constData(), units, atEnd);
        if (keep > 0 || atEnd) {
            pushBack = (units - keep) * unitSize;
            bytes.truncate(keep * unitSize);
            return bytes;
        }
        const QByteArray more = readBytes(stream, unitSize);
        if (more.size() < unitSize) {
            pushBack = 0;
            return bytes;
        }
        bytes += more;
    }
}

bool startsWith(const QByteArray& bytes, const QByteArray& mark)
{
    return !mark.isEmpty() && bytes.startsWith(mark);
}

} // namespace UnicodeStrUtils_detail

// --- reading -------------------------------------------------------------------------------

std::unique_ptr<QFile> OpenFileStreamRead(const QString& fileName)
{
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw EFOpenError(UnicodeStrUtils_detail::fileErrorText("SFOpenErrorEx", "Cannot open file \"%s\". %s",
                                                                QFileInfo(fileName).absoluteFilePath(), file->errorString()));
    return file;
}

TTextEncodingKind DetectStreamMark(QIODevice& stream)
{
    using namespace UnicodeStrUtils_detail;
    const qint64 start = stream.pos();
    const qint64 left = bytesLeft(stream);
    if (left >= 2) {
        const QByteArray two = readBytes(stream, 2);
        if (two == QByteArrayLiteral("\xFF\xFE"))
            return tekUTF16LE;
        if (two == QByteArrayLiteral("\xFE\xFF"))
            return tekUTF16BE;
        stream.seek(start);
    }
    if (left >= 3) {
        const QByteArray three = readBytes(stream, 3);
        if (three == QByteArrayLiteral("\xEF\xBB\xBF"))
            return tekUTF8;
        if (three == QByteArray(kUtf7Signature))
            return tekUTF7;
        stream.seek(start);
    }
    return tekDetect;
}

namespace UnicodeStrUtils_detail {

// The first byte of 128 or more decides: a well-formed UTF-8 sequence (continuation run of
// exactly the required length) means UTF-8, anything else the 8-bit code page. Sequences
// start within the first `limit` bytes; `b` may hold a few bytes more so that a sequence
// that straddles the limit is judged whole.
TTextEncodingKind judgeFirstNonAscii(const uchar* b, qsizetype n, qsizetype limit)
{
    qsizetype i = 0;
    while (i < limit && b[i] < 0x80)
        ++i;
    if (i >= limit)
        return tekAnsi;
    const uchar lead = b[i];
    int need;
    uchar lo = 0x80, hi = 0xBF;   // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        need = 1;
    else if (lead == 0xE0)
        need = 2, lo = 0xA0;
    else if (lead == 0xED)
        need = 2, hi = 0x9F;
    else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        need = 2;
    else if (lead == 0xF0)
        need = 3, lo = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
        need = 3;
    else if (lead == 0xF4)
        need = 3, hi = 0x8F;
    else
        return tekAnsi;   // a lone continuation byte, C0, C1, F5-FF
    if (i + need >= n)
        return tekAnsi;   // cut off by the end of the inspected bytes (and of the stream)
    if (b[i + 1] < lo || b[i + 1] > hi)
        return tekAnsi;
    for (int k = 2; k <= need; ++k)
        if (b[i + k] < 0x80 || b[i + k] > 0xBF)
            return tekAnsi;
    // the run of continuation bytes must end here
    if (b[i + need + 1] >= 0x80 && b[i + need + 1] <= 0xBF)
        return tekAnsi;
    return tekUTF8;
}

} // namespace UnicodeStrUtils_detail

TTextEncodingKind DetectStreamEncoding(QIODevice& stream)
{
    using namespace UnicodeStrUtils_detail;
    const TTextEncodingKind mark = DetectStreamMark(stream);
    if (mark != tekDetect)
        return mark;
    const qint64 start = stream.pos();
    const qint64 limit = qMin(bytesLeft(stream), kEncodingDetectBytes);
    if (limit <= 0)
        return tekAnsi;
    // 4 bytes more: the sequence begun last and the byte after it, when the stream has them
    QByteArray window = readBytes(stream, qMin(bytesLeft(stream), limit + 4));
    stream.seek(start);
    const qsizetype n = window.size();
    window.append(char(0));   // a terminator that is no continuation byte
    return judgeFirstNonAscii(reinterpret_cast<const uchar*>(window.constData()), n, qMin<qsizetype>(limit, n));
}

std::unique_ptr<QFile> OpenTextFile(const QString& fileName, TTextEncodingKind& kind)
{
    auto file = OpenFileStreamRead(fileName);
    kind = DetectStreamEncoding(*file);
    return file;
}

QString DecodeTextBytes(const char* data, qint64 size, TTextEncodingKind encoding)
{
    using namespace UnicodeStrUtils_detail;
    if (size <= 0)
        return QString();
    switch (encoding) {
    case tekAnsi:
        return AnsiToUnicode(data, qsizetype(size));
    case tekUTF8:
        return QString::fromUtf8(data, qsizetype(size));
    case tekUTF16BE: {
        const qsizetype n = qsizetype(size / 2);
        QString text(n, Qt::Uninitialized);
        qFromBigEndian<quint16>(data, n, text.data());
        return text;
    }
    case tekUTF7: {
        const QByteArray utf16 = iconvConvert(QByteArray::fromRawData(data, qsizetype(size)), "UTF-7", "UTF-16LE");
        QString text = utf16LeToString(utf16.constData(), utf16.size());
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    case tekDetect:
    case tekUTF16LE:
    default:
        return utf16LeToString(data, size);
    }
}

QString ReadEncodedText(QIODevice& stream, TTextEncodingKind encoding, qint64 count)
{
    using namespace UnicodeStrUtils_detail;
    const qint64 left = bytesLeft(stream);
    const QByteArray bytes = readBytes(stream, (count <= 0 || count > left) ? left : count);
    qsizetype skip = 0;
    if (encoding != tekUTF7 && startsWith(bytes, TextEncodingMark(encoding)))
        skip = TextEncodingMark(encoding).size();
    return DecodeTextBytes(bytes.constData() + skip, bytes.size() - skip, encoding);
}

QString DecodeStreamText(QIODevice& stream, TTextEncodingKind kind, qint64 count)
{
    using namespace UnicodeStrUtils_detail;
    const qint64 start = stream.pos();
    const qint64 left = bytesLeft(stream);
    qint64 toRead = (count <= 0 || count > left) ? left : count;
    if (toRead <= 0)
        return QString();
    qint64 pushBack = 0;
    QByteArray bytes;
    switch (kind) {
    case tekUTF16LE:
    case tekUTF16BE: {
        if (toRead % 2 != 0) {
            if (toRead == left)
                --toRead;   // a lone last byte of the file holds no character
            else
                toRead = toRead > 1 ? toRead - 1 : 2;
        }
        if (toRead < 2) {
            readBytes(stream, left);
            return QString();
        }
        const bool be = kind == tekUTF16BE;
        bytes = readChunk(stream, toRead, 2,
            [be](const char* d, qsizetype n, bool atEnd) {
                const uchar* b = reinterpret_cast<const uchar*>(d);
                return keepOfLineChunk(
                    [b, be](qsizetype i) {
                        return be ? char16_t((b[2 * i] << 8) | b[2 * i + 1]) : char16_t(b[2 * i] | (b[2 * i + 1] << 8));
                    },
                    n, atEnd, true);
            },
            pushBack);
        seekBack(stream, pushBack);
        return DecodeTextBytes(bytes.constData(), bytes.size(), kind);
    }
    case tekUTF8: {
        bytes = readChunk(stream, toRead, 1,
            [](const char* d, qsizetype n, bool atEnd) {
                return keepOfUtf8Chunk(reinterpret_cast<const uchar*>(d), n, atEnd);
            },
            pushBack);
        seekBack(stream, pushBack);
        QString text = DecodeTextBytes(bytes.constData(), bytes.size(), tekUTF8);
        if (start <= 3 && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    case tekUTF7: {
        // the signature read by the detector belongs to the first character: decode it along
        if (start == 3) {
            stream.seek(0);
            if (readBytes(stream, 3) == QByteArray(kUtf7Signature)) {
                stream.seek(0);
                return ReadEncodedText(stream, tekUTF7, count <= 0 ? 0 : toRead + 3);
            }
            stream.seek(start);
        }
        return ReadEncodedText(stream, tekUTF7, toRead);
    }
    default:
        bytes = readChunk(stream, toRead, 1,
            [](const char* d, qsizetype n, bool atEnd) {
                const uchar* b = reinterpret_cast<const uchar*>(d);
                return keepOfLineChunk([b](qsizetype i) { return char16_t(b[i]); }, n, atEnd, false);
            },
            pushBack);
        seekBack(stream, pushBack);
        return DecodeTextBytes(bytes.constData(), bytes.size(), tekAnsi);
    }
}

QString ReadTextFileDetect(const QString& fileName)
{
    TTextEncodingKind kind = tekAnsi;
    auto file = OpenTextFile(fileName, kind);
    return DecodeStreamText(*file, kind, 0);
}

namespace UnicodeStrUtils_detail {

// The busy cursor for the life of the object, when a GUI runs on this thread.
class BusyCursor {
public:
    BusyCursor()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        shown_ = app && QThread::currentThread() == app->thread();
        if (shown_)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (shown_)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_ = false;
};

} // namespace UnicodeStrUtils_detail

QString LoadTextFromFile(const QString& fileName)
{
    UnicodeStrUtils_detail::BusyCursor busy;
    const QString text = ReadTextFileDetect(fileName);
    return HasNulChar(text) ? ReplaceNulChars(text) : text;
}

bool HasNulChar(const QString& text)
{
    return text.contains(QChar(0));
}

QString ReplaceNulChars(const QString& text)
{
    QString out = text;
    out.replace(QChar(0), QChar(u' '));
    return out;
}

// --- writing -------------------------------------------------------------------------------

QByteArray TextEncodingMark(TTextEncodingKind encoding)
{
    switch (encoding) {
    case tekAnsi:
        return QByteArray();
    case tekUTF16BE:
        return QByteArrayLiteral("\xFE\xFF");
    case tekUTF8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case tekUTF7:
        return QByteArrayLiteral("+/v8-");
    default:
        return QByteArrayLiteral("\xFF\xFE");
    }
}

QByteArray EncodeTextBytes(const QString& text, TTextEncodingKind encoding)
{
    using namespace UnicodeStrUtils_detail;
    switch (encoding) {
    case tekAnsi:
        return UnicodeToAnsi(text);
    case tekUTF8:
        return text.toUtf8();
    case tekUTF16BE: {
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        qToBigEndian<quint16>(text.utf16(), text.size(), out.data());
        return out;
    }
    case tekUTF7: {
        QByteArray le(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(text.utf16(), text.size(), le.data());
        return iconvConvert(le, "UTF-16LE", "UTF-7");
    }
    default: {
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(text.utf16(), text.size(), out.data());
        return out;
    }
    }
}

namespace UnicodeStrUtils_detail {

void saveBytes(const QString& fileName, const QByteArray& mark, const QByteArray& body)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(fileErrorText("SFCreateErrorEx", "Cannot create file \"%s\". %s",
                                          QFileInfo(fileName).absoluteFilePath(), file.errorString()));
    WriteStreamBuffer(file, mark.constData(), mark.size());
    WriteStreamBuffer(file, body.constData(), body.size());
    if (!file.commit())
        throw EWriteError(fileErrorText("SFCreateErrorEx", "Cannot create file \"%s\". %s",
                                        QFileInfo(fileName).absoluteFilePath(), file.errorString()));
}

} // namespace UnicodeStrUtils_detail

void SaveTextToFile(const QString& fileName, const QString& text, TTextEncodingKind encoding)
{
    UnicodeStrUtils_detail::saveBytes(fileName, TextEncodingMark(encoding), EncodeTextBytes(text, encoding));
}

void SaveTextToFileUTF8(const QString& fileName, const QString& text)
{
    UnicodeStrUtils_detail::saveBytes(fileName, QByteArray(), text.toUtf8());
}

std::unique_ptr<QFile> CreateFileStreamForEncoding(const QString& fileName, TTextEncodingKind encoding)
{
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(UnicodeStrUtils_detail::fileErrorText("SFCreateErrorEx", "Cannot create file \"%s\". %s",
                                                                  QFileInfo(fileName).absoluteFilePath(), file->errorString()));
    const QByteArray mark = TextEncodingMark(encoding);
    WriteStreamBuffer(*file, mark.constData(), mark.size());
    return file;
}

std::unique_ptr<QFile> CreateFileStreamUTF8(const QString& fileName, bool withMark)
{
    return CreateFileStreamForEncoding(fileName, withMark ? tekUTF8 : tekAnsi);
}

std::unique_ptr<QFile> CreateFileStreamUTF16(const QString& fileName)
{
    return CreateFileStreamForEncoding(fileName, tekUTF16LE);
}

std::unique_ptr<QFile> CreateFileStreamANSI(const QString& fileName)
{
    return CreateFileStreamForEncoding(fileName, tekAnsi);
}

void WriteText(QIODevice* stream, const QString& text, TTextEncodingKind encoding)
{
    if (!stream || text.isEmpty())
        return;
    const QByteArray bytes = EncodeTextBytes(text, encoding);
    WriteStreamBuffer(*stream, bytes.constData(), bytes.size());
}

void WriteTextUTF8(QIODevice* stream, const QString& text)
{
    WriteText(stream, text, tekUTF8);
}

void WriteUTF8Text(QIODevice* stream, const QString& text)
{
    WriteText(stream, text, tekUTF8);
}
