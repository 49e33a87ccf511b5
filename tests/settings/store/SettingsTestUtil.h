#pragma once
// A settings object of the program's class on a registry file of its own.
#include "uManagerSettings.h"
#include "uRegistryStore.h"

#include <QTemporaryDir>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace SettingsTest {

inline std::unique_ptr<TCustomManagerSettings> Make(const QString& registryFile, bool load = true)
{
    auto s = CreateProgramManagerSettings();
    s->SetRegistryFileName(registryFile);
    s->Initialize();
    if (load)
        s->Load();
    return s;
}

inline QByteArray FileBytes(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace SettingsTest
