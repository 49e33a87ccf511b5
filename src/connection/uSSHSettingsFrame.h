#pragma once
// Settings frames of a store connection: the SSH tunnel, and the proxy of web requests. Both
// follow the settings-editor pattern: GetConstArray lists the keys, GetItems/SetItems read and
// write a key as text, typed accessors read and write Boolean and integer keys; an unknown
// key raises an error naming it.
#include "uCustomBaseFrame.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTimer;
class QWidget;

class TSSHSettingsFrame : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TSSHSettingsFrame(QWidget* parent = nullptr);
    // creates the frame on the host panel
    static TSSHSettingsFrame* Create(QWidget* host);

    static QStringList GetConstArray();
    QString GetItems(const QString& key) const;
    void SetItems(const QString& key, const QString& value);
    bool GetBoolean(const QString& key) const;
    void SetBoolean(const QString& key, bool value);
    int GetInteger(const QString& key) const;
    void SetInteger(const QString& key, int value);
    void Refresh() override;
    // the password shown in plain text for a while (Ctrl+Shift+P in the field)
    void RevealPassword();
    bool PasswordRevealed() const;
    int RevealMs = 120000;

    QCheckBox* UseSSHcb = nullptr;
    QComboBox* SSHHostCB = nullptr;
    QCheckBox* HostSameAsDBHostcb = nullptr;
    QComboBox* SSHUserNameCB = nullptr;
    QLineEdit* SSHPasswordEdt = nullptr;
    QSpinBox* LocalTunnelPortEdt = nullptr;
    QSpinBox* RemoteTunnelPortEdt = nullptr;
    QSpinBox* SSHTimeoutEdt = nullptr;
    QWidget* gbSSH = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyRules();
    QTimer* revealTimer_ = nullptr;
};

// the history items of a combo box as one text, one a line, and back
QString ComboHistoryText(const QComboBox* box);
void SetComboHistoryText(QComboBox* box, const QString& text);
