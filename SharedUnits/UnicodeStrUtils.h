#pragma once
// Text files with byte-order-mark detection: one detector, one chunk decoder and one writer
// for every text file the program reads or writes (CSV imports, SQL dumps, saved queries,
// templates, exports).
//
// Chunked readers (the CSV reader, the dump reader) call DecodeStreamText again and again;
// a chunk never ends inside a CR LF pair, a UTF-8 sequence or a UTF-16 surrogate pair: such
// trailing bytes are pushed back into the stream and start the next chunk. A read of the
// whole rest returns the text without its final line breaks.
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

// Encoding of a text file; stored as one byte and shared with the charset chooser and the
// CSV and dump readers.
enum TTextEncodingKind : quint8 {
    tekDetect = 0,    // a request only: the detector never returns it
    tekAnsi = 1,      // the program's 8-bit code page
    tekUTF16LE = 2,   // mark FF FE
    tekUTF16BE = 3,   // mark FE FF
    tekUTF8 = 4,      // mark EF BB BF, or none
    tekUTF7 = 5,      // signature "+/v"
};

// Bytes inspected by the UTF-8 heuristic of DetectStreamEncoding.
constexpr qint64 kEncodingDetectBytes = 16384;

// --- reading -------------------------------------------------------------------------------

// Opens the file read-only at position 0; failure raises EFOpenError.
std::unique_ptr<QFile> OpenFileStreamRead(const QString& fileName);
// Kind of the mark at the stream's position (tekUTF16LE, tekUTF16BE, tekUTF8, tekUTF7) with
// the mark consumed, or tekDetect with the position unchanged when there is none.
TTextEncodingKind DetectStreamMark(QIODevice& stream);
// The mark, or else the UTF-8 heuristic over the next 16384 bytes (not consumed); never
// returns tekDetect.
TTextEncodingKind DetectStreamEncoding(QIODevice& stream);
// Opens the file and detects its encoding; the stream stands after the mark.
std::unique_ptr<QFile> OpenTextFile(const QString& fileName, TTextEncodingKind& kind);
// Decodes at most `count` bytes (0: the rest) from the stream's position, pushing back
// trailing bytes that belong to the next chunk (see above).
QString DecodeStreamText(QIODevice& stream, TTextEncodingKind kind, qint64 count = 0);
// Reads `count` bytes (0: the rest), skips a leading mark of that encoding, decodes the rest.
QString ReadEncodedText(QIODevice& stream, TTextEncodingKind encoding, qint64 count = 0);
// Opens, detects and decodes the whole file with one DecodeStreamText call.
QString ReadTextFileDetect(const QString& fileName);
// ReadTextFileDetect with the busy cursor shown meanwhile; #0 characters become blanks.
QString LoadTextFromFile(const QString& fileName);
bool HasNulChar(const QString& text);
QString ReplaceNulChars(const QString& text);

// Decodes bytes of the given encoding (no mark handling but for UTF-7, whose signature
// belongs to its first character); tekDetect decodes as UTF-16 little-endian.
QString DecodeTextBytes(const char* data, qint64 size, TTextEncodingKind encoding);

// --- writing -------------------------------------------------------------------------------

// The mark written before a text of the encoding: FF FE, FE FF, EF BB BF, "+/v8-", or
// nothing for the 8-bit code page. tekDetect counts as UTF-16 little-endian.
QByteArray TextEncodingMark(TTextEncodingKind encoding);
// The text's bytes in the encoding, without a mark.
QByteArray EncodeTextBytes(const QString& text, TTextEncodingKind encoding);

// Creates or replaces the file with the mark of the encoding and the text. The file is
// replaced only once everything is written; failure raises EFCreateError or EWriteError.
void SaveTextToFile(const QString& fileName, const QString& text, TTextEncodingKind encoding = tekUTF16LE);
// Creates or replaces the file with the UTF-8 bytes of the text, no mark.
void SaveTextToFileUTF8(const QString& fileName, const QString& text);
// Create the file (EFCreateError on failure) and write the mark of the encoding.
std::unique_ptr<QFile> CreateFileStreamForEncoding(const QString& fileName, TTextEncodingKind encoding);
std::unique_ptr<QFile> CreateFileStreamUTF8(const QString& fileName, bool withMark);
std::unique_ptr<QFile> CreateFileStreamUTF16(const QString& fileName);
std::unique_ptr<QFile> CreateFileStreamANSI(const QString& fileName);
// Writes the text's bytes in the encoding; nothing for no stream or an empty text.
void WriteText(QIODevice* stream, const QString& text, TTextEncodingKind encoding);
// The UTF-8 bytes of the text, no mark.
void WriteTextUTF8(QIODevice* stream, const QString& text);
void WriteUTF8Text(QIODevice* stream, const QString& text);
