/*
 * Checks whether a database connection can be made and, when it cannot, runs four steps (internet,
 * database host, port, database) to show where it breaks. ExecuteTest takes a TTestInfo, starts an
 * SSH tunnel when one is configured, and runs one test chosen by TestKind unless the test is
 * interactive. It opens the dialog when the test failed and is not silent, or when it is
 * interactive; the Start button then runs runSteps, which fills the four rows. The database
 * connect runs on a detached thread that reports into a shared TConnectJob, while ConnectToDB
 * polls that job from a local event loop and gives up after the timeout. The reason for the latest
 * failure is kept in one mutex-guarded string that CheckConnectLastError returns.
 */
#include "uCheckConnect.h"

#include "uAppConstants.h"
#include "uConnectionWindowTexts.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uExceptionLog.h"
#include "uHTTPTunnel.h"
#include "uLocalDatabaseServer.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSSHUtils.h"
#include "uUtilsWeb.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>
#include <thread>

namespace uCheckConnect_detail {

// Function-local statics, so the lock and the text exist on first use whatever order the program
// initializes in.
std::mutex& ErrorLock()
{
    static std::mutex m;
    return m;
}

QString& LastError()
{
    static QString text;
    return text;
}

// Overwrites rather than appends, so a reason read right after a failing probe is the reason of
// that probe.
void SetLastError(const QString& text)
{
    std::lock_guard<std::mutex> g(ErrorLock());
    LastError() = text;
}

// The dialog constructed most recently; its destructor clears the slot only while the slot still
// points at it.
TfmCheckConnect*& Current()
{
    static TfmCheckConnect* current = nullptr;
    return current;
}

const char* const kInternetHostsKey = "CheckConnectInternetHosts";

// What the worker connects with: a copy, so that nothing it reads can change or go away.
struct TConnectParams {
    // When set, the worker connects to the local server through its socket, and server, port, user
    // and password are not used.
    bool embedded = false;
    bool httpTunnel = false;
    THTTPTunnelParams tunnel;   // with httpTunnel: the script and the account it checks
    QString server;
    int port = 3306;
    QString user, password, database;
    // How long the window waits; the worker's own connect, read and write limits are this in whole
    // seconds plus 5.
    int timeOutMs = 10000;
};

// The state a worker and the waiting window share; the worker touches nothing else.
struct TConnectJob {
    // Guards every other field; the worker and the window take it for each read and write.
    std::mutex m;
    bool done = false;
    // Set by the window when it stops waiting; after that the worker keeps the connection and
    // destroys it itself.
    bool abandoned = false;
    bool ok = false;
    QString error;
    // Filled by the worker only when the job is not abandoned; the window then moves it into
    // TTestInfo::Connection.
    std::unique_ptr<TMyConnection> connection;
};

} // namespace uCheckConnect_detail

// The worker of the database step: connects on a thread of its own and reports into the job.
class TConnectThread {
public:
    // The lambda holds copies of the parameters and of the shared job, so both outlive ConnectToDB
    // if it returns first; the thread is detached and never joined.
    static void Launch(const uCheckConnect_detail::TConnectParams& params,
                       std::shared_ptr<uCheckConnect_detail::TConnectJob> job)
    {
        std::thread([params, job] { Run(params, *job); }).detach();
    }

private:
    static void Run(const uCheckConnect_detail::TConnectParams& p, uCheckConnect_detail::TConnectJob& job)
    {
        // Owned by the worker until it is handed to the job under the lock.
        auto c = std::make_unique<TMyConnection>();
        bool ok = false;
        QString error;
        THTTPTunnelRelay* relay = nullptr;
        QString relayError;
        try {
            if (p.embedded) {
                TLocalDatabaseServer& server = TLocalDatabaseServer::Instance();
                QString why;
                if (!server.EnsureStarted(&why))
                    throw Exception(why);
                c->UnixSocket = server.SocketPath();
                c->Username = server.UserName();
                c->Database = p.database.trimmed();
            } else {
                c->Server = p.server;
                c->Port = p.port;
                c->Username = p.user;
                c->Password = p.password;
                c->Database = p.database;
                if (p.httpTunnel) {
                    relay = ApplyHTTPTunnel(*c, p.tunnel);
                    // The relay's error before connecting, so that a new error from this session
                    // can be told apart from an old one.
                    relayError = relay->LastError();
                }
            }
            // the worker ends by itself some time after the window gave up on it
            const int seconds = p.timeOutMs / 1000 + 5;
            // Example: timeOutMs 10000 gives 10000 / 1000 + 5 = 15 seconds for each limit, five
            // seconds past the window's wait.
            c->ConnectTimeout = seconds;
            c->ReadTimeout = seconds;
            c->WriteTimeout = seconds;
            c->Connect();
            // Read and write limits are set back to 0 after connecting, so the connect limit is
            // not kept for statements run later on a connection that is kept.
            c->ReadTimeout = 0;
            c->WriteTimeout = 0;
            // The result comes from Connected(), not from Connect() having returned without an
            // exception.
            ok = c->Connected();
        } catch (const std::exception& e) {
            ok = false;
            error = ExceptionMessage(e);
            // the script's own reason, when a session of the tunnel failed just now
            if (relay && relay->LastError() != relayError && !relay->LastError().isEmpty())
                error += QLatin1Char('\n') + relay->LastError();
        }
        // Declared ahead of the locked block, so its destructor runs after the lock_guard has
        // released the mutex.
        std::unique_ptr<TMyConnection> unused;
        {
            std::lock_guard<std::mutex> g(job.m);
            job.done = true;
            job.ok = ok;
            job.error = error;
            if (job.abandoned)
                unused = std::move(c);   // nobody waits any more: closed outside the lock
            else
                job.connection = std::move(c);
        }
    }
};

// ---- TTestInfo -----------------------------------------------------------------------------------

TTestInfo::THTTPProxy& TTestInfo::THTTPOptions::GetProxy()
{
    // Created on first request, so reading the proxy through GetProxy also makes it present.
    if (!Proxy)
        Proxy = std::make_unique<THTTPProxy>();
    return *Proxy;
}

TTestInfo::TTestInfo() = default;
TTestInfo::~TTestInfo() = default;

// The members start default-constructed and are then filled by the assignment operator.
TTestInfo::TTestInfo(const TTestInfo& other)
{
    *this = other;
}

// Copies the plain fields and deep-copies the optional owned parts, so the two objects share no
// list, HTTP, proxy or SSH options; assigning an object to itself changes nothing.
TTestInfo& TTestInfo::operator=(const TTestInfo& o)
{
    if (this == &o)
        return *this;
    Database = o.Database;
    Host = o.Host;
    Port = o.Port;
    User = o.User;
    Password = o.Password;
    ConnectionKind = o.ConnectionKind;
    InternetHost = o.InternetHost;
    TimeOut = o.TimeOut;
    Silent = o.Silent;
    KeepConnected = o.KeepConnected;
    RunTestStatement = o.RunTestStatement;
    TestStatement = o.TestStatement;
    Interactive = o.Interactive;
    TestKind = o.TestKind;
    // Copied only when present; otherwise this object's list is dropped and DatabaseList() will
    // create an empty one.
    databaseList_ = o.databaseList_ ? std::make_unique<QStringList>(*o.databaseList_) : nullptr;
    // Only Address and Proxy are carried over; a fresh options object replaces any this object
    // had, so a proxy it held before is gone when the source has none.
    if (o.http_) {
        http_ = std::make_unique<THTTPOptions>();
        http_->Address = o.http_->Address;
        if (o.http_->Proxy)
            http_->Proxy = std::make_unique<THTTPProxy>(*o.http_->Proxy);
    } else {
        http_.reset();
    }
    ssh_ = o.ssh_ ? std::make_unique<TSSHOptions>(*o.ssh_) : nullptr;
    return *this;
}

// Created on first call, which also makes the list part of later copies.
QStringList& TTestInfo::DatabaseList()
{
    if (!databaseList_)
        databaseList_ = std::make_unique<QStringList>();
    return *databaseList_;
}

TTestInfo::THTTPOptions& TTestInfo::HTTPOptions()
{
    if (!http_)
        http_ = std::make_unique<THTTPOptions>();
    return *http_;
}

TTestInfo::TSSHOptions& TTestInfo::SSHOptions()
{
    if (!ssh_)
        ssh_ = std::make_unique<TSSHOptions>();
    return *ssh_;
}

bool TTestInfo::IsEmbedded() const
{
    // A blank kind counts as embedded, and so does any kind containing "embedded" in any case; for
    // example "Embedded server" is embedded and "MySQL" is not.
    return ConnectionKind.trimmed().isEmpty() || ConnectionKind.toLower().contains(QLatin1String("embedded"));
}

bool TTestInfo::UsesHTTPTunnel() const
{
    // Options present with a blank Address still mean no tunnel.
    return http_ && !http_->Address.trimmed().isEmpty();
}

// ---- shared routines -------------------------------------------------------------------------------

QString CheckConnectLastError()
{
    std::lock_guard<std::mutex> g(uCheckConnect_detail::ErrorLock());
    // Returns a copy taken under the lock, so the caller's text cannot change under it.
    return uCheckConnect_detail::LastError();
}

QStringList CheckConnectInternetHosts()
{
    // The setting is registered with the two default hosts on first use; if the settings throw,
    // the default text is kept and the error is logged.
    const QString key = QString::fromLatin1(uCheckConnect_detail::kInternetHostsKey);
    QString value = QStringLiteral("www.debian.org www.wikipedia.org");
    try {
        TCustomManagerSettings* s = ManagerSettings();
        if (!s->KeyInfo(key))
            s->RegisterString(key, ssGlobal, value);
        value = s->GetString(key);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("CheckConnectInternetHosts()"));
    }
    // Hosts may be separated by spaces, commas or semicolons; "a.org, b.org;c.org" gives three
    // hosts, and empty pieces are dropped.
    return value.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
}

int CheckConnectTimeOut(int requestedMs)
{
    // Values from 5000 to 60000 ms are kept; anything else, such as 0 or 3000, becomes 10000.
    return requestedMs >= 5000 && requestedMs <= 60000 ? requestedMs : 10000;
}

bool IsHiddenTestDatabase(const QString& name)
{
    static const QStringList hidden = {"mysql",   "mysqlhelp",      "information_schema", "batchupdatedb",
                                       "errorlogdb", "batchupdatesdb", "icecat",             "pdf_catalog_creator"};
    const QString lower = name.toLower();
    // Compared in lower case; "AutoImport_DB_7" is hidden because its first 14 characters are
    // "autoimport_db_".
    return hidden.contains(lower) || lower.left(14) == QLatin1String("autoimport_db_");
}

// ---- the dialog ----------------------------------------------------------------------------------------

TfmCheckConnect::TfmCheckConnect(QWidget* parent) : TfmDialogBase(ConnectionWindowName(QStringLiteral("fmCheckConnect")), parent)
{
    setObjectName(QStringLiteral("fmCheckConnect"));
    // Registers itself as the current dialog; the destructor undoes this.
    uCheckConnect_detail::Current() = this;
    setWindowTitle(text("Caption"));
    Label2->setText(text("Label2.Caption"));
    cxTLCheck = new QTreeWidget(ClientArea());
    cxTLCheck->setObjectName(QStringLiteral("cxTLCheck"));
    cxTLCheck->setColumnCount(3);
    cxTLCheck->setHeaderLabels({text("cxTLCheckStep.Caption"), text("cxTLCheckStatus.Caption"),
                                text("cxTLCheckSuggestions.Caption")});
    cxTLCheck->setRootIsDecorated(false);
    cxTLCheck->setWordWrap(true);
    cxTLCheck->header()->setStretchLastSection(true);
    // Four rows in a fixed order: runSteps and setRow address them as 0 internet, 1 host, 2 port,
    // 3 database.
    for (const char* key : {"rowInternet", "rowHost", "rowPort", "rowDatabase"}) {
        auto* item = new QTreeWidgetItem(cxTLCheck, {text(key)});
        auto* detail = new QTreeWidgetItem(item);   // the row's detail text ("Preview")
        detail->setFirstColumnSpanned(true);
        // A detail row stays hidden until details are shown and the row has text.
        detail->setHidden(true);
    }
    ClientLayout()->addWidget(cxTLCheck);
    auto* buttons = new QHBoxLayout;
    btnStart = new QPushButton(text("btnStart.Caption"), ClientArea());
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnDetails = new QPushButton(text("cvShowDetails"), ClientArea());
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    buttons->addWidget(btnStart);
    buttons->addWidget(btnDetails);
    buttons->addStretch();
    ClientLayout()->addLayout(buttons);
    connect(btnStart, &QPushButton::clicked, this, &TfmCheckConnect::StartClick);
    connect(btnDetails, &QPushButton::clicked, this, &TfmCheckConnect::DetailsClick);
    if (BitBtn2)
        BitBtn2->hide();
    if (HelpDefBtn) {
        // Drops the button's earlier handlers, so a click only opens the troubleshooter page.
        HelpDefBtn->disconnect();
        connect(HelpDefBtn, &QToolButton::clicked, this, [] {
            // The "%s" in the troubleshooter address is replaced with the topic of this dialog.
            OpenURL(Constants()->GetTroubleshooterURL().replace(QStringLiteral("%s"), QStringLiteral("config_db")));
        });
    }
    resize(720, 420);
    FormLoaded();
}

TfmCheckConnect::~TfmCheckConnect()
{
    if (uCheckConnect_detail::Current() == this)
        uCheckConnect_detail::Current() = nullptr;
}

QString TfmCheckConnect::text(const char* key) const
{
    // Texts() is not const, hence the cast.
    return const_cast<TfmCheckConnect*>(this)->Texts().GetConstant(QString::fromLatin1(key));
}

QString TfmCheckConnect::textFmt(const char* key, const QVariantList& args) const
{
    return const_cast<TfmCheckConnect*>(this)->Texts().GetConstantFmt(QString::fromLatin1(key), args);
}

QTreeWidgetItem* TfmCheckConnect::Row(int index) const
{
    return cxTLCheck->topLevelItem(index);
}

QString TfmCheckConnect::RowStatus(int index) const
{
    return Row(index)->text(1);
}

QString TfmCheckConnect::RowDetail(int index) const
{
    // The detail text sits in the row's only child, created in the constructor.
    return Row(index)->child(0)->text(0);
}

void TfmCheckConnect::DetailsClick()
{
    // Each click flips the state; every row is expanded with it, but a detail child shows only
    // when it has text.
    detailsShown_ = !detailsShown_;
    btnDetails->setText(text(detailsShown_ ? "cvHideDetails" : "cvShowDetails"));
    for (int i = 0; i < cxTLCheck->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = Row(i);
        row->child(0)->setHidden(!detailsShown_ || row->child(0)->text(0).isEmpty());
        row->setExpanded(detailsShown_);
    }
}

QString TfmCheckConnect::detailLine(const QString& line) const
{
    // Each detail line starts with the current time in the user's locale, then " - " and a tab.
    return QLocale().toString(QDateTime::currentDateTime(), QStringLiteral("d MMM yyyy, H:mm:ss")) +
           QStringLiteral(" - \t") + line;
}

// state: -1 none, 0 failed, 1 success
void TfmCheckConnect::setRow(int index, const QString& status, const QString& suggestion, const QString& detail,
                             int state)
{
    QTreeWidgetItem* row = Row(index);
    row->setText(1, status);
    row->setText(2, suggestion);
    row->setForeground(1, state == 1 ? QBrush(Qt::darkGreen) : state == 0 ? QBrush(Qt::red) : QBrush());
    row->setIcon(0, state < 0 ? QIcon()
                              : style()->standardIcon(state == 1 ? QStyle::SP_DialogApplyButton
                                                                 : QStyle::SP_DialogCancelButton));
    row->child(0)->setText(0, detail);
    row->child(0)->setHidden(!detailsShown_ || detail.isEmpty());
    // Paints the new text before the blocking probe that usually follows, while user input stays
    // queued so no click starts a second run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// A port of -1 means info.Port. On return, the last error holds the connect failure, or is empty
// after a timeout, and info.Connection holds the worker's connection unless the wait timed out.
bool TfmCheckConnect::ConnectToDB(int port)
{
    using namespace uCheckConnect_detail;
    QList<QPointer<QWidget>> disabled;
    bool result = false;
    try {
        TTestInfo& info = *info_;
        TConnectParams p;
        p.embedded = info.IsEmbedded();
        p.httpTunnel = info.UsesHTTPTunnel();
        // through a tunnel the server is this machine (TCP; "localhost" would mean the socket)
        p.server = usesSSH_ ? QStringLiteral("127.0.0.1") : info.Host.trimmed();
        p.port = port != -1 ? port : info.Port;
        p.user = info.User;
        p.password = info.Password;
        p.database = info.Database;
        p.timeOutMs = CheckConnectTimeOut(info.TimeOut);
        if (p.httpTunnel) {
            TTestInfo::THTTPOptions& http = info.HTTPOptions();
            p.tunnel.URL = NormalizeURL(http.Address.trimmed());
            p.tunnel.UserName = info.User;
            p.tunnel.Password = info.Password;
            p.tunnel.DatabaseHost = info.Host.trimmed();
            p.tunnel.DatabasePort = p.port;
            if (http.Proxy) {
                // The proxy is turned on only when its server is not blank.
                p.tunnel.Proxy.Enabled = !http.Proxy->Server.trimmed().isEmpty();
                p.tunnel.Proxy.Host = http.Proxy->Server.trimmed();
                p.tunnel.Proxy.Port = http.Proxy->Port;
                p.tunnel.Proxy.UserName = http.Proxy->UserName;
                p.tunnel.Proxy.Password = http.Proxy->Password;
            }
        }

        // The event loop below also handles user input, so the other visible, enabled top-level
        // windows are disabled meanwhile; QPointer skips any that are destroyed before they are
        // enabled again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && w->isEnabled()) {
                w->setEnabled(false);
                disabled << w;
            }
        auto job = std::make_shared<TConnectJob>();
        TConnectThread::Launch(p, job);
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        bool timedOut = false;
        // Checks every 10 ms under the job's lock. Because done is checked and abandoned is set
        // under the same lock, the worker either hands over its connection first or sees abandoned
        // and keeps it.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            std::lock_guard<std::mutex> g(job->m);
            if (job->done) {
                loop.quit();
            } else if (clock.elapsed() >= p.timeOutMs) {
                job->abandoned = true;   // the worker drops its outcome from now on
                timedOut = true;
                loop.quit();
            }
        });
        poll.start();
        loop.exec();
        poll.stop();
        if (timedOut) {
            // After a timeout there is no reason to show, so the last error is cleared.
            SetLastError(QString());
            result = false;
        } else {
            std::lock_guard<std::mutex> g(job->m);
            result = job->ok;
            if (!result)
                SetLastError(job->error);
            // Moved even when the connect failed, so info.Connection can then hold an unconnected
            // object.
            info.Connection = std::move(job->connection);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmCheckConnect.ConnectToDB"));
        SetLastError(ExceptionMessage(e));
        result = false;
    }
    // Runs on success, failure and exception alike.
    for (const auto& w : disabled)
        if (w)
            w->setEnabled(true);
    return result;
}

bool TfmCheckConnect::CheckPort(const QString& host, int port)
{
    QTcpSocket socket;
    // Through an SSH tunnel the port is probed on this machine, where the tunnel listens.
    socket.connectToHost(usesSSH_ ? QStringLiteral("127.0.0.1") : host.trimmed(), static_cast<quint16>(port));
    if (!socket.waitForConnected(ProbeTimeoutMs)) {
        uCheckConnect_detail::SetLastError(socket.errorString());
        return false;
    }
    // a port that accepts and drops the connection at once is no server
    QElapsedTimer clock;
    clock.start();
    // Reads and discards whatever arrives until the settle time has passed or the peer has closed;
    // each wait is for the time that is left.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < PortSettleMs) {
        if (socket.waitForReadyRead(static_cast<int>(PortSettleMs - clock.elapsed())))
            socket.readAll();
    }
    const bool ok = socket.state() == QAbstractSocket::ConnectedState;
    if (!ok)
        uCheckConnect_detail::SetLastError(socket.errorString());
    // Aborted rather than closed, so the probe does not wait for pending data to be written.
    socket.abort();
    return ok;
}

bool TfmCheckConnect::ProbeHost(const QString& host)
{
    bool ok = false;
    // Tries to connect to port 80 three times and stops at the first failure. ok stays true once
    // the first attempt has connected, so a later failure only ends the loop and leaves its reason
    // as the last error.
    for (int i = 0; i < 3; ++i) {
        QTcpSocket socket;
        socket.connectToHost(host.trimmed(), 80);
        if (!socket.waitForConnected(ProbeTimeoutMs)) {
            uCheckConnect_detail::SetLastError(socket.errorString());
            break;
        }
        ok = true;
        socket.abort();
    }
    return ok;
}

bool TfmCheckConnect::ExecuteTest(TTestInfo& info)
{
    using namespace uCheckConnect_detail;
    info_ = &info;
    bool result = false;
    bool sshStarted = false;
    // All four flags start true and only runSteps lowers them, so after the dialog the result
    // reflects just the steps that ran.
    InternetOk = HostOk = PortOk = DatabaseOk = true;
    usesSSH_ = info.HasSSHOptions();
    // The port that is probed and connected to; with SSH it becomes the tunnel's local port.
    testPort_ = info.Port;
    try {
        // A connection left from an earlier test is closed first.
        if (info.Connection && info.Connection->Connected())
            info.Connection->Disconnect();
        if (usesSSH_) {
            const TTestInfo::TSSHOptions& s = info.SSHOptions();
            RunSSHClient(s.User, s.Password, s.LocalPort, s.HostSameAsDBHost, s.Host, s.Port, s.WaitTime,
                         info.Host.trimmed(), info.Port);
            sshStarted = true;
            testPort_ = s.LocalPort;
        }
        if (!info.Interactive) {
            // Kind 1 probes only the port, 2 only connects, 3 connects and lists the databases,
            // and any other kind connects and runs the test statement when asked to.
            switch (info.TestKind) {
            case 1:
                result = CheckPort(info.Host, testPort_);
                break;
            case 2:
                result = ConnectToDB(testPort_);
                break;
            case 3:
                result = ConnectToDB(testPort_);
                if (result) {
                    QStringList& list = info.DatabaseList();
                    list.clear();
                    // The user-visible database names, with the names of IsHiddenTestDatabase left
                    // out.
                    auto r = info.Connection->OpenSQL(QStringLiteral("SHOW DATABASES"));
                    while (r->Next())
                        if (!IsHiddenTestDatabase(r->Text(0)))
                            list << r->Text(0);
                }
                break;
            default:
                result = ConnectToDB(testPort_);
                if (result && info.RunTestStatement && !info.TestStatement.trimmed().isEmpty())
                    info.Connection->OpenSQL(PrepareSQL(info.TestStatement, nullptr, DefaultPrefixArg()));
                break;
            }
        }
    } catch (const std::exception& e) {
        result = false;
        SetLastError(ExceptionMessage(e));
        LogException(e, QStringLiteral("TfmCheckConnect.ExecuteTest"));
    }
    // A non-interactive success only shows a message. Otherwise the dialog opens and the result is
    // taken from the four flags. A silent, non-interactive failure returns false with no dialog.
    if (!info.Silent || info.Interactive) {
        if (result && !info.Interactive) {
            ShowMessageInfo(text("cvSuccessfullyConnectedToDatabase"));
        } else {
            ExecuteDialog();
            result = InternetOk && HostOk && PortOk && DatabaseOk;
        }
    }
    if (!info.KeepConnected && info.Connection && info.Connection->Connected())
        info.Connection->Disconnect();
    // The tunnel is stopped whatever the outcome; an error in stopping it is only logged.
    if (sshStarted) {
        try {
            StopSSHClient(info.SSHOptions().LocalPort, info.Port, info.Host.trimmed());
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TfmCheckConnect.ExecuteTest_StopSSH"));
        }
    }
    // Cleared on return, so Start does nothing once ExecuteTest is over.
    info_ = nullptr;
    return result;
}

void TfmCheckConnect::StartClick()
{
    if (!info_)
        return;
    // The event loop in ConnectToDB handles user input and leaves this window enabled, so the
    // button is disabled to keep a second run from starting.
    btnStart->setEnabled(false);
    try {
        runSteps();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmCheckConnect.btnStartClick()"));
        DatabaseOk = false;
        // An unexpected error is shown on the database row.
        setRow(3, text("cvFailed"), text("BaseSuggestion"), detailLine(ExceptionMessage(e)), 0);
    }
    btnStart->setEnabled(true);
}

void TfmCheckConnect::runSteps()
{
    TTestInfo& info = *info_;
    // Clears status, suggestion, detail and icon of all four rows before a new run.
    for (int i = 0; i < 4; ++i)
        setRow(i, QString(), QString(), QString(), -1);
    const QString checking = text("cvChecking");
    auto failedLine = [this](const QString& line) {
        // Appends the last error as it is when called, so it must follow the failing probe
        // directly.
        return detailLine(line) + QLatin1Char('\n') + CheckConnectLastError();
    };

    // Internet
    QStringList detail;
    detail << detailLine(text("cvCheckingInternetConnection"));
    QStringList hosts;
    // The test's own internet host is tried ahead of the configured ones.
    if (!info.InternetHost.trimmed().isEmpty())
        hosts << info.InternetHost.trimmed();
    hosts << CheckConnectInternetHosts();
    bool answered = false;
    // Up to four rounds over the host list, ending at the first host that answers. With one own
    // host and the two defaults, at most 12 hosts are probed; a failing host costs one connect
    // wait.
    for (int round = 0; round < 4 && !answered; ++round) {
        for (const QString& host : hosts) {
            // Shows the lines collected so far before probing the next host.
            setRow(0, checking, textFmt("cvConnectingTo", {host}), detail.join(QLatin1Char('\n')), -1);
            detail << detailLine(textFmt("cvConnectingTo", {host}));
            if (ProbeHost(host)) {
                detail << detailLine(textFmt("cvConnectToOk", {host}));
                answered = true;
                break;
            }
            detail << failedLine(textFmt("cvConnectToFailed", {host}));
        }
    }
    InternetOk = answered;
    setRow(0, text(answered ? "cvSuccess" : "cvFailed"), text(answered ? "NoneSuggestion" : "InetSuggestion"),
           detail.join(QLatin1Char('\n')), answered ? 1 : 0);

    // database host
    const QString host = info.Host.trimmed();
    setRow(1, checking, textFmt("cvCheckingHost", {host}), QString(), -1);
    QString line = detailLine(textFmt("cvConnectingToHost", {host}));
    // Probes the database host on port 80 and by its own name, even when an SSH tunnel is used.
    HostOk = ProbeHost(host);
    line += QLatin1Char('\n') + (HostOk ? detailLine(textFmt("cvConnectingToHostOk", {host}))
                                        : failedLine(textFmt("cvConnectingToHostFailed", {host})));
    setRow(1, text(HostOk ? "cvSuccess" : "cvFailed"), text(HostOk ? "NoneSuggestion" : "HostSuggestion"), line,
           HostOk ? 1 : 0);

    // database port
    int port = testPort_;
    setRow(2, checking, textFmt("cvCheckingInfo", {host, port}), QString(), -1);
    line = detailLine(textFmt("cvConnectingToHost2", {host, port}));
    // If the port fails and is not 3306, 3306 is tried too. The row shows only the first result,
    // but a working 3306 becomes the port of the database step. Example: 3307 fails and 3306
    // accepts, so the row shows failed, PortOk is true, and the connect goes to 3306.
    const bool firstPortOk = CheckPort(host, port);
    line += QLatin1Char('\n') + (firstPortOk ? detailLine(textFmt("cvConnectingToHostOk_2", {host, port}))
                                             : failedLine(textFmt("cvConnectingToHostFailed_2", {host, port})));
    PortOk = firstPortOk;
    if (!firstPortOk && port != 3306) {
        line += QLatin1Char('\n') + detailLine(textFmt("cvConnectingToHost2", {host, 3306}));
        PortOk = CheckPort(host, 3306);
        line += QLatin1Char('\n') + (PortOk ? detailLine(textFmt("cvConnectingToHostOk_2", {host, 3306}))
                                            : failedLine(textFmt("cvConnectingToHostFailed_2", {host, 3306})));
        if (PortOk)
            port = 3306;
    }
    setRow(2, text(firstPortOk ? "cvSuccess" : "cvFailed"), text(firstPortOk ? "NoneSuggestion" : "PortSuggestion"),
           line, firstPortOk ? 1 : 0);

    // database
    const QString db = info.Database;
    setRow(3, checking, textFmt("cvCheckingOn", {db, host, port}), QString(), -1);
    line = detailLine(textFmt("cvOpeningDatabaseOn", {db, host, port}));
    DatabaseOk = ConnectToDB(port);
    // Here the test statement runs whenever it is not blank, whatever RunTestStatement says.
    if (DatabaseOk && !info.TestStatement.trimmed().isEmpty()) {
        try {
            info.Connection->OpenSQL(PrepareSQL(info.TestStatement, nullptr, DefaultPrefixArg()));
        } catch (const std::exception& e) {
            uCheckConnect_detail::SetLastError(ExceptionMessage(e));
            DatabaseOk = false;
        }
    }
    // Closed before the result line is written unless the test asks to keep the connection.
    if (info.Connection && info.Connection->Connected() && !info.KeepConnected)
        info.Connection->Disconnect();
    line += QLatin1Char('\n') + (DatabaseOk ? detailLine(textFmt("cvOpeningDatabaseOnOk", {db, host, port}))
                                            : failedLine(textFmt("cvOpeningDatabaseOnFailed", {db, host, port})));
    setRow(3, text(DatabaseOk ? "cvSuccess" : "cvFailed"), text(DatabaseOk ? "NoneSuggestion" : "BaseSuggestion"),
           line, DatabaseOk ? 1 : 0);
}
