// What the user sees while bridge mode talks to the store: the progress window of a fetch and
// of a post (Cancel asks, No goes on, Yes stops and keeps the batch), the "please wait" splash
// of the bridge test, and nothing at all in silent runs. A small bridge stand-in on loopback
// answers slowly enough for the windows to be seen.
#include <gtest/gtest.h>

#include "TestDatabase.h"

#include "uBridgeController.h"
#include "uChangeBatch.h"
#include "uConnectingSplash.h"
#include "uHTMLMessageDialog.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uPHPBridge.h"
#include "uProgressDual.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The stand-in: every task answers after DelayMs with the reply the test sets.
class TSlowBridge : public QObject {
public:
    // Listens on a system-chosen loopback port. Each accepted socket's readyRead feeds read(), and
    // nextPendingConnection makes the sockets children of the server.
    explicit TSlowBridge(int delayMs = 600, const QByteArray& sqlReply = QByteArray())
        : DelayMs(delayMs)
        , SqlReply(sqlReply)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
        });
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/bridge.php").arg(server_.serverPort()); }

    int DelayMs = 600;
    // Replies start with a status line. TestPHPConnection succeeds when the version reply starts
    // with 0, as the last test checks.
    QByteArray VersionReply = "0\n2.1";
    QByteArray SqlReply;   // get_sql
    QByteArray PutReply = "0";
    QStringList Tasks;
    // called when a request has arrived, before the answer is delayed
    std::function<void(const QString& task)> OnRequest;

private:
    // Collects a socket's bytes across readyRead calls until the whole header and the
    // Content-Length body have arrived.
    void read(QTcpSocket* s)
    {
        QByteArray& buf = buffers_[s];
        buf += s->readAll();
        const qsizetype headEnd = buf.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buf.left(headEnd).toLower();
        // A client sending Expect: 100-continue gets one 100 Continue per socket before it sends
        // the body.
        if (head.contains("expect: 100-continue") && !continued_.contains(s)) {
            continued_ << s;
            s->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        qsizetype length = 0;
        const qsizetype at = head.indexOf("content-length:");
        if (at >= 0)
            length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        // The +4 covers the blank line that ends the header.
        if (buf.size() < headEnd + 4 + length)
            return;
        // Takes the task from the request line, cutting at the first & and at the space before the
        // HTTP version. For example, "POST /bridge.php?task=put_sql&x=1 HTTP/1.1" gives put_sql.
        const QByteArray line = buf.left(buf.indexOf("\r\n"));
        const qsizetype t = line.indexOf("task=");
        QString task = QString::fromLatin1(line.mid(t + 5)).section(QLatin1Char('&'), 0, 0).section(QLatin1Char(' '), 0, 0);
        Tasks << task;
        // Drops the buffer, so a next request on the same socket starts clean.
        buffers_.remove(s);
        if (OnRequest)
            OnRequest(task);
        // get_version and get_sql get their own replies; any other task gets PutReply.
        const QByteArray body = task == QLatin1String("get_version") ? VersionReply
                                : task == QLatin1String("get_sql")   ? SqlReply
                                                                     : PutReply;
        // The socket may be destroyed or disconnected during the delay. QPointer turns destruction
        // into a null check, and an unconnected socket gets no reply.
        QPointer<QTcpSocket> p(s);
        QTimer::singleShot(DelayMs, this, [p, body] {
            if (!p || p->state() != QAbstractSocket::ConnectedState)
                return;
            // Each answer closes the connection, so every request uses a fresh connection.
            p->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n" + body);
            p->disconnectFromHost();
        });
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<QTcpSocket*> continued_;
};

// Watches the top-level windows while an exchange runs.
struct TWindowWatch {
    QTimer timer;
    int progressSeen = 0;
    QStringList hints;
    bool splashSeen = false;
    // Called on every sighting, up to every 10 ms, so test callbacks guard with their own flag.
    std::function<void(TfmProgressDual*)> onProgress;
    // Polls every 10 ms from the event loop, which keeps running while the controller's windows
    // are up. It counts sightings of visible progress windows, keeps each distinct hint text once,
    // and notes whether a connection splash existed.
    TWindowWatch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfmProgressDual*>(w); d && d->isVisible()) {
                    ++progressSeen;
                    if (!hints.contains(d->HintLabel->text()))
                        hints << d->HintLabel->text();
                    if (onProgress)
                        onProgress(d);
                }
            if (TfmConnectionSplash::Current())
                splashSeen = true;
        });
        timer.start();
    }
};

// Counts hidden progress windows too, so 0 means none are left at all.
int progressWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfmProgressDual*>(w))
            ++n;
    return n;
}

// a database on the test server with the batch table and a table of the little store
struct TLocalCopy {
    QString name;
    std::unique_ptr<TMyConnection> c;
    // Creates a fresh database prefixed blprog, holding table t1 and the batch table.
    TLocalCopy()
    {
        name = BlTest::CreateFreshDatabase(QStringLiteral("blprog"));
        c = BlTest::ConnectTestServer(name);
        c->ExecSQL(QStringLiteral("CREATE TABLE t1 (a INT)"));
        ChangeBatch().CreateBatch(c.get());
    }
    ~TLocalCopy()
    {
        // Closes the connection before the database is dropped.
        c.reset();
        BlTest::DropDatabase(name);
    }
    // Captures n inserts with values 0 to n-1 as changes of this database, then flushes them into
    // its batch table.
    void addChanges(int n)
    {
        for (int i = 0; i < n; ++i)
            ChangeBatch().AppendCaptured(
                TChangeBatch::CaptureLines(QStringLiteral("INSERT INTO t1 VALUES (%1)").arg(i), name));
        ChangeBatch().FlushBatchUpdateList(c.get());
    }
};

// the controller aimed at the stand-in; boxes and message windows answered and counted
struct TControllerSetup {
    // Binds to the program's shared controller; the destructor puts its fields and hooks back for
    // later tests.
    TBridgeController& c = BridgeController();
    QStringList boxes;
    QStringList htmlWindows;
    int cancelAnswer = mrNo;
    TControllerSetup(const TSlowBridge& bridge, TMyConnection* batch)
    {
        c.Address = bridge.Address();
        c.Login = QStringLiteral("owner");
        c.Password = QStringLiteral("secret");
        c.UseProxy = false;
        c.SilentGet = c.SilentPost = false;
        c.BatchConnection = batch;
        c.Confirm = [](const QString&) { return true; };
        c.OnProgress = nullptr;
        c.AfterPartPosted = nullptr;
        c.LastMessage.clear();
        // Silent mode off, so windows appear.
        SetSilentModeQuery([] { return false; });
        // Every box is recorded. A box with a Yes button is a question and gets cancelAnswer (mrNo
        // unless a test changes it); any other box is closed with mrOk.
        SetMessageBoxShowHook([this](TMessageDlg* b) {
            boxes << b->Text();
            const bool question = b->ButtonByName(QStringLiteral("Yes")) != nullptr;
            b->done(question ? cancelAnswer : mrOk);
        });
        SetHTMLMessageShowHook([this](TfmHTMLMessageDialog* d) {
            htmlWindows << d->windowTitle();
            // Each HTML window is recorded and then closed on the next event-loop pass, after it
            // has been shown.
            QTimer::singleShot(0, d, [d] { d->done(QDialog::Accepted); });
        });
    }
    ~TControllerSetup()
    {
        c.BatchConnection = nullptr;
        c.Confirm = nullptr;
        c.SilentGet = c.SilentPost = false;
        SetMessageBoxShowHook(nullptr);
        SetHTMLMessageShowHook(nullptr);
        SetSilentModeQuery(nullptr);
    }
};

// The reply to get_sql: two leading lines, then SQL that leaves t1 holding 7 and 8, so a good
// fetch gives SUM 15.
const QByteArray kDump = "0\n0\nDROP TABLE IF EXISTS `t1`;\nCREATE TABLE `t1` (`a` INT);\nINSERT INTO `t1` VALUES (7),(8);\n";

} // namespace

TEST(BridgeProgress, FetchShowsTheWaitingWindowAndEndsWithItClosed)
{
    BL_REQUIRE_TEST_SERVER();
    // A 600 ms delay keeps the progress window up across many 10 ms polls.
    TSlowBridge bridge(600, kDump);
    TLocalCopy local;
    TControllerSetup setup(bridge, local.c.get());
    TWindowWatch watch;
    ASSERT_TRUE(setup.c.GetDataFromWeb(local.c.get())) << setup.c.LastMessage.toStdString();
    EXPECT_GT(watch.progressSeen, 0);
    EXPECT_TRUE(watch.hints.contains(GetStringConstant(QStringLiteral("cvBridgeGenerating")))) << watch.hints.join('|').toStdString();
    EXPECT_EQ(progressWindows(), 0);
    EXPECT_EQ(local.c->GetValue(QStringLiteral("SELECT SUM(a) FROM t1")).toInt(), 15);
    EXPECT_TRUE(setup.boxes.isEmpty()) << setup.boxes.join('|').toStdString();
}

TEST(BridgeProgress, CancelledFetchAskedYesStopsWithTheCopyUntouched)
{
    BL_REQUIRE_TEST_SERVER();
    TSlowBridge bridge(3000, kDump);
    TLocalCopy local;
    // A row of 1 before the fetch: a SUM still 1 afterwards shows the copy was not replaced.
    local.c->ExecSQL(QStringLiteral("INSERT INTO t1 VALUES (1)"));
    TControllerSetup setup(bridge, local.c.get());
    setup.cancelAnswer = mrYes;
    TWindowWatch watch;
    bool pressed = false;
    watch.onProgress = [&](TfmProgressDual* d) {
        if (!pressed) {
            pressed = true;
            // The click is queued, not run inside the watch's timer slot.
            QTimer::singleShot(0, d, [d] { d->CancelBtnClick(); });
        }
    };
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(setup.c.GetDataFromWeb(local.c.get()));
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(progressWindows(), 0);
    EXPECT_EQ(local.c->GetValue(QStringLiteral("SELECT SUM(a) FROM t1")).toInt(), 1);
    // the question, then the error box telling of the abort
    ASSERT_EQ(setup.boxes.size(), 2) << setup.boxes.join('|').toStdString();
    EXPECT_TRUE(setup.boxes[1].contains(GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QString())));
}

// Cancel during a post: No goes on and posts everything, Yes stops and keeps the batch.
TEST(BridgeProgress, CancelOfAPostAsksFirst)
{
    BL_REQUIRE_TEST_SERVER();
    struct Case {
        int answer;
        bool posted;
    };
    // No lets the post go on and succeed; Yes stops it.
    for (const Case& k : {Case{mrNo, true}, Case{mrYes, false}}) {
        TSlowBridge bridge(1500);
        TLocalCopy local;
        local.addChanges(30);
        // 30 changes form exactly one batch.
        ASSERT_EQ(ChangeBatch().GetBatchCount(local.c.get()), 1);
        TControllerSetup setup(bridge, local.c.get());
        setup.cancelAnswer = k.answer;
        TWindowWatch watch;
        bool pressed = false;
        watch.onProgress = [&](TfmProgressDual* d) {
            if (!pressed && !bridge.Tasks.isEmpty()) {
                pressed = true;
                QTimer::singleShot(0, d, [d] { d->CancelBtnClick(); });
            }
        };
        const bool result = setup.c.PostChangesToWeb();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(result, k.posted) << k.answer;
        EXPECT_EQ(progressWindows(), 0);
        EXPECT_TRUE(watch.hints.join('|').contains(QStringLiteral("[Part 1 of 1]"))) << watch.hints.join('|').toStdString();
        ASSERT_FALSE(setup.boxes.isEmpty());
        // The first box is the confirmation question that Cancel asks.
        EXPECT_EQ(setup.boxes.first(), GetSharedStringConstant(QStringLiteral("uUtils_NeedConfirmation_1"), QString()));
        if (k.posted) {
            EXPECT_EQ(ChangeBatch().GetBatchCount(local.c.get()), 0);
            EXPECT_TRUE(setup.htmlWindows.isEmpty());
        } else {
            // every change is still there for the next post
            QString file;
            ChangeBatch().CreateBatchFile(file, local.c.get());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            f.close();
            QFile::remove(file);
            for (int i = 0; i < 30; ++i)
                EXPECT_TRUE(text.contains(QStringLiteral("INSERT INTO t1 VALUES (%1)").arg(i))) << i;
            EXPECT_EQ(setup.htmlWindows.size(), 1);
        }
    }
}

TEST(BridgeProgress, SilentRunsShowNoWindow)
{
    BL_REQUIRE_TEST_SERVER();
    TSlowBridge bridge(200, kDump);
    TLocalCopy local;
    TControllerSetup setup(bridge, local.c.get());
    // Turns silent mode back on after the setup switched it off.
    SetSilentModeQuery([] { return true; });
    setup.c.SetSilentGet(true).SetSilentPost(true);
    TWindowWatch watch;
    EXPECT_TRUE(setup.c.GetDataFromWeb(local.c.get())) << setup.c.LastMessage.toStdString();
    local.addChanges(3);
    EXPECT_TRUE(setup.c.PostChangesToWeb()) << setup.c.LastMessage.toStdString();
    EXPECT_TRUE(setup.c.TestPHPConnection());
    // A status of 1 makes the next post fail.
    bridge.PutReply = "1\nrefused";
    local.addChanges(1);
    EXPECT_FALSE(setup.c.PostChangesToWeb());
    EXPECT_EQ(watch.progressSeen, 0);
    EXPECT_FALSE(watch.splashSeen);
    EXPECT_TRUE(setup.boxes.isEmpty()) << setup.boxes.join('|').toStdString();
    EXPECT_TRUE(setup.htmlWindows.isEmpty());
    // Lists the tasks in order, including get_version from TestPHPConnection.
    EXPECT_EQ(bridge.Tasks, (QStringList{"get_sql", "put_sql", "get_version", "put_sql"}));
}

TEST(BridgeProgress, BridgeTestShowsTheSplashAndHidesItBeforeTheAnswer)
{
    // No batch connection is needed because only the connection test runs, so no test server is
    // required either.
    TSlowBridge bridge;
    TControllerSetup setup(bridge, nullptr);
    for (const QByteArray& reply : {QByteArray("0\n2.1"), QByteArray("1\nbad<br>hash")}) {
        bridge.VersionReply = reply;
        QString splashText;
        bridge.OnRequest = [&](const QString&) {
            if (TfmConnectionSplash* s = TfmConnectionSplash::Current())
                splashText = s->Text();
        };
        // Starts true, so the check fails if no box is ever shown.
        bool splashAtBox = true;
        // Replaces the setup's hook for this test; the setup's destructor removes it.
        SetMessageBoxShowHook([&](TMessageDlg* b) {
            splashAtBox = TfmConnectionSplash::Current() != nullptr;
            setup.boxes << b->Text();
            b->done(mrOk);
        });
        setup.boxes.clear();
        // Each reply, good or bad, yields exactly one box whose text is LastMessage.
        EXPECT_EQ(setup.c.TestPHPConnection(), reply.startsWith("0"));
        EXPECT_EQ(splashText, QStringLiteral("Working..."));
        EXPECT_FALSE(splashAtBox);
        ASSERT_EQ(setup.boxes.size(), 1);
        EXPECT_EQ(setup.boxes[0], setup.c.LastMessage);
    }
}
