// The common utilities: the error report and its error key, the skip list, settings.ini with
// the version section, the HTTP proxy set-up (against a real proxy on loopback), and the
// e-mail attachments folder.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <thread>

#include "uAppConstants.h"
#include "uCommonEmail.h"
#include "uCommonUtilsReport.h"
#include "uCustomManagerSettings.h"
#include "uExceptions.h"
#include "uHostObjects.h"
#include "uMyConnection.h"
#include "uRegistryStore.h"
#include "uUtils.h"
#include "uUtilsWeb.h"

// An exception class of the test's own; the report takes its class name from it, and the
// non-skipped test shows it gets a full report rather than the skip-list treatment.
BL_DECLARE_EXCEPTION(EStockMismatch, Exception)

namespace {

// the program log's lines, caught at the common-utilities object
class CapturingHost : public TCommonUtilsMethodsContainer {
public:
    // Keeps each log line in order, in brackets behind its context when there is one, which is the
    // form the report test compares against ("[Error reporting]: " plus the report); the last two
    // arguments are ignored.
    bool LogLine(const QString& message, const QString& context, const QString&, int) override
    {
        lines << (context.isEmpty() ? message : "[" + context + "]: " + message);
        return true;
    }
    QStringList lines;
};

// Puts the capturing host and the error-report hooks in place for each test and takes them out
// again, so the report sees a known top form, active control, child form and screenshot.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The previously installed methods object is kept so TearDown can put it back; host is a
        // member and dies with the fixture, so it must not stay installed afterwards.
        before_ = InstallCommonUtilsMethods(&host);
        form.setObjectName("fmProducts");
        edit = new QLineEdit(&form);
        edit->setObjectName("edSku");
        child.setObjectName("fmOrders");
        screenshot = QImage(64, 48, QImage::Format_RGB32);
        screenshot.fill(Qt::darkGreen);
        TErrorReportHooks hooks;
        // With withForm false both hooks return null, and the report then leaves out the form
        // lines and the form parts of the error key.
        hooks.ActiveForm = [this] { return withForm ? &form : nullptr; };
        hooks.ActiveChild = [this](QWidget*) { return withForm ? &child : nullptr; };
        hooks.Screenshot = [this] { return screenshot; };
        SetErrorReportHooks(hooks);
    }
    void TearDown() override
    {
        // Hooks are cleared before the old host returns, so no later report calls into this
        // fixture's lambdas.
        SetErrorReportHooks({});
        InstallCommonUtilsMethods(before_);
    }
    // Throws E and catches it as std::exception, so the handler gets a base reference and must
    // find the exception's class name from the thrown object itself; E needs a constructor taking
    // the message.
    template <class E>
    TErrorReport Report(QObject* sender, const QString& message)
    {
        TErrorReport r;
        try {
            throw E(message);
        } catch (const std::exception& e) {
            QuorvellHandleException(nullptr, sender, e, r);
        }
        return r;
    }

    CapturingHost host;
    ICommonUtilsMethods* before_ = nullptr;
    QWidget form;
    QLineEdit* edit = nullptr;
    QWidget child;
    QImage screenshot;
    bool withForm = true;
};

TEST_F(ErrorReportTest, ReportHasItsLinesKeyAndScreenshot)
{
    // The form is shown and the edit focused so that edSku is the active control the report names.
    form.show();
    edit->setFocus();
    QPushButton button;
    button.setObjectName("btnSave");

    const TErrorReport r = Report<EStockMismatch>(&button, "Stock of SKU 17 does not match");
    EXPECT_FALSE(r.Skipped);
    // The key joins sender name, sender class, exception class, top form, active control and child
    // form with underscores.
    EXPECT_EQ(r.ErrorKey, "btnSave_QPushButton_EStockMismatch_fmProducts_edSku_fmOrders");

    // Report lines are separated by CRLF.
    const QStringList lines = r.Report.split("\r\n");
    // Ten lines at least: the seven fixed lines, the administrator line, "Call stack:" and one
    // frame.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Module. ver.: [%1]").arg(GetFileVersionStr(QString(), true)));
    EXPECT_EQ(lines[1], "Sender: name - \"btnSave\", class - \"QPushButton\".");
    EXPECT_EQ(lines[2], "Exception: class - \"EStockMismatch\"");
    EXPECT_EQ(lines[3], "Message: \"Stock of SKU 17 does not match\"");
    EXPECT_EQ(lines[4], "Top form: \"fmProducts\",");
    EXPECT_EQ(lines[5], "Active control: \"edSku\",");
    EXPECT_EQ(lines[6], "Top child form: \"fmOrders\",");
    EXPECT_TRUE(lines[7].startsWith("Is administrator: "));
    EXPECT_TRUE(lines.contains("Call stack:"));
    EXPECT_GT(lines.size() - lines.indexOf("Call stack:"), 1) << "no stack frames";

    // the JPEG of the desktop at quality 45
    QByteArray expected;
    // The expected bytes are the same image saved as JPEG at quality 45, so the comparison relies
    // on the encoder giving identical output for identical input.
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(screenshot.save(&buffer, "JPEG", 45));
    EXPECT_EQ(r.Screenshot, expected);

    // the whole report went to the log under "Error reporting"
    ASSERT_FALSE(host.lines.isEmpty());
    EXPECT_EQ(host.lines.last(), "[Error reporting]: " + r.Report);
}

TEST_F(ErrorReportTest, NoSenderGivesNullTwice)
{
    withForm = false;
    const TErrorReport r = Report<EStockMismatch>(nullptr, "x");
    // With no sender both name and class become NULL, and with no form the key stops after the
    // exception class.
    EXPECT_EQ(r.ErrorKey, "NULL_NULL_EStockMismatch");
    EXPECT_TRUE(r.Report.contains("Sender: name - \"NULL\", class - \"NULL\"."));
    EXPECT_FALSE(r.Report.contains("Top form"));
}

TEST_F(ErrorReportTest, SkippedClassIsOnlyLoggedInAnyLetterCase)
{
    // An EDatabaseError is on the skip list: key, report and screenshot stay empty, and a single
    // line without a context prefix goes to the log.
    const TErrorReport r = Report<EDatabaseError>(nullptr, "Field 'sku' must have a value");
    EXPECT_TRUE(r.Skipped);
    EXPECT_TRUE(r.ErrorKey.isEmpty());
    EXPECT_TRUE(r.Report.isEmpty());
    EXPECT_TRUE(r.Screenshot.isEmpty());
    EXPECT_EQ(host.lines, QStringList{"Exception: class - \"EDatabaseError\", Message: Field 'sku' must have a value"});
}

TEST(CommonUtilsReport, AddToStringJoinsWithCrLf)
{
    QString s;
    // The first string gets no leading separator; each later one is joined with CRLF.
    AddToString(s, "a");
    AddToString(s, "b");
    EXPECT_EQ(s, "a\r\nb");
    QString facts;
    FillExtendedLogString(facts);
    EXPECT_TRUE(facts.startsWith("Is administrator: "));
    // The working directory is listed with a trailing slash.
    EXPECT_TRUE(facts.contains("\r\nApplication current working directory: " + QDir::currentPath() + "/\r\n"));
    EXPECT_TRUE(facts.contains("\r\nMemory info:\r\n"));
}

// ---- settings.ini ---------------------------------------------------------------------------------

TEST(SettingsIni, MadeWithTheVersionSectionAndLayoutsResetWhenMissing)
{
    // A suffix goes between "settings" and ".ini" in the program data folder.
    EXPECT_EQ(GetSettingsIniFileName("X"), GetProgramDataDir() + "settingsX.ini");
    const QString ini = GetSettingsIniFileName();
    // Removed so CheckVersionIniFile takes its missing-file path.
    QFile::remove(ini);
    // A stored grid layout under the layout key is written first so the test can see whether
    // CheckVersionIniFile deletes it.
    const QString layoutKey = GetConstants()->GetGridLayoutKey() + "\\fmProducts";
    {
        TRegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(layoutKey, true));
        reg.WriteString("cxGrid1", "layout");
        reg.CloseKey();
    }

    // A missing file is created with the version section, and the stored grid layouts are dropped.
    CheckVersionIniFile();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.contains("[AppVersionSect]")) << text.toStdString();
    EXPECT_TRUE(text.contains("Version=" + GetFileVersionStr(QString(), true))) << text.toStdString();
    EXPECT_FALSE(TRegistryStore().KeyExists(layoutKey));
    f.close();

    // present: nothing changes, whatever version it holds
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An outdated version is written on purpose: it shows that presence alone stops both the
    // rewrite and the layout reset.
    f.write("[AppVersionSect]\r\nVersion=0.0.1 (Build: 1)\r\n");
    f.close();
    {
        TRegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(layoutKey, true));
        reg.WriteString("cxGrid1", "layout");
        reg.CloseKey();
    }
    CheckVersionIniFile();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[AppVersionSect]\r\nVersion=0.0.1 (Build: 1)\r\n"));
    EXPECT_TRUE(TRegistryStore().KeyExists(layoutKey));
}

// ---- proxy ----------------------------------------------------------------------------------------

struct TProxyCase {
    const char* port;
    const char* user;
    int expectedPort;
    bool expectedAuth;
};

class ProxySetup : public ::testing::TestWithParam<TProxyCase> {};

TEST_P(ProxySetup, PortAndAuthenticationFollowTheSettings)
{
    // The server name is padded with spaces to show it is trimmed, while the password keeps its
    // spaces.
    TCustomManagerSettings* s = ManagerSettings();
    s->SetBool("UseWWWProxyServer", true);
    s->SetString("UseWWWProxyServerName", "  proxy.local ");
    s->SetString("UseWWWProxyServerPort", GetParam().port);
    s->SetString("UseWWWProxyUserName", GetParam().user);
    s->SetString("UseWWWProxyUserPassword", " secret ");
    const THTTPProxySetup p = GetHTTPProxySetup();
    EXPECT_EQ(p.Host, "proxy.local");
    EXPECT_EQ(p.Port, GetParam().expectedPort);
    EXPECT_EQ(p.BasicAuthentication, GetParam().expectedAuth);
    EXPECT_EQ(p.Password, " secret ");
    EXPECT_EQ(p.UserAgent, "Mozilla/3.0");
    // With the proxy switched off the set-up comes back empty: no host and port 0.
    s->SetBool("UseWWWProxyServer", false);
    EXPECT_TRUE(GetHTTPProxySetup().Host.isEmpty());
    EXPECT_EQ(GetHTTPProxySetup().Port, 0);
}

// An empty or non-numeric port falls back to 80, " 3128 " is trimmed to 3128, and a user name of
// spaces counts as none, so basic authentication stays off.
INSTANTIATE_TEST_SUITE_P(Cases, ProxySetup,
                         ::testing::Values(TProxyCase{"", "", 80, false}, TProxyCase{"abc", "   ", 80, false},
                                           TProxyCase{" 3128 ", "shop", 3128, true}));

// A one-request HTTP proxy on loopback that records what it was sent.
class LoopbackProxy {
public:
    // Serve runs on its own thread from construction on; the destructor waits for it, which means
    // one request or a timeout.
    LoopbackProxy() { thread_ = std::thread([this] { Serve(); }); }
    ~LoopbackProxy() { thread_.join(); }
    int Port() const { return port_; }
    QByteArray Request() const { return request_; }

private:
    void Serve()
    {
        QTcpServer server;
        // Port 0 lets the system choose a free port; port_ is written before ready_, so a reader
        // that sees ready_ also sees the port.
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        ready_ = true;
        // Without a client in 10 s the thread ends and request_ stays empty.
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket* s = server.nextPendingConnection();
        // Reads until the blank line that ends the headers, or until 5 s pass with no data; a body
        // is never read.
        while (!request_.contains("\r\n\r\n") && s->waitForReadyRead(5000))
            request_ += s->readAll();
        // A fixed two-byte reply so the client sees a complete response and Perform returns.
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        s->waitForBytesWritten(5000);
        s->disconnectFromHost();
    }
    std::thread thread_;

public:
    std::atomic<bool> ready_{false};
    std::atomic<int> port_{0};
    QByteArray request_;
};

TEST(ProxySetup, RequestGoesThroughTheProxyWithAgentAndBasicAuthentication)
{
    LoopbackProxy proxy;
    // Waits until the server thread has a port to hand out.
    while (!proxy.ready_)
        QThread::msleep(5);
    TCustomManagerSettings* s = ManagerSettings();
    s->SetBool("UseWWWProxyServer", true);
    s->SetString("UseWWWProxyServerName", "127.0.0.1");
    s->SetString("UseWWWProxyServerPort", QString::number(proxy.Port()));
    s->SetString("UseWWWProxyUserName", "shop");
    s->SetString("UseWWWProxyUserPassword", "pw");

    TCurlHTTPClient client;
    SetupHTTPClient(client);
    // The proxy is set on the curl handle, so the request goes to the loopback server with the
    // absolute URL in its request line and the target host is never contacted.
    SetupHTTPProxy(client.Handle());
    curl_easy_setopt(client.Handle(), CURLOPT_URL, "http://store.example.invalid/feed.csv");
    const CURLcode rc = client.Perform();
    // Switched off before the assertions so a failing ASSERT does not leave the proxy on for later
    // tests.
    s->SetBool("UseWWWProxyServer", false);
    ASSERT_EQ(rc, CURLE_OK) << client.ErrorText().toStdString();
    const QByteArray req = proxy.Request();
    EXPECT_TRUE(req.startsWith("GET http://store.example.invalid/feed.csv HTTP/1.1\r\n")) << req.constData();
    EXPECT_TRUE(req.contains("\r\nUser-Agent: Mozilla/3.0\r\n")) << req.constData();
    // Basic authentication carries base64 of "user:password".
    EXPECT_TRUE(req.contains("\r\nProxy-Authorization: Basic " + QByteArray("shop:pw").toBase64() + "\r\n"))
        << req.constData();
}

TEST(ProxySetup, ReplyByteOrderMarkIsSkipped)
{
    // A leading UTF-8 byte order mark is dropped; text without one comes back unchanged.
    EXPECT_EQ(SkipReplyByteOrderMark("\xEF\xBB\xBFsku;qty"), QByteArray("sku;qty"));
    EXPECT_EQ(SkipReplyByteOrderMark("sku;qty"), QByteArray("sku;qty"));
}

// ---- e-mail support -------------------------------------------------------------------------------

TEST(EmailSupport, AttachmentsFolderIsEmptiedAtStartAndRemovedAtTheEnd)
{
    const QString dir = GetTempDir() + "Bl_Attachments/";
    ASSERT_TRUE(QDir().mkpath(dir + "sub"));
    // A file at the top, one in a subfolder and one without an extension, all to be cleared at
    // start.
    for (const QString& f : {dir + "left.pdf", dir + "sub/old.png", dir + "noext"}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    InitializeEmailSupport();
    EXPECT_EQ(AttachmentsDirAtStartup(), dir);
    EXPECT_TRUE(QDir(dir).exists());
    EXPECT_FALSE(QFile::exists(dir + "left.pdf"));
    EXPECT_FALSE(QFile::exists(dir + "noext"));
    EXPECT_FALSE(QFile::exists(dir + "sub/old.png"));
    // Files are deleted at any depth while the folders themselves stay.
    EXPECT_TRUE(QDir(dir + "sub").exists()); // emptied, not removed

    TEmailSupportRoutinesClass support;
    EXPECT_EQ(support.AttachmentsDir, dir);
    // Tag and attribute names match in any letter case; a src whose quote is never closed is not
    // taken.
    support.ParseHTML("<p><img src=\"cid:logo.png\"> and <IMG SRC=\"https://shop/a.jpg\"></p><img src=\"broken");
    EXPECT_EQ(support.ImageSources, (QStringList{"cid:logo.png", "https://shop/a.jpg"}));

    FinalizeEmailSupport();
    // Finalizing removes the folder itself.
    EXPECT_FALSE(QDir(dir).exists());
}

TEST(EmailSupport, TemplatePlaceholderIsRegisteredWhileItLives)
{
    TCommonUtilsMethodsContainer host;
    ICommonUtilsMethods* before = InstallCommonUtilsMethods(&host);
    InitializeEmailSupport();
    const QList<TComponentFactory> classes = MainDataComponentClasses();
    ASSERT_EQ(classes.size(), 1);
    {
        std::unique_ptr<QObject> placeholder(classes[0](nullptr));
        // Creating the placeholder registers one notify handler bound to it; destroying it takes
        // the handler away again.
        ASSERT_EQ(host.NotifyHandlers().size(), 1);
        EXPECT_EQ(host.NotifyHandlers()[0].second, placeholder.get());
    }
    EXPECT_TRUE(host.NotifyHandlers().isEmpty());
    InstallCommonUtilsMethods(before);
    FinalizeEmailSupport();
}

} // namespace
