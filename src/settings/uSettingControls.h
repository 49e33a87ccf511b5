#pragma once
// Settings bound to dialog controls: each setting key is bound once to an editor control (or
// to a pair of accessors of a settings frame); afterwards one call moves every value of a
// configuration into the controls and one moves them back.
//
// Property kinds: 1 the control's text, 2 a combo box's item index, 3 a spin box's value,
// 4 the checked state. Binding kinds: 0 control, 1 text, 2 Boolean, 3 integer accessors.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

#include "uCustomManagerSettings.h"

// The number of entries a bound combo box keeps as history.
constexpr int SettingComboHistoryCount = 30;

struct TSettingControlItem {
    QPointer<QObject> Control;
    bool ComboItems = false; // the item list of the combo box, one item a line
    QString Key;
    std::function<void(const QString&, QString&)> GetText;
    std::function<void(const QString&, const QString&)> SetText;
    std::function<bool(const QString&)> GetBoolean;
    std::function<void(const QString&, bool)> SetBoolean;
    std::function<int(const QString&)> GetInteger;
    std::function<void(const QString&, int)> SetInteger;
    quint8 PropertyKind = 0;
    quint8 BindingKind = 0;
};

class TSettingControlList {
public:
    explicit TSettingControlList(TCustomManagerSettings* settings);
    ~TSettingControlList();

    TCustomManagerSettings* Settings;
    std::map<int, std::unique_ptr<TSettingControlItem>> ItemsByIndex;
    std::map<QString, TSettingControlItem*> ItemsByKey;

    void BindControl(QObject* control, const QString& key);
    // the combo box's items bound to historyKey (one per line), the box itself to key
    void BindComboBox(QObject* comboBox, const QString& key, const QString& historyKey);
    void BindTextAccessors(const QStringList& keys, std::function<void(const QString&, const QString&)> setText,
                           std::function<void(const QString&, QString&)> getText);
    void BindBooleanAccessors(const QStringList& keys, std::function<void(const QString&, bool)> setBoolean,
                              std::function<bool(const QString&)> getBoolean);
    void BindIntegerAccessors(const QStringList& keys, std::function<void(const QString&, int)> setInteger,
                              std::function<int(const QString&)> getInteger);
    void SetPropertyKind(const QString& key, quint8 kind);

    void ConfigToControls(TConfigItem* config);
    void ConfigNameToControls(const QString& name);
    void SettingsToControls(const QString& name);
    void ControlsToSettings(const QString& name);
    void ControlsToConfig(TConfigItem* config);

private:
    TSettingControlItem& add(const QString& key);
    // false: a global key skipped
    bool readValue(TConfigItem* config, const QString& key, bool withGlobals, QString& text) const;
    bool writeValue(TConfigItem* config, const QString& key, bool withGlobals, const QString& text);
    void toControls(TConfigItem* config, bool withGlobals);
    void fromControls(TConfigItem* config, bool withGlobals);
    int next_ = 0;
};

// The control list of the settings store (created by the Preferences dialog, freed with it).
TSettingControlList* ControlList(TCustomManagerSettings* settings);
TSettingControlList* CreateControlList(TCustomManagerSettings* settings);
void FreeControlList(TCustomManagerSettings* settings);
