#pragma once
// The program's settings class: its key table, registry locations, the former names of
// keys, the default configuration of a first start, and the reader of the oldest stored
// configuration list (the binary registry value "ConfigList").
#include "uCustomManagerSettings.h"

#include <QByteArray>

class TRegistryStore;

class TManagerSettings : public TCustomManagerSettings {
public:
    QString GetRegistrySettingsListKey() const override;
    QString GetRegistrySettingsKey() const override;
    void RegisterSettingKeys() override;
    void AfterRegisterKeys() override {}
    QString GetLegacyKeyName(const QString& key) const override;
    bool LoadConfigurations() override;
    TConfigItem* CreateDefaultConfigItem() override;

    // reads the binary list "ConfigList" of the open key
    bool LoadFromRegistry(TRegistryStore& registry);
    // the same from the value's bytes
    bool LoadFromBinaryList(const QByteArray& data);
};

// the settings object ManagerSettings() makes unless another class is registered
std::unique_ptr<TCustomManagerSettings> CreateProgramManagerSettings();
