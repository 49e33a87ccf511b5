/*
 * Reads and writes the little-endian, length-prefixed layout declared in the header on any
 * QIODevice, and raises EReadError or EWriteError when a transfer comes up short. The string
 * readers get their length from ReadCheckedLength. On a seekable stream it compares that length
 * against the bytes left before anything is allocated, and ReadStreamBuffer's loop then fills the
 * buffer. TemplateMemoryStream serves reads directly from the caller's buffer at the device's
 * current position and answers every write with 0 bytes.
 */
#include "uUtilsStreams.h"

#include <QtEndian>

#include <cstring>

#include "uAnsiCodePage.h"
#include "uSharedConstants.h"

namespace uUtilsStreams_detail {

[[noreturn]] void throwReadError()
{
    throw EReadError(GetSharedStringConstant(QStringLiteral("SReadError"), QStringLiteral("Stream read error")));
}

} // namespace uUtilsStreams_detail

void ReadStreamBuffer(QIODevice& stream, void* buffer, qint64 count)
{
    if (count <= 0)
        return;
    char* p = static_cast<char*>(buffer);
    qint64 done = 0;
    // A single read may return fewer bytes than asked, so the loop repeats; a return of 0 or -1
    // raises instead of spinning forever.
    while (done < count) {
        const qint64 got = stream.read(p + done, count - done);
        if (got <= 0)
            uUtilsStreams_detail::throwReadError();
        done += got;
    }
}

void WriteStreamBuffer(QIODevice& stream, const void* buffer, qint64 count)
{
    if (count <= 0)
        return;
    if (stream.write(static_cast<const char*>(buffer), count) != count)
        throw EWriteError(GetSharedStringConstant(QStringLiteral("SWriteError"), QStringLiteral("Stream write error")));
}

qint32 ReadStreamLength(QIODevice& stream)
{
    uchar raw[4];
    ReadStreamBuffer(stream, raw, 4);
    // The bytes 01 00 00 00 give 1 on any host.
    return qFromLittleEndian<qint32>(raw);
}

void WriteStreamLength(QIODevice& stream, qint32 length)
{
    uchar raw[4];
    qToLittleEndian<qint32>(length, raw);
    WriteStreamBuffer(stream, raw, 4);
}

qint32 ReadCheckedLength(QIODevice& stream, int unitSize)
{
    const qint32 length = ReadStreamLength(stream);
    if (length < 0)
        uUtilsStreams_detail::throwReadError();
    // With unitSize 2, a length of 10 needs 20 bytes, so 12 bytes left raises. Sequential streams
    // have no known size, so only the negative check applies to them. The qint64 product keeps a
    // huge length from overflowing.
    if (!stream.isSequential() && qint64(length) * unitSize > stream.size() - stream.pos())
        uUtilsStreams_detail::throwReadError();
    return length;
}

void WriteAnsiStringToStream(QIODevice& stream, const QString& text)
{
    const QByteArray bytes = UnicodeToAnsi(text);
    WriteStreamLength(stream, qint32(bytes.size()));
    WriteStreamBuffer(stream, bytes.constData(), bytes.size());
}

QString ReadAnsiStringFromStream(QIODevice& stream)
{
    const qint32 length = ReadCheckedLength(stream, 1);
    if (length == 0)
        return QString();
    // Left uninitialized because ReadStreamBuffer fills every byte or throws.
    QByteArray bytes(length, Qt::Uninitialized);
    ReadStreamBuffer(stream, bytes.data(), length);
    return AnsiToUnicode(bytes);
}

void WriteUnicodeStringToStream(QIODevice& stream, const QString& text)
{
    WriteStreamLength(stream, qint32(text.size()));
    if (text.isEmpty())
        return;
    // On little-endian hosts the QString storage already matches the file layout; other hosts swap
    // into a temporary.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        WriteStreamBuffer(stream, text.utf16(), text.size() * 2);
    } else {
        QByteArray le(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(text.utf16(), text.size(), le.data());
        WriteStreamBuffer(stream, le.constData(), le.size());
    }
}

QString ReadUnicodeStringFromStream(QIODevice& stream)
{
    const qint32 length = ReadCheckedLength(stream, 2);
    if (length == 0)
        return QString();
    QString text(length, Qt::Uninitialized);
    ReadStreamBuffer(stream, text.data(), qint64(length) * 2);
    // Swaps the raw little-endian units in place within the string's own storage.
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        qFromLittleEndian<quint16>(text.utf16(), length, text.data());
    return text;
}

qint64 ReadLengthPrefixedBlock(QIODevice& stream, QByteArray& target)
{
    target.clear();
    const qint32 length = ReadStreamLength(stream);
    // Unlike ReadCheckedLength, a negative length here yields an empty block rather than an error.
    if (length <= 0)
        return 0;
    if (!stream.isSequential() && length > stream.size() - stream.pos())
        uUtilsStreams_detail::throwReadError();
    target.resize(length);
    ReadStreamBuffer(stream, target.data(), length);
    return length;
}

TemplateMemoryStream::TemplateMemoryStream(const void* buffer, qint64 size)
    : buffer_(static_cast<const char*>(buffer)), size_(buffer ? qMax<qint64>(size, 0) : 0)
{
    // open for writing too, so that a write is answered by writeData (0 bytes) rather than refused
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 TemplateMemoryStream::readData(char* data, qint64 maxSize)
{
    // When pos() is at or past the end, this returns 0, which QIODevice reports as end of data.
    const qint64 n = qMin(maxSize, size_ - pos());
    if (n <= 0)
        return 0;
    std::memcpy(data, buffer_ + pos(), size_t(n));
    return n;
}

qint64 TemplateMemoryStream::writeData(const char*, qint64)
{
    return 0;
}
