// The data flow of bridge mode.
#include "uBridgeController.h"

#include "uChangeBatch.h"
#include "uCommonUtils.h"
#include "uConnectingSplash.h"
#include "uConnectionState.h"
#include "uCustomBackupRestorer.h"
#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uHTMLMessageDialog.h"
#include "uMainDataConnection.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"
#include "uUtils.h"
#include "uUtilsWeb.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <thread>

#include <curl/curl.h>

namespace uBridgeController_detail {

// Formats the current local time with the locale's short date and long time format; the text is
// stored as the time of the last bridge read or write.
QString nowText()
{
    const QLocale l;
    return QDateTime::currentDateTime().toString(l.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                                 l.timeFormat(QLocale::LongFormat));
}

// True only in a widget application that has a top-level widget named fmMain.
bool hasMainWindow()
{
    // topLevelWidgets needs a QApplication, so a plain QCoreApplication, or none at all, stops
    // here with false.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fmMain"))
            return true;
    return false;
}

} // namespace uBridgeController_detail

TBridgeController& BridgeController()
{
    // Made on the first call and never deleted, so the one controller stays reachable for the rest
    // of the process.
    static TBridgeController* controller = new TBridgeController();   // lives until the process ends
    return *controller;
}

TBridgeController::TBridgeController() = default;

// Returns the controller so settings can be chained, e.g.
// BridgeController().SetSilentGet(true).SetSilentPost(true).
TBridgeController& TBridgeController::SetSilentGet(bool value)
{
    SilentGet = value;
    return *this;
}

TBridgeController& TBridgeController::SetSilentPost(bool value)
{
    SilentPost = value;
    return *this;
}

void TBridgeController::InitializeFromConfig(const QString& configName)
{
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        if (!settings)
            throw ESettingsError(QStringLiteral("No settings"));
        // A blank or whitespace-only name falls back to the current configuration.
        QString name = configName.trimmed();
        if (name.isEmpty())
            name = settings->GetCurrentConfigName();
        TConfigItem* item = settings->FindConfigItem(name);
        if (!item)
            throw ESettingsError(QStringLiteral("Not found configuration item \"%1\".").arg(name));
        const TBridgeSettings b = item->GetBridgeSettings();
        Address = b.BridgeAddress;
        Login = b.BridgeLogin;
        Password = b.BridgePassword;
        MaxSendBridgeBlockSize = b.MaxSendBridgeBlockSize;
        UseProxy = b.Proxy.Enabled;
        ProxyServer = b.Proxy.Host;
        // The port is kept as text; SetupHTTP parses it and falls back to 80.
        ProxyPort = QString::number(b.Proxy.Port);
        ProxyUser = b.Proxy.UserName;
        ProxyPassword = b.Proxy.Password;
        // An absent VerifyServerCertificate leaves checking on; only a stored false turns it off.
        VerifyServerCertificate = !item->ValueExists(QStringLiteral("VerifyServerCertificate")) ||
                                  item->GetBool(QStringLiteral("VerifyServerCertificate"));
        // IgnoreHTTPContentLength is the reverse: off unless it is stored and true.
        IgnoreHTTPContentLength = item->ValueExists(QStringLiteral("IgnoreHTTPContentLength")) &&
                                  item->GetBool(QStringLiteral("IgnoreHTTPContentLength"));
    } catch (const std::exception& e) {
        // Failures are only logged. Fields assigned before the throw keep their new values, and
        // the rest keep their old ones.
        LogException(e, QStringLiteral("TBridgeController.InitializeFromConfig()"));
    }
}

void TBridgeController::SetupHTTP(TCurlHTTPClient& client) const
{
    CURL* c = client.Handle();
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // the system's TLS defaults; the certificate is checked unless the user turned it off
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, VerifyServerCertificate ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, VerifyServerCertificate ? 2L : 0L);
    if (UseProxy) {
        bool ok = false;
        // A port that does not parse as a number, e.g. "" or "80a", becomes 80.
        int port = ProxyPort.trimmed().toInt(&ok);
        if (!ok)
            port = 80;
        const QByteArray host = ProxyServer.trimmed().toUtf8();
        // libcurl copies string options, so the local byte arrays may be released once the call
        // returns.
        curl_easy_setopt(c, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPORT, long(port));
        // Credentials are set only when a user name is given; a blank name leaves the proxy
        // without authentication, even if a password is stored.
        if (!ProxyUser.trimmed().isEmpty()) {
            const QByteArray user = ProxyUser.toUtf8();
            const QByteArray pass = ProxyPassword.toUtf8();
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, pass.constData());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        // An empty proxy string makes libcurl use no proxy at all, including one named in the
        // environment.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
}

QString TBridgeController::Hash() const
{
    return BridgeHash(Login, Password);
}

QString TBridgeController::VersionURL() const
{
    // The random token makes every version request URL different.
    return NormalizeURL(QStringLiteral("%1?task=get_version&hash=%2&random=%3").arg(Address.trimmed(), Hash(), GetRandomToken()));
}

QString TBridgeController::GenerateURL() const
{
    return NormalizeURL(QStringLiteral("%1?task=get_sql&hash=%2&dm=%3").arg(Address.trimmed(), Hash(), RandomUpperString(16)));
}

QString TBridgeController::FragmentURLTemplate() const
{
    // The filename and position placeholders are appended after NormalizeURL. They stay as
    // printf-style fields for the client to fill per fragment.
    return NormalizeURL(QStringLiteral("%1?task=get_sql_file&hash=%2&dm=%3").arg(Address.trimmed(), Hash(), RandomUpperString(16))) +
           QStringLiteral("&filename=%s&position=%d");
}

QString TBridgeController::PostURL() const
{
    // No hash in this URL; PostChangesToWeb passes Hash() to PostScriptToBridge separately.
    return NormalizeURL(QStringLiteral("%1?task=put_sql").arg(Address.trimmed()));
}

bool TBridgeController::confirm(const QString& question)
{
    // When the Confirm seam is set, it replaces the program's confirmation dialog, so automated
    // callers and tests can give the answer.
    return Confirm ? Confirm(question) : NeedConfirmation(question);
}

void TBridgeController::showInfo(const QString& text, bool silent)
{
    if (!silent)
        ShowMessageInfo(text);
}

void TBridgeController::prepare(TGetPostPhp& client) const
{
    // The lambda captures this. The clients it is given are locals of the methods below, so the
    // controller outlives them.
    client.SetOnSetupHTTP([this](TCurlHTTPClient& c) { SetupHTTP(c); });
    client.SetIgnoreContentLength(IgnoreHTTPContentLength);
    client.OnProgress = OnProgress;
    client.FragmentRetryPauseMs = FragmentRetryPauseMs;
}

bool TBridgeController::TestPHPConnection()
{
    bool ok = false;
    QString reply;
    QString error;
    // Either silent flag suppresses both the splash and the result box.
    const bool silent = SilentGet || SilentPost;
    // The splash is a widget, so it also needs a QApplication.
    const bool splash = !silent && qobject_cast<QApplication*>(QCoreApplication::instance());
    if (splash)
        ShowConnectionSplash(GetSharedStringConstant(QStringLiteral("TolvoL_Working"), QStringLiteral("Working...")));
    // the request runs beside the user interface, which keeps the splash moving meanwhile
    std::atomic<bool> finished{false};
    // Only this worker thread writes reply and error; the main thread reads them after finished is
    // set and the thread is joined.
    std::thread request([&]() {
        try {
            TCurlHTTPClient client;
            SetupHTTPClient(client);
            SetupHTTP(client);
            const QByteArray url = VersionURL().toUtf8();
            QByteArray body;
            curl_easy_setopt(client.Handle(), CURLOPT_URL, url.constData());
            // With FAILONERROR, an HTTP status of 400 or above makes Perform fail, so it shows up
            // in error rather than as a reply body.
            curl_easy_setopt(client.Handle(), CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(client.Handle(), CURLOPT_WRITEFUNCTION,
                             +[](char* d, size_t s, size_t n, void* t) -> size_t {
                                 static_cast<QByteArray*>(t)->append(d, qsizetype(s * n));
                                 return s * n;
                             });
            curl_easy_setopt(client.Handle(), CURLOPT_WRITEDATA, &body);
            if (client.Perform() != CURLE_OK)
                error = client.ErrorText();
            reply = QString::fromUtf8(body);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Set on both paths, including after a caught exception; otherwise the wait loop below
        // would never end.
        finished = true;
    });
    // Pumps events for up to 20 ms per round and sleeps 5 ms between rounds, so the window keeps
    // repainting while the request runs.
    while (!finished) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    request.join();
    if (splash)
        HideConnectionSplash();
    const QStringList lines = reply.trimmed().split(QLatin1Char('\n'));
    bool isInt = false;
    // Success needs no transport error and a reply of exactly two lines whose first is the integer
    // 0. For example, "0\nabc" passes and shows abc, while "1\nabc" or a one-line reply falls to
    // the last branch.
    if (error.isEmpty() && !reply.trimmed().isEmpty() && lines.size() == 2 && lines[0].trimmed().toInt(&isInt) == 0 && isInt) {
        ok = true;
        LastMessage = FormatStringConstant(QStringLiteral("TestSuccessful"), {lines[1].trimmed()});
    } else if (!error.isEmpty()) {
        LogException(EInOutError(error), QStringLiteral("TfmPreferences.TestPHPConnectACExecute"));
        LastMessage = FormatStringConstant(QStringLiteral("TestFailed_Error"), {error});
    } else {
        // lines.value(1) gives an empty string when the reply has fewer than two lines. The
        // bridge's <br> breaks become line breaks for the message box.
        QString second = lines.value(1);
        second.replace(QLatin1String("<br>"), QLatin1String("\n"));
        LastMessage = FormatStringConstant(QStringLiteral("TestFailed_Response"), {second});
    }
    showInfo(LastMessage, silent);
    // The outcome also sets the stored connection type: bridge on success, direct otherwise.
    if (TCustomManagerSettings* s = ManagerSettings())
        s->SetString(QStringLiteral("DatabaseConnectionType"), ok ? QStringLiteral("bridge") : QStringLiteral("direct"));
    return ok;
}

bool TBridgeController::GetDataFromWeb(TMyConnection* connection)
{
    using namespace uBridgeController_detail;
    TChangeBatch& batch = ChangeBatch();
    // The batch checks use the given connection, else BatchConnection, whose null lets the batch
    // fall back to the store connection. The restore below uses connection as given.
    TMyConnection* batchConnection = connection ? connection : BatchConnection;
    if (SilentGet) {
        // an automated fetch must not throw away changes that were never posted
        qint64 pending = 0;
        try {
            batch.FlushBatchUpdateList(batchConnection);
            pending = batch.GetBatchCount(batchConnection);
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TBridgeController.GetDataFromWeb()"));
            // A failed check counts as pending (-1), so the fetch is refused rather than risk
            // dropping unposted changes.
            pending = -1;
        }
        if (pending != 0) {
            LastMessage = FormatStringConstant(QStringLiteral("cvBridgeBatchNotEmpty"), {pending});
            WriteLogLine(LastMessage, QStringLiteral("TBridgeController.GetDataFromWeb()"));
            return false;
        }
    } else if (!confirm(GetStringConstant(QStringLiteral("GetDataFromWebQuestion")))) {
        // Declining is not a failure: nothing is fetched and true is returned.
        return true;
    }

    WriteLogLine(QStringLiteral("Start Get Data from Web..."));
    bool result = true;
    TGetPostPhp client;
    prepare(client);
    QString fileName;
    QString charset = QStringLiteral("utf8");
    try {
        // On return, fileName names the downloaded dump. The fourth argument shows progress only
        // for an interactive fetch.
        client.GetDataFromBridgeToFile(GenerateURL(), FragmentURLTemplate(), fileName, !SilentGet, charset);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmPreferences.GetDataBaseACExecute():GetPostPHP.GetDataFromBridgeToFile(...)"));
        if (!SilentGet)
            ShowMessageError(QString::fromUtf8(e.what()));
        // A failed download leaves no file name, so the else branch below reports it and nothing
        // is restored.
        fileName.clear();
        result = false;
    }
    WriteLogLine(QStringLiteral("Retrieved:  ") + fileName);
    if (result && !fileName.isEmpty() && QFile::exists(fileName)) {
        WriteLogLine(QStringLiteral("Start Restore..."));
        bool restored = false;
        try {
            TBatchCaptureSuspender suspend;
            auto restorer = TCustomBackupRestorer::Create(connection);
            // the batch table is not dropped before the dump is in: a failed restore keeps it
            restorer->Settings().ClearDatabase = false;
            restorer->RestoreScriptFromFile(fileName);
            // restored follows the restorer's own verdict; its error lines are logged either way.
            restored = restorer->Succeeded();
            for (const QString& line : restorer->ErrorList())
                WriteLogLine(line, QStringLiteral("TBridgeController.GetDataFromWeb()"));
            // Makes the batch table if it is missing after the restore, whether or not the restore
            // succeeded.
            batch.CreateBatch(connection);
            if (restored) {
                // Only a successful restore empties the batch and records the read time; on
                // failure the recorded changes stay for a later post.
                batch.DeleteBatch(connection);
                if (TCustomManagerSettings* s = ManagerSettings())
                    s->SetString(QStringLiteral("LastBridgeReadOperation"), nowText());
                // Only with a main window present is the main data connection dropped and
                // reconnected to the restored copy.
                if (hasMainWindow())
                    if (TMainDataConnection* main = MainDataConnection()) {
                        if (main->ZConnection1())
                            main->ZConnection1()->Disconnect();
                        main->CommonReconnectDataModule();
                    }
            }
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TBridgeController.GetDataFromWeb()"));
            restored = false;
        }
        if (!restored) {
            result = false;
            LastMessage = GetStringConstant(QStringLiteral("cvBridgeRestoreFailed"));
            if (!SilentGet)
                ShowMessageError(LastMessage);
        }
        // The downloaded dump is deleted whether or not it was restored.
        QFile::remove(fileName);
    } else {
        result = false;
        if (!fileName.isEmpty())
            LastMessage = fileName;
        WriteLogLine(QStringLiteral("Not exists file: ") + fileName);
    }
    // Emitted on every path that got past the confirmation, failures included.
    emit RefreshAllRequested();
    WriteLogLine(QStringLiteral("Finish Get Data from Web..."));
    return result;
}

bool TBridgeController::PostChangesToWeb()
{
    // A silent post starts with an empty LastMessage because the messages of each part are
    // appended to it below.
    if (SilentPost)
        LastMessage.clear();
    else if (!confirm(GetStringConstant(QStringLiteral("PostChangesToWebQuestion"))))
        return false;

    WriteLogLine(QStringLiteral("Start Post Changes to Web..."));
    TChangeBatch& batch = ChangeBatch();
    bool allPosted = true;
    bool anyPosted = false;
    try {
        // the pending list goes in first, so that the count is true
        batch.FlushBatchUpdateList(BatchConnection);
        // Example with PartRows 100: 250 rows give 250/100+1 = 3, and exactly 200 rows also give
        // 3. Parts may also grow to end on a whole statement, so the shown total can differ from
        // the parts actually sent.
        const int parts = int(batch.GetBatchCount(BatchConnection) / TChangeBatch::PartRows) + 1;
        int count = 0;
        int part = 0;
        QString partFile;
        // With count 0, the call flushes pending lines, marks the head and sets count to the rows
        // in this first part.
        batch.CreateBatchFilePart(count, partFile, BatchConnection);
        // Nothing in the batch: the loop below does not run and true is returned, but the success
        // box needs anyPosted and stays hidden.
        if (partFile.isEmpty()) {
            WriteLogLine(QStringLiteral("Batch file is empty..."));
            if (!SilentPost)
                ShowMessageInfo(GetStringConstant(QStringLiteral("cvBatchFileIsEmpty")));
        }
        // Stays utf8 unless the database's character set can be read; a failed query is only
        // logged.
        QString charset = QStringLiteral("utf8");
        try {
            TBatchCaptureSuspender suspend;
            TMyConnection* c = BatchConnection ? BatchConnection : TChangeBatch::Instance().StoreConnection();
            if (c && c->Connected())
                charset = c->GetValue(QStringLiteral("SELECT @@character_set_database AS `charset`")).toString();
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TBridgeController.PostChangesToWeb()"));
        }
        while (!partFile.isEmpty()) {
            ++part;
            TGetPostPhp client;
            prepare(client);
            client.PostCharset = charset;
            client.ShowProgress = !SilentPost;
            QString messages;
            QString rest;
            const QString caption = GetStringConstant(QStringLiteral("PostingScript")) + QLatin1Char(' ') +
                                    FormatStringConstant(QStringLiteral("TolvoL_Part"), {part, parts});
            // messages receives the bridge's text. rest names a file with what the bridge did not
            // confirm, when it reports one.
            client.PostScriptToBridge(partFile, PostURL(), messages, caption, MaxSendBridgeBlockSize, rest, Hash());
            // The part's file is deleted before its result is checked; on failure its rows are
            // still in the batch.
            QFile::remove(partFile);
            partFile.clear();
            if (client.Posted) {
                anyPosted = true;
                if (TCustomManagerSettings* s = ManagerSettings())
                    s->SetString(QStringLiteral("LastBridgeWriteOperation"), uBridgeController_detail::nowText());
                if (!messages.isEmpty()) {
                    // the part was applied: it leaves the batch; its messages go to the log
                    const QString head = FormatStringConstant(QStringLiteral("cvBridgePartMessages"), {part, parts});
                    WriteLogLine(head + QLatin1Char('\n') + messages, QStringLiteral("TBridgeController.PostChangesToWeb()"));
                    if (SilentPost) {
                        LastMessage += GetStringConstant(QStringLiteral("TfmPreferencesPostChangesACExecute_3")) +
                                       QLatin1Char('\n') + messages + QLatin1Char('\n');
                    } else {
                        try {
                            QString html = messages.toHtmlEscaped();
                            html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
                            ShowHTMLMessage(html, GetStringConstant(QStringLiteral("cvMessage")), nullptr,
                                            GetStringConstant(QStringLiteral("TfmPreferencesPostChangesACExecute_3")));
                        } catch (const std::exception& e) {
                            LogException(e, QStringLiteral("TfmPreferences.acPostChangesExecute(ShowHTMLMessageDialog(1))"));
                            ShowMessageError(messages);
                        }
                    }
                }
                if (AfterPartPosted)
                    AfterPartPosted(part, parts);
                // count still holds the rows of the part just posted, so this call deletes them
                // before building the next part. An empty fileName then ends the loop.
                batch.CreateBatchFilePart(count, partFile, BatchConnection);
                continue;
            }
            allPosted = false;
            WriteLogLine(QStringLiteral("Error: ") + messages);
            if (SilentPost) {
                LastMessage = GetStringConstant(QStringLiteral("TolvoL_Error")) + QLatin1Char('\n') + messages;
            } else {
                try {
                    ShowHTMLMessage(messages.toHtmlEscaped(), GetStringConstant(QStringLiteral("cvErrorPostingData")), nullptr,
                                    GetStringConstant(QStringLiteral("TolvoL_Error")));
                } catch (const std::exception& e) {
                    LogException(e, QStringLiteral("TfmPreferences.acPostChangesExecute(ShowHTMLMessageDialog(2))"));
                    ShowMessageError(messages);
                }
            }
            // Without a rest file the part's rows stay untouched, head marker included, so the
            // next post sends them again under the same token.
            if (!rest.isEmpty()) {
                // the part's rows give way to what the bridge did not confirm
                batch.ReplaceBatchHead(count, rest, BatchConnection);
                QFile::remove(rest);
            }
            // Posting stops at the first failed part; later rows stay in the batch.
            break;
        }
        // The success box needs at least one part posted and none failed.
        if (anyPosted && allPosted && !SilentPost)
            ShowMessageInfo(GetStringConstant(QStringLiteral("cvChangesSuccessfullyPosted")));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TBridgeController.PostChangesToWeb()"));
        // Any exception, including one from building a part, makes the result false.
        allPosted = false;
        if (SilentPost)
            LastMessage = GetStringConstant(QStringLiteral("TolvoL_Error")) + QLatin1Char('\n') + QString::fromUtf8(e.what());
        else
            ShowMessageError(QString::fromUtf8(e.what()));
    }
    WriteLogLine(QStringLiteral("Finish Post Changes to Web..."));
    return allPosted;
}
