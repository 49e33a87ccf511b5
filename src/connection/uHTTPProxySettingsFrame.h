/*
 * Declares a proxy settings frame with a use-proxy check box, combo boxes for server, port and
 * user name, a password line edit, an auto-configuration button and a gbProxy widget. Values are
 * read and written by key through string, boolean and integer accessors, and a static Create takes
 * a host widget.
 */
#pragma once
#include "uCustomBaseFrame.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class THTTPProxySettingsFrame : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit THTTPProxySettingsFrame(QWidget* parent = nullptr);
    static THTTPProxySettingsFrame* Create(QWidget* host);

    static QStringList GetConstArray();
    QString GetItems(const QString& key) const;
    void SetItems(const QString& key, const QString& value);
    bool GetBoolean(const QString& key) const;
    void SetBoolean(const QString& key, bool value);
    int GetInteger(const QString& key) const;
    void SetInteger(const QString& key, int value);
    // the system's proxy from the http_proxy / https_proxy environment; false when none
    bool AutoDetect();

    QCheckBox* UseProxyCB = nullptr;
    QComboBox* ProxyServerEdt = nullptr;
    QComboBox* ProxyPortEdt = nullptr;
    QComboBox* ProxyUserEdt = nullptr;
    QLineEdit* ProxyPasswordEdt = nullptr;
    QPushButton* AutoProxyConfigBtn = nullptr;
    QWidget* gbProxy = nullptr;

private:
    void applyRules();
};
