#pragma once
// The program's 8-bit code page is Windows-1252 on every platform: the log, the INI texts
// and the stored configuration list are written in it. These two routines are the only
// conversion between it and the UTF-16 text of the program.
#include <QByteArray>
#include <QString>

// UTF-16 to Windows-1252; a character the code page lacks becomes '?'.
QByteArray UnicodeToAnsi(const QString& text);
// Windows-1252 to UTF-16; the five bytes the code page leaves undefined map to U+0081 etc.
QString AnsiToUnicode(const QByteArray& bytes);
QString AnsiToUnicode(const char* bytes, qsizetype length);
