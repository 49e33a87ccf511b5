#pragma once
// Routines on 8-bit text (the program's code page, Windows-1252): Base64 of bytes, the shared
// Base64 codec of all three flavours, and reverse search.
#include <QByteArray>
#include <QString>

class QIODevice;

// Base64 of the bytes (RFC 4648 alphabet, "=" padding, no line breaks).
QByteArray Base64EncodeA(const QByteArray& bytes);
// Base64 of the text converted to the 8-bit code page.
QByteArray Base64EncodeA(const QString& text);
QByteArray Base64EncodeA(const char* bytes);
// Base64 back to bytes. Empty input gives empty output; a length that is not a multiple of 4
// raises EConvertError. Each group of 4 gives 3 bytes, 2 when it ends in "=", 1 when it ends
// in "=="; characters outside the alphabet count as 0.
QByteArray Base64DecodeA(const QByteArray& base64);
QByteArray Base64DecodeA(const QString& base64);
QByteArray Base64DecodeA(const char* base64);
// The decoded bytes of base64 (8-bit flavour) written into stream at its current position.
void Base64ToStream(const QString& base64, QIODevice& stream);

// Line-wrapped flavour: Base64 of the text's 8-bit bytes with CR LF after every 76 output
// characters; the line breaks are removed again unless keepLineBreaks is set.
QString Base64EncodeStr(const QString& text, bool keepLineBreaks = false);
// Line breaks skipped, the rest decoded (a short last group is decoded as far as it goes),
// the bytes read as 8-bit text.
QString Base64DecodeStr(const QString& base64);

// Position (from 1) of the last occurrence of sub that lies wholly within positions
// 1 .. index - 1 of text; 0 when there is none, when sub is empty or index <= 1.
// Both texts are taken as 8-bit text and searched bytewise.
qsizetype RPosA(const QByteArray& sub, const QByteArray& text, qsizetype index);
qsizetype RPosA(const QString& sub, const QString& text, qsizetype index);

// true when the 8-bit text has length 0.
bool IsNilOrEmptyA(const QByteArray& text);
// 8-bit twin of LowerTrim: trimmed (codes up to 32), ASCII letters lower-cased.
QByteArray LowerTrimA(const QByteArray& text);

namespace QAnsiStrings_detail {
// The codec under every flavour. encodedLength is exact; encode writes it into out.
qsizetype Base64EncodedLength(qsizetype byteCount);
void Base64EncodeTo(const unsigned char* in, qsizetype n, char16_t* out);
void Base64EncodeTo(const unsigned char* in, qsizetype n, char* out);
// Decodes whole groups of 4 (with the padding rule above); strict = raise on length % 4.
QByteArray Base64DecodeChars(const char16_t* in, qsizetype n, bool strict);
QByteArray Base64DecodeChars(const char* in, qsizetype n, bool strict);
} // namespace QAnsiStrings_detail
