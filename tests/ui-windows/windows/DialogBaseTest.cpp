// The dialog and child-window bases: the run of Execute, access-log lines, usage timing,
// captions, desktop fitting, the hint line and the help page.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QUrl>

#include "../WindowTestUtils.h"
#include "uAppConstants.h"
#include "uChildBase.h"
#include "uDialogBase.h"
#include "uHostObjects.h"
#include "uLog.h"

namespace {

// Counts of each hook call, kept outside the dialog so they can be read after Execute has
// destroyed it.
struct Steps {
    int initialize = 0;
    int finalize = 0;
    int done = 0;
    int shown = 0;
};

class TfmProbeDialog : public TfmDialogBase {
public:
    TfmProbeDialog(Steps* steps, bool init, bool pressOk)
        : TfmDialogBase(QStringLiteral("fmProbeDialog"))
        , steps_(steps)
        , init_(init)
        , pressOk_(pressOk)
    {
        setWindowTitle(QStringLiteral("Probe"));
    }
    bool Initialize() override
    {
        ++steps_->initialize;
        return init_;
    }
    bool Finalize() override
    {
        ++steps_->finalize;
        return true;
    }
    void DoneExecute() override { ++steps_->done; }

protected:
    // Ending the dialog as soon as it is shown lets Execute finish without user input. pressOk_
    // picks Accepted or Rejected.
    void AfterShown() override
    {
        ++steps_->shown;
        done(pressOk_ ? QDialog::Accepted : QDialog::Rejected);
    }

private:
    Steps* steps_;
    bool init_;
    bool pressOk_;
};

QString TodaysLog()
{
    QFile f(GetLogsFolder() + LogFileNameForDay(QStringLiteral(".log"), QDate::currentDate()));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

} // namespace

// Execute builds the dialog from the given arguments. Initialize is called once in every case, and
// DoneExecute is called once even when nothing was shown.
TEST(DialogBase, ExecuteRunsTheStepsInOrderAndDoneExecuteAlways)
{
    struct Case {
        bool init;
        bool ok;
        bool result;
        int shown;
        int finalize;
    } cases[] = {
        {false, true, false, 0, 0}, // Initialize false: nothing shown, DoneExecute still runs
        {true, true, true, 1, 1},   // confirmed: Finalize decides
        {true, false, false, 1, 0}, // cancelled: no Finalize
    };
    for (const Case& c : cases) {
        Steps s;
        const bool r = TfmDialogBase::Execute<TfmProbeDialog>(&s, c.init, c.ok);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(s.initialize, 1);
        EXPECT_EQ(s.shown, c.shown);
        EXPECT_EQ(s.finalize, c.finalize);
        EXPECT_EQ(s.done, 1);
    }
}

// One confirmed Execute writes four lines. Each one names the caption "Probe" and the dialog kind.
TEST(DialogBase, AccessLinesReachTheProgramLog)
{
    CreateHostObjects();
    {
        Steps s;
        TfmDialogBase::Execute<TfmProbeDialog>(&s, true, true);
    }
    const QString log = TodaysLog();
    for (const char* moment : {"try to create", "showing", "closing", "destroying"})
        EXPECT_TRUE(log.contains(QStringLiteral("User \"\" %1 \"Probe\" dialog form").arg(QLatin1String(moment))))
            << moment << "\n"
            << log.toStdString();
    ReleaseHostObjects();
}

// Time is sent only when it is strictly over one second. 1000 ms sends nothing, and 3500 ms is
// sent as 3 whole seconds. FormShow is sent once in every case.
TEST(DialogBase, UsageTimingIsSentOnlyAboveOneSecond)
{
    struct Case {
        qint64 activeMs;
        int events;
        qint64 seconds;
    } cases[] = {{800, 0, 0}, {1000, 0, 0}, {3500, 1, 3}};
    for (const Case& c : cases) {
        WinTest::ManualClock clock;
        WinTest::RecordingSender sender;
        TfmDialogBase d(QStringLiteral("fmTimed"));
        d.show();
        clock.now += c.activeMs;
        d.hide();
        ASSERT_EQ(sender.Named(QStringLiteral("FormShow")).size(), 1u);
        const auto timing = sender.Named(QStringLiteral("Form Usage Timing"));
        ASSERT_EQ(int(timing.size()), c.events) << c.activeMs;
        if (c.events) {
            EXPECT_EQ(timing[0].text, QStringLiteral("fmTimed"));
            EXPECT_EQ(timing[0].value, c.seconds);
        }
    }
}

// Only active spans add up: 600 + 700 = 1300 ms. The 5000 ms while another window was active is
// left out.
TEST(DialogBase, InactiveSpansDoNotCount)
{
    WinTest::ManualClock clock;
    QWidget w;
    TFormBookkeeping b(&w, TFormKind::Dialog);
    b.Shown();
    clock.now += 600;
    b.Activated(false);
    clock.now += 5000; // another window is active
    b.Activated(true);
    clock.now += 700;
    EXPECT_EQ(b.ActiveMs(), 1300);
}

// A suffix that is blank after trimming brings back the plain caption.
TEST(DialogBase, CaptionSuffixAndBack)
{
    TfmDialogBase d;
    d.SetCaptionSuffix(QStringLiteral("prices.csv"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dialog Base - \"prices.csv\""));
    d.SetCaptionSuffix(QStringLiteral("  "));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Dialog Base"));
}

// A window larger than the desktop in either direction is set to the whole desktop. One that
// starts past the right or bottom edge has that coordinate reset to 0. The last case reaches past
// both edges but starts inside, and is left unchanged.
TEST(DialogBase, FitsIntoTheDesktop)
{
    const QRect desktop(0, 0, 1280, 1024);
    struct Case {
        QRect window;
        QRect fitted;
    } cases[] = {
        {QRect(100, 100, 2000, 500), desktop},
        {QRect(100, 100, 500, 1100), desktop},
        {QRect(1300, 100, 500, 400), QRect(0, 100, 500, 400)},
        {QRect(100, 1100, 500, 400), QRect(100, 0, 500, 400)},
        {QRect(900, 700, 500, 400), QRect(900, 700, 500, 400)}, // partly outside: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitRectToDesktop(c.window, desktop), c.fitted) << c.window.x() << "," << c.window.y();
}

TEST(DialogBase, HintLine)
{
    TfmDialogBase d;
    d.show();
    // The hint is trimmed and its line break becomes a space.
    d.ApplyApplicationHint(QStringLiteral("  Pick the file\r\nto import  "));
    EXPECT_FALSE(d.lbHint->isHidden());
    EXPECT_EQ(d.lbHint->text(), QStringLiteral("Pick the file to import"));
    // Text that contains markup is not shown in the hint line; the label is hidden instead.
    d.ApplyApplicationHint(QStringLiteral("<b>formatted</b>"));
    EXPECT_TRUE(d.lbHint->isHidden());
    d.ApplyApplicationHint(QStringLiteral("see <a href=x>here</a>"));
    EXPECT_TRUE(d.lbHint->isHidden());
    // With the hint panel turned off, even plain text leaves the label hidden.
    d.SetShowHintPanel(false);
    d.ApplyApplicationHint(QStringLiteral("plain"));
    EXPECT_TRUE(d.lbHint->isHidden());
}

class TfmOrders : public TfmChildBase {
public:
    TfmOrders()
        : TfmChildBase(QStringLiteral("fmOrders"))
    {
    }
};

TEST(ChildBase, HelpPageOfTheClassNameWithoutItsFirstLetter)
{
    // With no keyword given, the class name without its first letter is used. A keyword that is
    // set takes its place.
    EXPECT_EQ(FormHelpKeyword(QString(), QStringLiteral("TfmOrders")), QStringLiteral("fmOrders"));
    EXPECT_EQ(FormHelpKeyword(QStringLiteral("orders grid"), QStringLiteral("TfmOrders")), QStringLiteral("orders grid"));
    // Spaces become '+', and a slash and non-ASCII characters are percent-encoded as UTF-8 bytes.
    EXPECT_EQ(FormURLEncode(QStringLiteral("a b/ü")), QStringLiteral("a+b%2F%C3%BC"));
    EXPECT_TRUE(FormHelpURL(QStringLiteral("fmOrders")).endsWith(QStringLiteral("&tag=fmOrders")));

    WinTest::RecordingSender sender;
    TfmOrders w;
    // Even with the keyword cleared, the window sends exactly one FormShow event when it is shown.
    w.HelpKeyword.clear();
    w.show();
    EXPECT_EQ(sender.Named(QStringLiteral("FormShow")).size(), 1u);
    w.close();
}
