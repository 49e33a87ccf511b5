#pragma once
// Stream helpers shared by the text files, the named string lists and the legacy
// configuration reader: the length-prefixed string layout, a read-only stream over a
// buffer that belongs to someone else, and the stream errors.
//
// A stream is any QIODevice opened for reading or writing; positions and sizes are 64-bit.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "uExceptions.h"

BL_DECLARE_EXCEPTION(EStreamError, Exception)
BL_DECLARE_EXCEPTION(EReadError, EStreamError)
BL_DECLARE_EXCEPTION(EWriteError, EStreamError)

// Reads exactly `count` bytes into `buffer`; a short read raises EReadError.
void ReadStreamBuffer(QIODevice& stream, void* buffer, qint64 count);
// Writes all `count` bytes; a short write raises EWriteError.
void WriteStreamBuffer(QIODevice& stream, const void* buffer, qint64 count);
// Reads a 4-byte little-endian signed length.
qint32 ReadStreamLength(QIODevice& stream);
void WriteStreamLength(QIODevice& stream, qint32 length);
// Reads a length as stored before `unitSize`-byte units and checks it against what the
// stream still holds: a negative length, or one beyond the end of the stream, raises
// EReadError instead of allocating whatever a damaged file claims.
qint32 ReadCheckedLength(QIODevice& stream, int unitSize);

// Length-prefixed strings: a 4-byte little-endian length, then the text.
// 8-bit flavour: length in bytes, text in the program's 8-bit code page.
void WriteAnsiStringToStream(QIODevice& stream, const QString& text);
QString ReadAnsiStringFromStream(QIODevice& stream);
// UTF-16 flavour: length in characters, text as UTF-16 little-endian code units.
void WriteUnicodeStringToStream(QIODevice& stream, const QString& text);
QString ReadUnicodeStringFromStream(QIODevice& stream);
// A 4-byte length followed by that many bytes; `target` is emptied first and receives the
// bytes (a length of 0 or less copies nothing). Returns the bytes copied.
qint64 ReadLengthPrefixedBlock(QIODevice& stream, QByteArray& target);

// A read-only stream over a caller's buffer; the buffer must outlive the stream and is
// never freed by it. Writing is refused: a write reports 0 bytes written.
class TemplateMemoryStream : public QIODevice {
public:
    TemplateMemoryStream(const void* buffer, qint64 size);
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    const char* buffer_;
    qint64 size_;
};
