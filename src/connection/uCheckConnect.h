#pragma once
// The connection test: the one way to try connection values. Silently (the connection wizard
// runs single tests and reads the error text) or as the step-by-step check dialog with four
// diagnostic steps: Internet, database host, database port, database.
//
//   TTestInfo info; info.Host = ...; info.TestKind = 3; info.Silent = true;
//   TfmCheckConnect dlg;
//   if (dlg.ExecuteTest(info)) ... info.DatabaseList() ...; else ... CheckConnectLastError() ...
//
// The database step connects on a worker thread of its own and gives up after the time-out;
// a worker left behind never touches the dialog or the caller's data.
#include "uDialogBase.h"

#include <QString>
#include <QStringList>

#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMyConnection;

class TTestInfo {
public:
    struct THTTPProxy {
        QString Server;
        QString UserName;
        QString Password;
        int Port = 8080;
    };
    struct THTTPOptions {
        QString Address;   // the HTTP tunnel script
        std::unique_ptr<THTTPProxy> Proxy;
        THTTPProxy& GetProxy();
    };
    struct TSSHOptions {
        QString User;
        QString Password;
        int LocalPort = 3307;
        int WaitTime = 10000;   // ms
        int Port = 22;          // the SSH server's port
        QString Host;
        bool HostSameAsDBHost = true;
    };

    TTestInfo();
    ~TTestInfo();
    TTestInfo(const TTestInfo& other);
    TTestInfo& operator=(const TTestInfo& other);   // copies every field but the connection

    // the connection of the test (made by the test; left open with KeepConnected)
    std::unique_ptr<TMyConnection> Connection;
    QString Database;
    QString Host;
    int Port = 3306;
    QString User;
    QString Password;
    // "mysql-5" a server on the network, a kind containing "embedded" the local server
    QString ConnectionKind = QStringLiteral("mysql-5");
    QString InternetHost;
    int TimeOut = 10000;         // ms, database step
    bool Silent = false;
    bool KeepConnected = false;
    bool RunTestStatement = false;
    QString TestStatement;
    bool Interactive = false;
    int TestKind = 0;            // 0 open database, 1 host and port, 2 log in, 3 log in and list databases

    QStringList& DatabaseList();
    bool HasDatabaseList() const { return databaseList_ != nullptr; }
    THTTPOptions& HTTPOptions();
    bool HasHTTPOptions() const { return http_ != nullptr; }
    TSSHOptions& SSHOptions();
    bool HasSSHOptions() const { return ssh_ != nullptr; }
    void FreeSSHOptions() { ssh_.reset(); }
    bool IsEmbedded() const;
    bool UsesHTTPTunnel() const;

private:
    std::unique_ptr<QStringList> databaseList_;
    std::unique_ptr<THTTPOptions> http_;
    std::unique_ptr<TSSHOptions> ssh_;
};

// the error text of the last failed step of any test
QString CheckConnectLastError();
// the hosts of the Internet step after the caller's own (setting "CheckConnectInternetHosts")
QStringList CheckConnectInternetHosts();
// the time-out of the database step: the given one between 5000 and 60000 ms, else 10000
int CheckConnectTimeOut(int requestedMs);
// whether a name of "SHOW DATABASES" is left out of the database list of kind 3
bool IsHiddenTestDatabase(const QString& name);

class TfmCheckConnect : public TfmDialogBase {
    Q_OBJECT
public:
    explicit TfmCheckConnect(QWidget* parent = nullptr);
    ~TfmCheckConnect() override;

    // Runs the test the information describes; never raises.
    bool ExecuteTest(TTestInfo& info);

    // the steps' results of the last run (all true before one ran)
    bool InternetOk = true, HostOk = true, PortOk = true, DatabaseOk = true;

    // The steps. Each stores its error text as the last error on failure.
    bool ConnectToDB(int port);
    bool CheckPort(const QString& host, int port);
    bool ProbeHost(const QString& host);

    QTreeWidget* cxTLCheck = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnDetails = nullptr;
    // the rows: 0 Internet, 1 database host, 2 database port, 3 database
    QTreeWidgetItem* Row(int index) const;
    QString RowStatus(int index) const;
    QString RowDetail(int index) const;
    bool DetailsShown() const { return detailsShown_; }

    // "hh:mm" detail lines use this clock's local time; the connect of port probes waits
    // this long before it looks again (ms)
    int PortSettleMs = 1000;
    int ProbeTimeoutMs = 4000;

public slots:
    void StartClick();
    void DetailsClick();

private:
    void setRow(int index, const QString& status, const QString& suggestion, const QString& detail, int state);
    QString detailLine(const QString& text) const;
    QString text(const char* key) const;
    QString textFmt(const char* key, const QVariantList& args) const;
    void runSteps();

    TTestInfo* info_ = nullptr;
    bool usesSSH_ = false;
    int testPort_ = 3306;
    bool detailsShown_ = false;
};
