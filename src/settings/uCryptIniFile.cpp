/*
 * Implements the enciphered ini file. The whole byte content passes through Crypt on both reading
 * and writing, and is converted between bytes and the in-memory text of the TMemIni base through
 * the 8-bit code page. The constructor deciphers and loads an existing file. UpdateFile and the
 * destructor encipher the current text and replace the file through QSaveFile. The typed readers
 * and writers map integers and booleans onto string values.
 */
#include "uCryptIniFile.h"

#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uExceptions.h"

#include <QFile>
#include <QSaveFile>

#include <nettle/arcfour.h>
#include <nettle/sha1.h>

namespace uCryptIniFile_detail {
// the pass phrase of every enciphered ini file of the program
const char passPhrase[] = "{6B1E2F40-93C7-4D25-A8E1-3F0B7C52D914}";
} // namespace uCryptIniFile_detail

// Derives a 20-byte key from the SHA-1 digest on every call and runs RC4 from a fresh key stream,
// so one function both enciphers and deciphers. The minus one keeps the terminating NUL out of the
// digest.
QByteArray TCryptIniFile::Crypt(const QByteArray& bytes)
{
    uint8_t key[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, sizeof(uCryptIniFile_detail::passPhrase) - 1,
                reinterpret_cast<const uint8_t*>(uCryptIniFile_detail::passPhrase));
    sha1_digest(&sha, SHA1_DIGEST_SIZE, key);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, SHA1_DIGEST_SIZE, key);
    QByteArray out(bytes.size(), Qt::Uninitialized);
    arcfour_crypt(&rc4, size_t(bytes.size()), reinterpret_cast<uint8_t*>(out.data()),
                  reinterpret_cast<const uint8_t*>(bytes.constData()));
    return out;
}

TCryptIniFile::TCryptIniFile(const QString& fileName) : fileName_(fileName)
{
    // An empty name or a missing file leaves the ini empty; the file is created by the first
    // write.
    if (fileName.isEmpty() || !QFile::exists(fileName))
        return;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    SetText(AnsiToUnicode(Crypt(f.readAll())));
}

TCryptIniFile::~TCryptIniFile()
{
    try {
        UpdateFile();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TCryptIniFile.Destroy()"));
    }
}

void TCryptIniFile::UpdateFile()
{
    if (fileName_.isEmpty())
        return;
    const QByteArray bytes = Crypt(UnicodeToAnsi(GetText()));
    QSaveFile out(fileName_);
    // QSaveFile replaces the old file only on commit, after every byte has been written, so a
    // failed write leaves the previous file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName_, out.errorString()));
}

int TCryptIniFile::ReadInteger(const QString& section, const QString& name, int defaultValue) const
{
    bool ok = false;
    // Text that is not an integer gives the default. For example " 42 " gives 42, and "abc" gives
    // defaultValue.
    const int n = ReadString(section, name, QString()).trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

void TCryptIniFile::WriteInteger(const QString& section, const QString& name, int value)
{
    WriteString(section, name, QString::number(value));
}

bool TCryptIniFile::ReadBool(const QString& section, const QString& name, bool defaultValue) const
{
    // Any non-zero integer is true. Text such as "true" is not an integer, so it yields the
    // default.
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void TCryptIniFile::WriteBool(const QString& section, const QString& name, bool value)
{
    // Written as "1" or "0", which ReadBool parses back through ReadInteger.
    WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}
