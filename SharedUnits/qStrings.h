#pragma once
// UTF-16 text routines: replacement, counting, trimming and Base64 of UTF-16 text.
// Positions are counted from 1 where a routine speaks of positions; an empty text and a
// missing text are the same thing.
#include <QString>

// Every occurrence of oldText replaced by newText, case-sensitive, left to right without
// overlaps ("aaa", "aa" -> "b" gives "ba"). An empty oldText or no occurrence returns text.
// All hits are found first and the result is built in one allocation.
QString ReplaceAll(const QString& text, const QString& oldText, const QString& newText);
// As ReplaceAll; found tells whether oldText occurred at least once.
QString ReplaceAllEx(const QString& text, const QString& oldText, const QString& newText, bool& found);

// Number of occurrences of c in text.
qsizetype CountCharPos(const QString& text, QChar c);

// text without the characters with codes up to 32 (blank and control characters) at both ends.
QString TrimStr(const QString& text);
// Trimmed, then lower-cased / upper-cased (ASCII letters only, independent of the locale).
QString LowerTrim(const QString& text);
QString UpperTrim(const QString& text);
// true when the trimmed text is empty.
bool IsEmptyStr(const QString& text);
// true when the text has length 0 (no trimming).
bool IsNilOrEmpty(const QString& text);

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the text's UTF-16LE bytes.
QString Base64Encode(const QString& text);
// Base64 text back to UTF-16 text; an odd last byte is dropped. Raises EConvertError when the
// length is not a multiple of 4; characters outside the alphabet count as 0.
QString Base64Decode(const QString& base64);
