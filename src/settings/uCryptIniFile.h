#pragma once
// An ini file whose whole content is kept enciphered on disk (RC4 keyed with the SHA-1 digest
// of a fixed pass phrase; no header, no checksum), so that its values cannot be read or
// edited with a text editor. In memory it is an ordinary ini: sections of "name=value" lines.
// The file is read when the object is made and written by UpdateFile and when the object
// ends (every end rewrites it, changed or not).
#include "uMemIni.h"

#include <QByteArray>
#include <QString>

class TCryptIniFile : public TMemIni {
public:
    explicit TCryptIniFile(const QString& fileName); // reading errors reach the caller
    ~TCryptIniFile();                                // writes the file; an error is logged
    TCryptIniFile(const TCryptIniFile&) = delete;
    TCryptIniFile& operator=(const TCryptIniFile&) = delete;

    const QString& FileName() const { return fileName_; }
    void UpdateFile(); // writing errors reach the caller

    int ReadInteger(const QString& section, const QString& name, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& name, int value);
    bool ReadBool(const QString& section, const QString& name, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& name, bool value);

    // the cipher of the file (RC4 is its own inverse)
    static QByteArray Crypt(const QByteArray& bytes);

private:
    QString fileName_;
};
