/*
 * Builds two settings frames, one for the SSH tunnel and one for the HTTP proxy, whose widgets are
 * read and written through string keys. GetItems and SetItems convert between widgets and the text
 * form the settings store uses, and hand Boolean and integer keys on to GetBoolean/SetBoolean and
 * GetInteger/SetInteger. An unknown key throws an Exception with a localized message. applyRules
 * enables each widget group from its check boxes and runs after every Boolean change. The editable
 * combo boxes keep a history list that is stored as line-separated text.
 */
#include "uSSHSettingsFrame.h"
#include "uHTTPProxySettingsFrame.h"

#include "uConnectionWindowTexts.h"
#include "uDialogBase.h"
#include "uExceptionLog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace uSSHSettingsFrame_detail {

// Built on the first call from the window texts of the connection frames and kept for the rest of
// the program; every caption and error prefix in both frames is looked up here.
TConstantStorage& FrameTexts()
{
    static TConstantStorage* storage = [] {
        auto* s = new TConstantStorage(QStringLiteral("csConnectionFrames"));
        LoadWindowTexts(*s, ConnectionWindowName(QStringLiteral("ConnectionSettingsFrames")));
        return s;
    }();
    return *storage;
}

QString T(const char* key)
{
    return FrameTexts().GetConstant(QString::fromLatin1(key));
}

// Throws with the localized prefix text followed by the raw key; because it is noreturn, the
// getters may end after this call without a return.
[[noreturn]] void Unknown(const char* prefixKey, const QString& key)
{
    throw Exception(T(prefixKey) + key);
}

// "-1" / "0" as the settings store writes Booleans; any number but 0, or "true", is true
bool TextToBool(const QString& text, bool def)
{
    // Numbers are checked first, so "-1" and "2" give true and "0" gives false; then "true" or
    // "false" in any case; anything else, such as "yes" or an empty text, gives def.
    const QString t = text.trimmed();
    bool ok = false;
    const int v = t.toInt(&ok);
    if (ok)
        return v != 0;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

// Falls back to def when the trimmed text is not a whole number, e.g. "" or "12a".
int TextToInt(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// Writes Booleans back in the store's form, so TextToBool(BoolText(x), d) returns x.
QString BoolText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// An editable combo whose typed text is not added to the list on Enter, so the history changes
// only through SetComboHistoryText.
QComboBox* HistoryCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

// The range is set before the value, so a start value inside min..max is kept exactly.
QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

// Fallback for an integer key whose stored text does not parse: 3307 and 22 for the ports, and
// 10000 for the timeout or any other key.
int DefaultOf(const QString& key)
{
    if (key == QLatin1String("LocalTunnelPort"))
        return 3307;
    if (key == QLatin1String("RemoteTunnelPort"))
        return 22;
    return 10000;
}

} // namespace uSSHSettingsFrame_detail

// Joins the list items one per line; the typed current text is left out unless it is also an item,
// and trimming drops blank space at both ends of the joined text.
QString ComboHistoryText(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items.join(QLatin1Char('\n')).trimmed();
}

// The typed text is saved and set again after the list is rebuilt, because clear() would lose it;
// lines may end in CR, LF or CRLF, and empty lines are skipped.
void SetComboHistoryText(QComboBox* box, const QString& text)
{
    const QString current = box->currentText();
    box->clear();
    for (const QString& line : text.trimmed().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts))
        box->addItem(line);
    box->setCurrentText(current);
}

// ---- SSH ------------------------------------------------------------------------------------------

TSSHSettingsFrame::TSSHSettingsFrame(QWidget* parent) : TCustomBaseFrame(QStringLiteral("SSHSettingsFrame"), parent)
{
    using namespace uSSHSettingsFrame_detail;
    // The check box sits outside gbSSH, so it stays usable while the group it controls is
    // disabled.
    auto* layout = new QVBoxLayout(this);
    UseSSHcb = new QCheckBox(T("UseSSHcb.Caption"), this);
    UseSSHcb->setObjectName(QStringLiteral("UseSSHcb"));
    layout->addWidget(UseSSHcb);
    gbSSH = new QWidget(this);
    auto* form = new QFormLayout(gbSSH);
    SSHHostCB = HistoryCombo(gbSSH, "SSHHostCB");
    HostSameAsDBHostcb = new QCheckBox(T("HostSameAsDBHostcb.Caption"), gbSSH);
    HostSameAsDBHostcb->setObjectName(QStringLiteral("HostSameAsDBHostcb"));
    // Checked by default, so applyRules starts with the SSH host combo disabled.
    HostSameAsDBHostcb->setChecked(true);
    SSHUserNameCB = HistoryCombo(gbSSH, "SSHUserNameCB");
    SSHPasswordEdt = new QLineEdit(gbSSH);
    SSHPasswordEdt->setObjectName(QStringLiteral("SSHPasswordEdt"));
    SSHPasswordEdt->setEchoMode(QLineEdit::Password);
    LocalTunnelPortEdt = Spin(gbSSH, "LocalTunnelPortEdt", 1, 65535, 3307);
    RemoteTunnelPortEdt = Spin(gbSSH, "RemoteTunnelPortEdt", 1, 65535, 22);
    SSHTimeoutEdt = Spin(gbSSH, "SSHTimeoutEdt", 1000, 120000, 5000);
    form->addRow(T("lbSSHHost.Caption"), SSHHostCB);
    form->addRow(QString(), HostSameAsDBHostcb);
    form->addRow(T("lbSSHUser.Caption"), SSHUserNameCB);
    form->addRow(T("lbSSHPassword.Caption"), SSHPasswordEdt);
    form->addRow(T("lbLocalPort.Caption"), LocalTunnelPortEdt);
    form->addRow(T("lbRemotePort.Caption"), RemoteTunnelPortEdt);
    form->addRow(T("lbSSHTimeout.Caption"), SSHTimeoutEdt);
    layout->addWidget(gbSSH);
    layout->addStretch();
    // A single-shot timer that masks the password again when a reveal period ends; RevealPassword
    // restarts it.
    revealTimer_ = new QTimer(this);
    revealTimer_->setSingleShot(true);
    connect(revealTimer_, &QTimer::timeout, this, [this] { SSHPasswordEdt->setEchoMode(QLineEdit::Password); });
    // The frame watches the password field's keys to catch the reveal shortcut (see eventFilter).
    SSHPasswordEdt->installEventFilter(this);
    // Exceptions from applyRules are logged here and not passed on out of the slot.
    connect(UseSSHcb, &QCheckBox::toggled, this, [this] {
        try {
            applyRules();
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TSSHSettingsFrame.UseSSHcbPropertiesChange()"));
        }
    });
    connect(HostSameAsDBHostcb, &QCheckBox::toggled, this, [this] {
        try {
            applyRules();
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TSSHSettingsFrame.HostSameAsDBHostcbPropertiesChange()"));
        }
    });
    // Sets the first enabled states from the default check box values, before any setting is
    // loaded.
    applyRules();
}

// Constructs the frame with no parent and hands it to CreateBaseFrame with the host; it then
// reapplies the enable rules and sizes the parent.
TSSHSettingsFrame* TSSHSettingsFrame::Create(QWidget* host)
{
    auto* frame = new TSSHSettingsFrame;
    CreateBaseFrame(frame, host);
    frame->applyRules();
    frame->CalculateParentSize();
    return frame;
}

// The whole SSH group follows UseSSH; inside it, the host combo is editable only while
// HostSameAsDBHost is unchecked.
void TSSHSettingsFrame::applyRules()
{
    gbSSH->setEnabled(UseSSHcb->isChecked());
    SSHHostCB->setEnabled(!HostSameAsDBHostcb->isChecked());
}

void TSSHSettingsFrame::Refresh()
{
    applyRules();
}

// The keys that GetItems and SetItems answer to; GetBoolean and SetBoolean also accept
// UseSSHForFTP, which is not in this list.
QStringList TSSHSettingsFrame::GetConstArray()
{
    return {"SSHUserList", "SSHUser",    "SSHPassword", "LocalTunnelPort", "RemoteTunnelPort",
            "SSHTimeOut",  "UseSSH",     "SSHHost",     "SSHHostList",     "SSHHostSameAsDBHost"};
}

// Text values come trimmed from the widgets; ports, timeout and Booleans go through GetInteger and
// GetBoolean, and Booleans are returned as "-1" or "0".
QString TSSHSettingsFrame::GetItems(const QString& key) const
{
    using namespace uSSHSettingsFrame_detail;
    if (key == QLatin1String("SSHUser"))
        return SSHUserNameCB->currentText().trimmed();
    if (key == QLatin1String("SSHPassword"))
        return SSHPasswordEdt->text().trimmed();
    if (key == QLatin1String("SSHHost"))
        return SSHHostCB->currentText().trimmed();
    if (key == QLatin1String("SSHUserList"))
        return ComboHistoryText(SSHUserNameCB);
    if (key == QLatin1String("SSHHostList"))
        return ComboHistoryText(SSHHostCB);
    if (key == QLatin1String("LocalTunnelPort") || key == QLatin1String("RemoteTunnelPort") ||
        key == QLatin1String("SSHTimeOut"))
        return QString::number(GetInteger(key));
    if (key == QLatin1String("UseSSH") || key == QLatin1String("SSHHostSameAsDBHost"))
        return BoolText(GetBoolean(key));
    // Any other key throws, UseSSHForFTP included.
    Unknown("cvNotFoundItem", key);
}

void TSSHSettingsFrame::SetItems(const QString& key, const QString& value)
{
    using namespace uSSHSettingsFrame_detail;
    // Values are trimmed once here. Booleans are parsed with false as fallback and integers with
    // DefaultOf, so a stored port "abc" becomes 3307 or 22, and "abc" for UseSSH unchecks the box.
    const QString v = value.trimmed();
    if (key == QLatin1String("SSHUser"))
        SSHUserNameCB->setCurrentText(v);
    else if (key == QLatin1String("SSHPassword"))
        SSHPasswordEdt->setText(v);
    else if (key == QLatin1String("SSHHost"))
        SSHHostCB->setCurrentText(v);
    else if (key == QLatin1String("SSHUserList"))
        SetComboHistoryText(SSHUserNameCB, v);
    else if (key == QLatin1String("SSHHostList"))
        SetComboHistoryText(SSHHostCB, v);
    else if (key == QLatin1String("SSHHostSameAsDBHost") || key == QLatin1String("UseSSH"))
        SetBoolean(key, TextToBool(v, false));
    else if (key == QLatin1String("LocalTunnelPort") || key == QLatin1String("RemoteTunnelPort") ||
             key == QLatin1String("SSHTimeOut"))
        SetInteger(key, TextToInt(v, DefaultOf(key)));
    else
        Unknown("cvNotFoundItem", key);
}

// UseSSHForFTP always reads false because the frame has no widget for it; other unknown keys
// throw.
bool TSSHSettingsFrame::GetBoolean(const QString& key) const
{
    if (key == QLatin1String("UseSSH"))
        return UseSSHcb->isChecked();
    if (key == QLatin1String("SSHHostSameAsDBHost"))
        return HostSameAsDBHostcb->isChecked();
    if (key == QLatin1String("UseSSHForFTP"))
        return false;
    uSSHSettingsFrame_detail::Unknown("cvNotFoundBooleanItem", key);
}

void TSSHSettingsFrame::SetBoolean(const QString& key, bool value)
{
    if (key == QLatin1String("UseSSH"))
        UseSSHcb->setChecked(value);
    else if (key == QLatin1String("SSHHostSameAsDBHost"))
        HostSameAsDBHostcb->setChecked(value);
    else if (key == QLatin1String("UseSSHForFTP"))
        return;
    else
        uSSHSettingsFrame_detail::Unknown("cvNotSupportedBooleanItem", key);
    // Reached only for UseSSH and HostSameAsDBHost; it runs even when setChecked changed nothing
    // and so emitted no toggled signal.
    applyRules();
}

// Parses the spin box text and falls back to 3307, 22 or 10000 when that text is not a number.
int TSSHSettingsFrame::GetInteger(const QString& key) const
{
    using namespace uSSHSettingsFrame_detail;
    if (key == QLatin1String("LocalTunnelPort"))
        return TextToInt(LocalTunnelPortEdt->text(), 3307);
    if (key == QLatin1String("RemoteTunnelPort"))
        return TextToInt(RemoteTunnelPortEdt->text(), 22);
    if (key == QLatin1String("SSHTimeOut"))
        return TextToInt(SSHTimeoutEdt->text(), 10000);
    Unknown("cvNotFoundItem", key);
}

// QSpinBox clamps to its range, e.g. 70000 for a port becomes 65535 and 500 for the timeout
// becomes 1000.
void TSSHSettingsFrame::SetInteger(const QString& key, int value)
{
    if (key == QLatin1String("LocalTunnelPort"))
        LocalTunnelPortEdt->setValue(value);
    else if (key == QLatin1String("RemoteTunnelPort"))
        RemoteTunnelPortEdt->setValue(value);
    else if (key == QLatin1String("SSHTimeOut"))
        SSHTimeoutEdt->setValue(value);
    else
        uSSHSettingsFrame_detail::Unknown("cvNotFoundItem", key);
}

// Shows the password in clear text and starts or restarts the timer that masks it again after
// RevealMs milliseconds.
void TSSHSettingsFrame::RevealPassword()
{
    SSHPasswordEdt->setEchoMode(QLineEdit::Normal);
    revealTimer_->start(RevealMs);
}

// True while a reveal period runs, since in this code only RevealPassword sets Normal echo mode
// and the timer sets it back.
bool TSSHSettingsFrame::PasswordRevealed() const
{
    return SSHPasswordEdt->echoMode() == QLineEdit::Normal;
}

bool TSSHSettingsFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SSHPasswordEdt && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Ctrl+Shift+P inside the password field reveals it; returning true keeps the key from
        // reaching the field, and all other events go to the base class filter.
        if (k->key() == Qt::Key_P && (k->modifiers() & Qt::ControlModifier) && (k->modifiers() & Qt::ShiftModifier)) {
            RevealPassword();
            return true;
        }
    }
    return TCustomBaseFrame::eventFilter(watched, event);
}

// ---- proxy ------------------------------------------------------------------------------------------

THTTPProxySettingsFrame::THTTPProxySettingsFrame(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("HTTPProxySettingsFrame"), parent)
{
    using namespace uSSHSettingsFrame_detail;
    // Same layout as the SSH frame: the use check box sits outside gbProxy and the fields inside
    // it.
    auto* layout = new QVBoxLayout(this);
    UseProxyCB = new QCheckBox(T("UseProxyCB.Caption"), this);
    UseProxyCB->setObjectName(QStringLiteral("UseProxyCB"));
    layout->addWidget(UseProxyCB);
    gbProxy = new QWidget(this);
    auto* form = new QFormLayout(gbProxy);
    ProxyServerEdt = HistoryCombo(gbProxy, "ProxyServerEdt");
    ProxyPortEdt = HistoryCombo(gbProxy, "ProxyPortEdt");
    // The port is a history combo, not a spin box, so it holds text; the validator limits typed
    // text to numbers in 0..65535, and GetInteger parses it.
    ProxyPortEdt->setValidator(new QIntValidator(0, 65535, ProxyPortEdt));
    ProxyPortEdt->setCurrentText(QStringLiteral("8080"));
    ProxyUserEdt = HistoryCombo(gbProxy, "ProxyUserEdt");
    ProxyPasswordEdt = new QLineEdit(gbProxy);
    ProxyPasswordEdt->setObjectName(QStringLiteral("ProxyPasswordEdt"));
    ProxyPasswordEdt->setEchoMode(QLineEdit::Password);
    AutoProxyConfigBtn = new QPushButton(T("AutoProxyConfigBtn.Caption"), gbProxy);
    AutoProxyConfigBtn->setObjectName(QStringLiteral("AutoProxyConfigBtn"));
    AutoProxyConfigBtn->setToolTip(T("AutoProxyConfigBtn.Hint"));
    form->addRow(T("lbProxyServer.Caption"), ProxyServerEdt);
    form->addRow(T("lbProxyPort.Caption"), ProxyPortEdt);
    form->addRow(T("lbProxyUser.Caption"), ProxyUserEdt);
    form->addRow(T("lbProxyPassword.Caption"), ProxyPasswordEdt);
    form->addRow(QString(), AutoProxyConfigBtn);
    layout->addWidget(gbProxy);
    layout->addStretch();
    connect(UseProxyCB, &QCheckBox::toggled, this, [this] { applyRules(); });
    // The result of AutoDetect is dropped; when nothing is found, the fields stay as they are.
    connect(AutoProxyConfigBtn, &QPushButton::clicked, this, [this] { AutoDetect(); });
    applyRules();
}

// Built like TSSHSettingsFrame::Create, with no parent at construction and then CreateBaseFrame
// with the host.
THTTPProxySettingsFrame* THTTPProxySettingsFrame::Create(QWidget* host)
{
    auto* frame = new THTTPProxySettingsFrame;
    CreateBaseFrame(frame, host);
    frame->CalculateParentSize();
    frame->applyRules();
    return frame;
}

void THTTPProxySettingsFrame::applyRules()
{
    gbProxy->setEnabled(UseProxyCB->isChecked());
}

QStringList THTTPProxySettingsFrame::GetConstArray()
{
    return {"UseWWWProxyServer",          "UseWWWProxyServerName", "UseWWWProxyServerName_List",
            "UseWWWProxyServerPort",      "UseWWWProxyServerPort_List", "UseWWWProxyUserName",
            "UseWWWProxyUserName_List",   "UseWWWProxyUserPassword"};
}

// All keys except the Boolean are read as text from the combos and the password field;
// UseWWWProxyServer comes back as "-1" or "0".
QString THTTPProxySettingsFrame::GetItems(const QString& key) const
{
    if (key == QLatin1String("UseWWWProxyServerName"))
        return ProxyServerEdt->currentText().trimmed();
    if (key == QLatin1String("UseWWWProxyServerPort"))
        return ProxyPortEdt->currentText().trimmed();
    if (key == QLatin1String("UseWWWProxyUserName"))
        return ProxyUserEdt->currentText().trimmed();
    if (key == QLatin1String("UseWWWProxyUserPassword"))
        return ProxyPasswordEdt->text().trimmed();
    if (key == QLatin1String("UseWWWProxyServerName_List"))
        return ComboHistoryText(ProxyServerEdt);
    if (key == QLatin1String("UseWWWProxyServerPort_List"))
        return ComboHistoryText(ProxyPortEdt);
    if (key == QLatin1String("UseWWWProxyUserName_List"))
        return ComboHistoryText(ProxyUserEdt);
    if (key == QLatin1String("UseWWWProxyServer"))
        return uSSHSettingsFrame_detail::BoolText(GetBoolean(key));
    uSSHSettingsFrame_detail::Unknown("cvNotFoundItem", key);
}

void THTTPProxySettingsFrame::SetItems(const QString& key, const QString& value)
{
    // Values are trimmed once; a UseWWWProxyServer value that does not parse turns proxy use off.
    const QString v = value.trimmed();
    if (key == QLatin1String("UseWWWProxyServerName"))
        ProxyServerEdt->setCurrentText(v);
    else if (key == QLatin1String("UseWWWProxyServerPort"))
        ProxyPortEdt->setCurrentText(v);
    else if (key == QLatin1String("UseWWWProxyUserName"))
        ProxyUserEdt->setCurrentText(v);
    else if (key == QLatin1String("UseWWWProxyUserPassword"))
        ProxyPasswordEdt->setText(v);
    else if (key == QLatin1String("UseWWWProxyServerName_List"))
        SetComboHistoryText(ProxyServerEdt, v);
    else if (key == QLatin1String("UseWWWProxyServerPort_List"))
        SetComboHistoryText(ProxyPortEdt, v);
    else if (key == QLatin1String("UseWWWProxyUserName_List"))
        SetComboHistoryText(ProxyUserEdt, v);
    else if (key == QLatin1String("UseWWWProxyServer"))
        SetBoolean(key, uSSHSettingsFrame_detail::TextToBool(v, false));
    else
        uSSHSettingsFrame_detail::Unknown("cvNotFoundItem", key);
}

bool THTTPProxySettingsFrame::GetBoolean(const QString& key) const
{
    if (key == QLatin1String("UseWWWProxyServer"))
        return UseProxyCB->isChecked();
    uSSHSettingsFrame_detail::Unknown("cvNotFoundBooleanItem", key);
}

void THTTPProxySettingsFrame::SetBoolean(const QString& key, bool value)
{
    // An unknown key throws before anything changes; applyRules runs even when the check state
    // stayed the same.
    if (key != QLatin1String("UseWWWProxyServer"))
        uSSHSettingsFrame_detail::Unknown("cvNotSupportedBooleanItem", key);
    UseProxyCB->setChecked(value);
    applyRules();
}

int THTTPProxySettingsFrame::GetInteger(const QString& key) const
{
    // Parses the combo text, so an empty or non-numeric port gives 8080.
    if (key == QLatin1String("UseWWWProxyServerPort"))
        return uSSHSettingsFrame_detail::TextToInt(ProxyPortEdt->currentText(), 8080);
    uSSHSettingsFrame_detail::Unknown("cvNotFoundItem", key);
}

void THTTPProxySettingsFrame::SetInteger(const QString& key, int value)
{
    if (key != QLatin1String("UseWWWProxyServerPort"))
        uSSHSettingsFrame_detail::Unknown("cvNotFoundItem", key);
    // The number becomes the combo text, so GetItems("UseWWWProxyServerPort") returns it as that
    // text.
    ProxyPortEdt->setCurrentText(QString::number(value));
}

// Takes the first of the HTTPS and then the HTTP proxy variables (lower case before upper case)
// that gives a host and an explicit port; it fills only the server and port combos and leaves the
// user and password as they are. Returns true when a value was applied.
bool THTTPProxySettingsFrame::AutoDetect()
{
    try {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
            QString value = qEnvironmentVariable(name).trimmed();
            if (value.isEmpty())
                continue;
            if (!value.contains(QLatin1String("://")))
                value.prepend(QStringLiteral("http://"));
            const QUrl url(value);
            if (url.host().isEmpty() || url.port() < 0)
                continue;   // no host and port: nothing changes
            ProxyServerEdt->setCurrentText(url.host());
            ProxyPortEdt->setCurrentText(QString::number(url.port()));
            return true;
        }
    } catch (const std::exception&) {
        // errors are ignored: nothing changes
    }
    return false;
}
