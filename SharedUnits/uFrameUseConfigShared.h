#pragma once
// Saved wizard configurations: the values of a wizard's registered controls kept under a
// name, chosen and applied again later, moved between computers as ".cfg" files, and run
// by scheduled tasks by name.
//
// Each wizard kind has one list (for example "Predefined_Import_List_Product"): named
// configurations of "key=value" lines, stored in the registry store under the program's
// "SettingsList" key as binary values "<list>_0", "<list>_1", ... of at most 102,401 bytes
// each, whose contents joined form the 8-bit stream of a TStringListCollection.
//
// A control's key is "<frame>.<control>" when it sits on a frame, else its name; a line of
// the control's name alone (written before keys named the frame) still loads.
#include "uCustomBaseFrame.h"
#include "uDataFrameTexts.h"
#include "uSharedConstants.h"
#include "uSharedTypes.h"
#include "uStringListCollection.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QToolButton;

BL_DECLARE_EXCEPTION(EConfigControlError, Exception)

// The largest registry value of a configuration list.
constexpr int ConfigChunkSize = 102401;

// The key of a control in a configuration.
QString ConfigControlKey(const QObject* control);
// The value a control saves (EConfigControlError "Class %s not handling" for other classes);
// false when it gives no line (an empty text).
bool GetConfigControlValue(const QObject* control, QString& value);
// Applies a value (present false: the line is absent) with the registered default.
void SetConfigControlValue(QObject* control, const QString& value, bool present, const QVariant& defaultValue);
// The value of a key among "key=value" lines (letter case of the key ignored).
bool FindConfigValue(const QStringList& lines, const QString& key, QString& value);

class TFrameUseConfigShared : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TFrameUseConfigShared(QWidget* parent = nullptr);
    ~TFrameUseConfigShared() override;
    static TFrameUseConfigShared* CreateFrame(QWidget* panel, const QString& listName);

    QString ListName;
    struct TRegisteredControl {
        QPointer<QObject> Control;
        QVariant Default;
    };
    std::vector<TRegisteredControl> RegisteredControls; // registration order
    std::map<int, TSaveStringProperties> StringProperties;
    std::unique_ptr<TStringListCollection> Configurations;
    int UpdateLock = 0;
    std::function<void(QStringList&)> OnBeforeLoadConfiguration;

    void AddControlToList(QObject* control, const QVariant& defaultValue = QVariant());
    void AddStringPropertyToList(const QString& name, TSaveStringProperties::TReader readMethod,
                                 TSaveStringProperties::TWriter writeMethod);
    void InitConfig();
    int SetConfigName(const QString& name);
    void GetConfigName(QString& name) const;
    QString ConfigName() const;

    // the list from / to the registry store; false (logged) when it could not be read/written
    static bool LoadConfigurationFromRegistry(TStringListCollection& collection, const QString& listName);
    static bool SaveConfigurationToRegistry(const TStringListCollection& collection, const QString& listName);
    static void GetConfigNames(const TStringListCollection& collection, QString& names);
    bool SaveConfigurationToRegistry();
    bool DeleteConfigurationFromList(const QString& name, bool confirm);
    // the configuration of a ".cfg" file: replaces the one of the file's name, selects it
    bool LoadConfigurationFromFile(const QString& fileName);
    // applies the selected configuration to the registered controls
    void ApplySelectedConfiguration();
    // the lines of the current values of the registered controls and string properties
    void CollectValues(QStringList& lines) const;

    QComboBox* editListConfigUse = nullptr;
    QToolButton* cxbtSettings = nullptr;
    QAction* acLoad = nullptr;
    QAction* acDelete = nullptr;
    QAction* acClearConfigList = nullptr;
    TConstantStorage Texts;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    void updateActions();
    void clearConfigList();
    void loadFromFileDialog();
    QString noneText() const;
    std::unique_ptr<TFrameLanguageController> lang_;
};

class TFrameSaveConfigShared : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TFrameSaveConfigShared(QWidget* parent = nullptr);
    static TFrameSaveConfigShared* CreateFrame(QWidget* panel, TFrameUseConfigShared* useFrame);

    QPointer<TFrameUseConfigShared> UseFrame;
    bool ShowSavedMessage = true;
    std::function<void(QStringList&)> OnBeforeSaveConfiguration;

    void GetSettingList(const QString& name);
    void GetConfigName(QString& name) const;
    // false when the list could not be stored
    bool SaveConfigurationList();
    bool SaveConfigurationListSilent();
    // saves the configuration and writes its lines to the ".cfg" file
    bool SaveConfigurationToFile(const QString& fileName);
    // the file name the save dialog proposes
    QString ProposedFileName() const;

    QComboBox* editListConfigSave = nullptr;
    QToolButton* cxbtSettings = nullptr;
    QAction* acSaveSettingsToRegistry = nullptr;
    QAction* acSaveSettingsToFile = nullptr;
    QAction* acDeleteSettings = nullptr;
    TConstantStorage Texts;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    void updateActions();
    void saveToFileDialog();
    void deleteSettings();
    QString lastFolder_;
    std::unique_ptr<TFrameLanguageController> lang_;
};
