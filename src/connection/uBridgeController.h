#pragma once
// The data flow of bridge mode: a configuration of the bridge type works on a local copy of
// the store database. The controller tests the bridge, fetches the store into the local copy
// and posts the recorded changes back in parts of 100 batch rows.
//
// A part the bridge applied leaves the batch, also when the bridge reported messages (they are
// logged and shown); only what the bridge did not confirm stays for the next post. A silent
// fetch (automated tasks) never empties a batch that still holds changes.
#include "uPHPBridge.h"

#include <QObject>
#include <QString>

#include <functional>

class TMyConnection;
class TCurlHTTPClient;

class TBridgeController : public QObject {
    Q_OBJECT
public:
    TBridgeController();

    QString Address;
    QString Login;
    QString Password;
    bool UseProxy = false;
    QString ProxyServer;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPassword;
    int MaxSendBridgeBlockSize = 512;   // KB
    bool VerifyServerCertificate = true;
    bool IgnoreHTTPContentLength = false;
    bool SilentGet = false;
    bool SilentPost = false;
    QString LastMessage;

    // The fields from the configuration (blank: the current one); errors are logged.
    void InitializeFromConfig(const QString& configName = QString());
    // The bridge's client settings on a client.
    void SetupHTTP(TCurlHTTPClient& client) const;
    // get_version: shows the result, stores DatabaseConnectionType; true on success.
    bool TestPHPConnection();
    // Fetches the store into the local copy; false on failure (nothing changed then).
    bool GetDataFromWeb(TMyConnection* connection);
    // Posts the batch; true when every part was posted.
    bool PostChangesToWeb();
    TBridgeController& SetSilentGet(bool value);
    TBridgeController& SetSilentPost(bool value);
    void SetLastMessage(const QString& text) { LastMessage = text; }

    // the URLs of the protocol
    QString VersionURL() const;
    QString GenerateURL() const;
    QString FragmentURLTemplate() const;
    QString PostURL() const;
    QString Hash() const;

    // --- seams (defaults: the program's message boxes) ---
    std::function<bool(const QString& question)> Confirm;
    TBridgeProgress OnProgress;
    // told after each part that the bridge confirmed
    std::function<void(int part, int parts)> AfterPartPosted;
    // the database that holds the batch (null: the store connection)
    TMyConnection* BatchConnection = nullptr;
    int FragmentRetryPauseMs = 5000;

signals:
    // every window reloads its data (after a retrieval)
    void RefreshAllRequested();

private:
    bool confirm(const QString& question);
    void showInfo(const QString& text, bool silent);
    void prepare(TGetPostPhp& client) const;
};

// The program's one controller.
TBridgeController& BridgeController();
