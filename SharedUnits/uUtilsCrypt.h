#pragma once
// Encryption of short strings (the stored passwords of the store configurations, the
// settings and the saved file sources).
//
// The stored form is a compatibility format and must stay readable by every later version:
// key = SHA-1 of the pass phrase in the 8-bit code page (all 160 bits key Blowfish); the
// initial vector is the Blowfish encryption of 8 zero bytes; the value's 8-bit bytes are
// enciphered in 8-bit cipher-feedback mode; the cipher bytes (as many as the value has) are
// stored as standard Base64 without line breaks. There is no integrity check: a wrong pass
// phrase gives meaningless text of the same length.
#include <QString>

// The pass phrase used when the caller gives an empty one (length 0; blanks are a pass phrase).
QString DefaultCryptPassPhrase();

QString EncryptStr(const QString& value, const QString& passPhrase = QString());
QString DecryptStr(const QString& stored, const QString& passPhrase = QString());
