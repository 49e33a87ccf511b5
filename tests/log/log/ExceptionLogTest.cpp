// The exception log: the message line, the context line and the call stack where the
// exception was raised; the usage event; silence while the program ends.
#include <QRegularExpression>

#include <stdexcept>
#include <thread>
#include <vector>

#include "LogSupport.h"
#include "uStatisticsTrackerUtils.h"

using namespace LogTest;

namespace {

// One usage event as the statistics sender received it.
struct Event {
    QString name, text;
    qint64 value;
};

// Keeps every event in arrival order so a test can count and inspect them.
class CapturingSender : public IStatisticsSender {
public:
    QList<Event> events;
    void SendEvent(const QString& name, const QString& text, qint64 value) override { events.append({name, text, value}); }
};

class SenderScope {
public:
    // The sender stays installed for the scope's lifetime and is cleared to nullptr on exit, so a
    // destroyed sender is never left installed for later tests.
    explicit SenderScope(IStatisticsSender* s) { SetStatisticsSender(s); }
    ~SenderScope() { SetStatisticsSender(nullptr); }
};

} // namespace

// a routine of ours, deep enough that its name must show in the stack
__attribute__((noinline)) void ExceptionLogTest_RaiseDeepInside(int depth)
{
    // Each level adds one frame: depth 3 gives four frames of this routine, which the stack check
    // counts.
    if (depth > 0) {
        ExceptionLogTest_RaiseDeepInside(depth - 1);
        asm volatile(""); // no tail call: every level keeps its frame
        return;
    }
    // The exception is raised only at the bottom, so the deepest frame, the raise site, is the
    // first stack line.
    throw EConvertError(QStringLiteral("'abc' is not a valid integer value"));
}

__attribute__((noinline)) void ExceptionLogTest_RaiseStd()
{
    // A routine of its own, so its name marks frames that come from a second, unrelated raise.
    throw std::runtime_error("standard failure");
}

TEST_F(LogFixture, LogExceptionWritesMessageContextAndTheStackOfTheRaise)
{
    CapturingSender sender;
    SenderScope scope(&sender);
    try {
        ExceptionLogTest_RaiseDeepInside(3);
    } catch (const std::exception& e) {
        // an exception raised and handled meanwhile must not take the place of this one
        try {
            // Raised and handled inside the handler of the first exception. Its stack must not
            // replace the one recorded for e.
            ExceptionLogTest_RaiseStd();
        } catch (const std::exception&) {
        }
        LogException(e, QStringLiteral("TImportWizard.Run()"));
    }

    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    // The message line holds the stamp, " - " and the message alone, without the context.
    const int at = lines.indexOf(QRegularExpression(".* - 'abc' is not a valid integer value$"));
    ASSERT_GE(at, 0) << lines.join('\n').toStdString();
    // The message line, the heading and at least one frame must all be present.
    ASSERT_LT(at + 2, lines.size());
    // the context appears only in the stack's heading line, which has a time stamp
    EXPECT_EQ(Text(lines[at + 1]), QStringLiteral("[TImportWizard.Run()]: Call stack:"));
    const QStringList stack = lines.mid(at + 2);
    ASSERT_FALSE(stack.isEmpty());
    EXPECT_TRUE(stack[0].contains("ExceptionLogTest_RaiseDeepInside")) << stack.join('\n').toStdString();
    // At least four frames: levels 3, 2, 1 and 0 of the recursion.
    EXPECT_GE(stack.filter("ExceptionLogTest_RaiseDeepInside").size(), 4);
    EXPECT_EQ(stack.filter("ExceptionLogTest_RaiseStd").size(), 0);
    // This test body, the caller of the raising routine, is in the stack too.
    EXPECT_GE(stack.filter("LogExceptionWritesMessageContextAndTheStackOfTheRaise").size(), 1);
    for (const QString& l : stack) {
        // frame lines carry no time stamp of their own; each gives address and module offset
        EXPECT_TRUE(QRegularExpression("^\\[[0-9a-f]{16}\\] \\S+\\+0x[0-9a-f]+").match(l).hasMatch()) << l.toStdString();
    }

    // Exactly one event: the inner exception was handled without LogException and sends none.
    ASSERT_EQ(sender.events.size(), 1);
    EXPECT_EQ(sender.events[0].name, QStringLiteral("Exception"));
    EXPECT_EQ(sender.events[0].text, QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(sender.events[0].value, 1);
}

TEST_F(LogFixture, TheUsageEventOfAnExceptionGoesToTheLog)
{
    try {
        ExceptionLogTest_RaiseStd();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TSomething.Do()"));
    }
    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    // The usage event line comes right before the message line. Two lines after the message, past
    // the heading, comes the first frame.
    const int event = lines.indexOf(QRegularExpression(".* - Usage event \"Exception\": standard failure = 1$"));
    const int message = lines.indexOf(QRegularExpression(".* - standard failure$"));
    ASSERT_GE(event, 0);
    EXPECT_EQ(message, event + 1);
    EXPECT_TRUE(lines.value(message + 2).contains("ExceptionLogTest_RaiseStd"));
}

TEST_F(LogFixture, AnExceptionThatWasNeverRaisedShowsWhereItWasLogged)
{
    // The exception is built but never thrown, so its stack is taken where LogException is called,
    // which puts this test in it.
    LogException(EAbort(QStringLiteral("made, not raised")), QStringLiteral("TCaller.Method()"));
    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    const int at = lines.indexOf(QRegularExpression(".* - made, not raised$"));
    ASSERT_GE(at, 0);
    EXPECT_GE(lines.mid(at + 2).filter("AnExceptionThatWasNeverRaisedShowsWhereItWasLogged").size(), 1);
}

TEST_F(LogFixture, NothingIsLoggedOrSentWhileTheProgramEnds)
{
    CapturingSender sender;
    SenderScope scope(&sender);
    // While this flag is set, LogException must neither create the log file nor send an event.
    SetApplicationTerminating(true);
    try {
        ExceptionLogTest_RaiseStd();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TMain.Close()"));
    }
    SetApplicationTerminating(false);
    EXPECT_TRUE(sender.events.isEmpty());
    // The file's absence shows that not even the banner was written.
    EXPECT_FALSE(QFileInfo::exists(LogPath(QStringLiteral(".log"))));
}

TEST_F(LogFixture, ExceptionsOfSeveralThreadsKeepTheirOwnStacks)
{
    std::vector<std::thread> threads;
    // Four threads raise five times each: odd-numbered ones the standard exception, even-numbered
    // ones the deep routine.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 5; ++i) {
                try {
                    if (t % 2)
                        ExceptionLogTest_RaiseStd();
                    else
                        ExceptionLogTest_RaiseDeepInside(1);
                } catch (const std::exception& e) {
                    LogException(e, QStringLiteral("TWorker%1.Run()").arg(t));
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();

    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    int blocks = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // Twenty-six characters of time stamp, then the heading, whose context carries the thread
        // number.
        const QRegularExpressionMatch m = QRegularExpression("^.{26}\\[TWorker(\\d)\\.Run\\(\\)\\]: Call stack:$").match(lines[i]);
        if (!m.hasMatch())
            continue;
        ++blocks;
        const int t = m.captured(1).toInt();
        // the line before is this exception's message, the first frame its raising routine
        EXPECT_EQ(Text(lines[i - 1]), t % 2 ? QStringLiteral("standard failure") : QStringLiteral("'abc' is not a valid integer value"));
        EXPECT_TRUE(lines.value(i + 1).contains(t % 2 ? "ExceptionLogTest_RaiseStd" : "ExceptionLogTest_RaiseDeepInside"))
            << lines.value(i + 1).toStdString();
    }
    // Four threads times five raises gives 20 headings, one for each logged exception.
    EXPECT_EQ(blocks, 20);
}
