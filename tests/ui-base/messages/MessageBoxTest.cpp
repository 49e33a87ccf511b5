// Message boxes, remembered answers, count-down buttons, balloon hints and desktop alerts,
// run offscreen: the boxes are answered from inside their modal loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QMouseEvent>
#include <QPointer>

#include "../UiTestUtils.h"
#include "uMessageUtils.h"

namespace {

// One captured log call: the message text and the context the message routine passes with it.
struct LogLine {
    QString message;
    QString context;
};

// Captures the log lines and answers every box with `answer` (run inside the box's loop).
class MessageFixture : public ::testing::Test {
protected:
    // Every hook reads or writes a fixture field, so each test steers silence, stored answers and
    // replies through plain members. The reply is scheduled with a zero timer using the box as
    // context, so it runs inside the box's modal loop. Qt drops that timer if the box is destroyed
    // first.
    void SetUp() override
    {
        SetMessageLogSink([this](const QString& m, const QString& c) { lines.append({m, c}); });
        SetSilentModeQuery([this] { return silent; });
        SetDialogCheckedStateStore([this] { return stored; }, [this](const QString& v) { stored = v; });
        SetMessageBoxShowHook([this](TMessageDlg* box) {
            ++shown;
            lastText = box->Text();
            if (answer)
                QTimer::singleShot(0, box, [this, box] { answer(box); });
        });
    }
    // The hooks capture this, so each one is cleared before the fixture is destroyed. Hints and
    // any desktop alerts still alive are removed so the next test starts with none.
    void TearDown() override
    {
        SetMessageBoxShowHook(nullptr);
        SetMessageLogSink(nullptr);
        SetSilentModeQuery(nullptr);
        SetDialogCheckedStateStore(nullptr, nullptr);
        ClearAllHints();
        for (TJvDesktopAlertEx* a : TJvDesktopAlertEx::LiveAlerts())
            delete a;
    }
    // Finds the named button in the box and clicks it as a user would.
    static void Click(TMessageDlg* box, const char* name) { box->ButtonByName(QString::fromLatin1(name))->click(); }

    QList<LogLine> lines;
    bool silent = false;
    QString stored;
    int shown = 0;
    QString lastText;
    // When left empty, a shown box gets no scheduled reply. Only the tests that expect a box to
    // run set it.
    std::function<void(TMessageDlg*)> answer;
};

// In silent mode an error shows no box. It writes a single log line, with the "Silent Error
// Message: " prefix and the ShowMessageCustom() context, and raises one desktop alert with the
// error icon for 5000 ms.
TEST_F(MessageFixture, SilentErrorWritesTheLogLineAndAlertsInsteadOfABox)
{
    silent = true;
    ShowMessageError(QStringLiteral("x"));
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].message, QStringLiteral("Silent Error Message: x"));
    EXPECT_EQ(lines[0].context, QStringLiteral("ShowMessageCustom()"));
    const auto alerts = TJvDesktopAlertEx::LiveAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->Icon(), daiError);
    EXPECT_EQ(alerts[0]->DisplayMs(), 5000);
    EXPECT_EQ(alerts[0]->MessageText(), QStringLiteral("x"));
    EXPECT_EQ(alerts[0]->Header(), QStringLiteral("Brisklane Notification"));
}

// Silent choices return their default without a box: NeedConfirmation gives No when asked to
// default to No and Yes otherwise. MessageDlgEx uses its default index, or the first button when
// none is given. MessageDlgDontAskAgain returns its default button and stores nothing. Each of the
// five calls logs one line with the answer appended.
TEST_F(MessageFixture, SilentBoxesWithChoicesAnswerTheirDefaultAtOnce)
{
    silent = true;
    EXPECT_FALSE(NeedConfirmation(QStringLiteral("Delete all?"), true));
    EXPECT_TRUE(NeedConfirmation(QStringLiteral("Go on?"), false));
    // Index 3 picks the third button, Ignore, so the index counts from one. The same counting
    // appears below, where index 2 focuses Buttons()[1].
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Which?"), mtWarning, {mbAbort, mbRetry, mbIgnore}, {}, 0, {}, nullptr, 3), mrIgnore);
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Save?"), mtConfirmation, {mbYes, mbNo, mbCancel}), mrYes);
    // nothing remembered for an answer nobody gave
    EXPECT_EQ(MessageDlgDontAskAgain(5, QStringLiteral("Replace?"), QStringLiteral("replace"), nullptr, -1,
                                     mtConfirmation, mbNo, {mbYes, mbNo}), mrNo);
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].message, QStringLiteral("Silent Confirmation Message: Delete all? [Answer: No]"));
    EXPECT_EQ(lines[0].context, QStringLiteral("NeedConfirmation()"));
    EXPECT_EQ(lines[1].message, QStringLiteral("Silent Confirmation Message: Go on? [Answer: Yes]"));
    EXPECT_EQ(lines[2].message, QStringLiteral("Silent Warning Message: Which? [Answer: Ignore]"));
}

// Neither Escape nor a close request ends a NeedConfirmation box: it must still be visible and the
// active modal widget before Yes is clicked. An empty question is replaced by "Are you sure?".
TEST_F(MessageFixture, NeedConfirmationIgnoresEscapeAndTheCloseBox)
{
    bool stillOpen = false;
    answer = [&](TMessageDlg* box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
        box->close(); // the close box / Alt+F4
        stillOpen = box->isVisible() && QApplication::activeModalWidget() == box;
        Click(box, "Yes");
    };
    EXPECT_TRUE(NeedConfirmation(QString()));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(lastText, QStringLiteral("Are you sure?"));
}

// With No as the default, the No button has focus, so Return answers No and the call returns
// false.
TEST_F(MessageFixture, NeedConfirmationFocusesNoWhenNoIsTheDefault)
{
    QString focused;
    answer = [&](TMessageDlg* box) {
        focused = box->ActiveButton() ? box->ActiveButton()->objectName() : QString();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
    };
    EXPECT_FALSE(NeedConfirmation(QStringLiteral("Drop the table?"), true));
    EXPECT_EQ(focused, QStringLiteral("No"));
}

// In a plain box, Escape gives mrCancel when Cancel is one of the buttons. A close request gives
// mrCancel even when no Cancel button exists, as with Abort and Retry.
TEST_F(MessageFixture, PlainBoxEscapeAndCloseGiveTheirResults)
{
    answer = [](TMessageDlg* box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
    };
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Save?"), mtConfirmation, {mbYes, mbNo, mbCancel}), mrCancel);
    answer = [](TMessageDlg* box) { box->close(); };
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Stop?"), mtWarning, {mbAbort, mbRetry}), mrCancel);
}

// The poll timer keeps firing inside the box's modal loop, so it finds the box as the active modal
// widget and clicks OK. The timer stopping proves the box was found that way.
TEST_F(MessageFixture, TheOpenBoxIsTheActiveModalWidget)
{
    // look for the box the way a user-level test would: poll the active modal widget
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<TMessageDlg*>(QApplication::activeModalWidget())) {
            poll.stop();
            box->ButtonByName(QStringLiteral("OK"))->click();
        }
    });
    poll.start();
    ShowMessageInfo(QStringLiteral("Done."));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(poll.isActive());
}

// The stored line for id 13 holds 7, the value DialogStateUpdate writes for mrNo. The call
// therefore returns mrNo and never shows a box. The lines are separated by the literal characters
// backslash-r-backslash-n.
TEST_F(MessageFixture, RememberedAnswerIsReturnedWithoutABox)
{
    stored = QStringLiteral("4=6|Other\\r\\n13=7|Delete the order?\\r\\n");
    EXPECT_EQ(MessageDlgDontAskAgain(13, QStringLiteral("Delete?"), QStringLiteral("Delete the order?")), mrNo);
    EXPECT_EQ(shown, 0);
}

// -2 means no remembered answer. That is the result for a non-numeric value, a line without "|",
// an empty store, or a line whose id only starts with the wanted one (131 against 13). Blanks
// around the value are allowed, and real CR-LF breaks also separate lines.
TEST(DialogState, MalformedLinesMeanNoAnswer)
{
    const struct {
        const char* stored;
        int id;
        int expected;
    } cases[] = {
        {"13=7|Delete?", 13, 7},
        {"13= 6 |x\\r\\n14=7|y", 14, 7},
        {"13=x|Delete?", 13, -2},
        {"13=7", 13, -2},
        {"", 13, -2},
        {"131=7|x", 13, -2},
        {"1=6|a\r\n13=2|b", 13, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogStateLookup(QString::fromLatin1(c.stored), c.id), c.expected) << c.stored;
}

// Updating keeps one line per id and rewrites an existing line in its place, so id 4 stays first.
// Passing false removes the line. Real line breaks in a description become one space, and escaped
// separator text inside a description stays part of that description rather than becoming another
// entry.
TEST(DialogState, UpdateKeepsOneLinePerIdAndEscapesLineBreaks)
{
    QString s = DialogStateUpdate(QString(), 4, true, mrYes, QStringLiteral("first"));
    EXPECT_EQ(s, QStringLiteral("4=6|first\\r\\n"));
    s = DialogStateUpdate(s, 9, true, mrNo, QStringLiteral("two\r\nlines"));
    EXPECT_EQ(s, QStringLiteral("4=6|first\\r\\n9=7|two lines\\r\\n"));
    s = DialogStateUpdate(s, 4, true, mrNo, QStringLiteral("again"));
    EXPECT_EQ(s, QStringLiteral("4=7|again\\r\\n9=7|two lines\\r\\n"));
    s = DialogStateUpdate(s, 4, false, mrNo, QString());
    EXPECT_EQ(s, QStringLiteral("9=7|two lines\\r\\n"));
    // a description cannot smuggle in another dialog's answer
    s = DialogStateUpdate(QString(), 1, true, mrYes, QStringLiteral("x\\r\\n2=6|y"));
    EXPECT_EQ(DialogStateLookup(s, 2), -2);
}

TEST_F(MessageFixture, CheckedAnswerIsRememberedOnlyWhenItIsTheOneToRemember)
{
    answer = [](TMessageDlg* box) {
        box->CheckBox()->setChecked(true);
        Click(box, "Yes");
    };
    EXPECT_EQ(MessageDlgDontAskAgain(13, QStringLiteral("Delete?"), QStringLiteral("Delete rows"), nullptr, mrYes,
                                     mtConfirmation, mbNo, {mbYes, mbNo, mbCancel}), mrYes);
    EXPECT_EQ(stored, QStringLiteral("13=6|Delete rows\\r\\n"));
    EXPECT_EQ(MessageDlgDontAskAgain(13, QStringLiteral("Delete?"), QString()), mrYes);
    EXPECT_EQ(shown, 1);

    // checked, but Cancel is not the answer to remember: the line goes
    stored = QStringLiteral("13=x|broken\\r\\n");
    answer = [](TMessageDlg* box) {
        EXPECT_EQ(box->ActiveButton()->objectName(), QStringLiteral("No"));
        box->CheckBox()->setChecked(true);
        Click(box, "Cancel");
    };
    EXPECT_EQ(MessageDlgDontAskAgain(13, QStringLiteral("Delete?"), QStringLiteral("Delete rows"), nullptr, mrYes,
                                     mtConfirmation, mbNo, {mbYes, mbNo, mbCancel}), mrCancel);
    EXPECT_EQ(stored, QString());
}

TEST_F(MessageFixture, CountDownButtonPressesItselfWhenTheClockRunsOut)
{
    // The injected clock starts at 5000 ms. Adding 1000 gives one elapsed second of ten, so the
    // caption reads "&No (9)". Adding 9000 more reaches ten seconds, the button presses itself,
    // NeedConfirmation returns false, and counting has stopped.
    qint64 now = 5000;
    TTimedButtonInfo timed(QStringLiteral("&No"), 10);
    timed.Clock = [&] { return now; };
    QString captionAfterOneSecond;
    answer = [&](TMessageDlg*) {
        now += 1000;
        timed.Tick();
        captionAfterOneSecond = timed.Button()->text();
        now += 9000;
        timed.Tick(); // the box closes with the button's result
    };
    EXPECT_FALSE(NeedConfirmation(QStringLiteral("Reconnect?"), false, &timed));
    EXPECT_EQ(captionAfterOneSecond, QStringLiteral("&No (9)"));
    EXPECT_FALSE(timed.IsCounting());
}

TEST_F(MessageFixture, CountDownOnAMissingButtonDoesNothing)
{
    // "&Later" is not a button of a Yes/No box, so the count-down never starts and the box is
    // answered normally.
    TTimedButtonInfo timed(QStringLiteral("&Later"), 3);
    bool counting = true;
    answer = [&](TMessageDlg* box) {
        counting = timed.IsCounting();
        Click(box, "Yes");
    };
    EXPECT_TRUE(NeedConfirmation(QStringLiteral("Go?"), false, &timed));
    EXPECT_FALSE(counting);
}

// The first run records each button's plain minimum width. The second adds 50 to every minimum
// width and replaces the first two captions, while the third keeps "&Ignore". Default index 2
// makes Buttons()[1] active. The captions are cleared between the runs so only the second run's
// captions are compared.
TEST_F(MessageFixture, ExtraWidthAndCaptions)
{
    QList<int> plain, wide;
    QStringList captions;
    answer = [&](TMessageDlg* box) {
        for (QPushButton* b : box->Buttons()) {
            plain.append(b->minimumWidth());
            captions.append(b->text());
        }
        Click(box, "Retry");
    };
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Failed."), mtError, {mbAbort, mbRetry, mbIgnore}), mrRetry);
    captions.clear();
    answer = [&](TMessageDlg* box) {
        for (QPushButton* b : box->Buttons()) {
            wide.append(b->minimumWidth());
            captions.append(b->text());
        }
        EXPECT_EQ(box->ActiveButton(), box->Buttons()[1]);
        Click(box, "Ignore");
    };
    EXPECT_EQ(MessageDlgEx(QStringLiteral("Failed."), mtError, {mbAbort, mbRetry, mbIgnore},
                           {QStringLiteral("Stop import"), QStringLiteral("Try again")}, 50, {}, nullptr, 2), mrIgnore);
    ASSERT_EQ(wide.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(wide[i], plain[i] + 50) << i;
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Stop import"), QStringLiteral("Try again"), QStringLiteral("&Ignore")}));
}

// Clicking Help runs the handler once and leaves the box visible, so OK is still needed to close
// it.
TEST_F(MessageFixture, HelpButtonRunsItsHandlerAndStaysOpen)
{
    int helped = 0;
    answer = [&](TMessageDlg* box) {
        Click(box, "Help");
        EXPECT_TRUE(box->isVisible());
        Click(box, "OK");
    };
    ShowMessageInfoWithHelpButton(QStringLiteral("See the manual."), [&] { ++helped; });
    EXPECT_EQ(helped, 1);
}

// With no program title, each type gets its own title, such as "Warning". Once one is set, every
// type uses it. It is reset to empty so later tests start as this one did.
TEST_F(MessageFixture, TitlesFollowTheProgramTitle)
{
    EXPECT_EQ(MessageDialogTitle(mtWarning), QStringLiteral("Warning"));
    SetMessageDialogTitle(QStringLiteral("Brisklane"));
    EXPECT_EQ(MessageDialogTitle(mtError), QStringLiteral("Brisklane"));
    EXPECT_EQ(MessageDialogTitle(mtConfirmation), QStringLiteral("Brisklane"));
    SetMessageDialogTitle(QString());
}

// Without a control, the balloon's anchor is an empty rectangle at 0,0, and the balloon sits
// within a pixel of the screen origin. No THighlightControl is created under the application, and
// ClearAllHints leaves no live hints.
TEST_F(MessageFixture, BalloonWithoutControlSitsAtTheScreenOriginAndNothingFlashes)
{
    ShowHintWarning(nullptr, QStringLiteral("Name"), QStringLiteral("is required"));
    const auto hints = TJvBalloonHintEx::LiveHints();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0]->Anchor(), QRect(0, 0, 0, 0));
    EXPECT_LE(hints[0]->geometry().top(), 1);
    EXPECT_LE(hints[0]->geometry().left(), 1);
    EXPECT_EQ(hints[0]->Header(), QStringLiteral("Name"));
    EXPECT_TRUE(qApp->findChildren<THighlightControl*>().isEmpty());
    ClearAllHints();
    EXPECT_TRUE(TJvBalloonHintEx::LiveHints().isEmpty());
}

// Anchored at the edit, the balloon's anchor top-left is the edit's global position. A child named
// HighlightFrame appears over exactly the edit's geometry and later goes away. Clicking the
// balloon's close button runs the handler once, and the hint is then destroyed once events run.
TEST_F(MessageFixture, BalloonAtAControlFlashesARedFrameAndCloseRunsTheHandler)
{
    QWidget form;
    form.resize(300, 120);
    auto* edit = new QLineEdit(&form);
    edit->setGeometry(20, 20, 200, 24);
    form.show();
    int closed = 0;
    ShowHintError(edit, QStringLiteral("Price"), QStringLiteral("must be a number"), [&] { ++closed; }, 5, true);
    auto hints = TJvBalloonHintEx::LiveHints();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0]->Anchor().topLeft(), edit->mapToGlobal(QPoint(0, 0)));
    bool sawFrame = false;
    // The frame is shown and hidden by timers, so the check polls and latches the first time it
    // sees the frame over the edit.
    UiTest::WaitFor([&] {
        QWidget* frame = form.findChild<QWidget*>(QStringLiteral("HighlightFrame"));
        sawFrame = sawFrame || (frame && frame->isVisible() && frame->geometry() == edit->geometry());
        return sawFrame;
    });
    EXPECT_TRUE(sawFrame);
    // the frame is gone after its three flashes
    EXPECT_TRUE(UiTest::WaitFor([&] { return form.findChild<QWidget*>(QStringLiteral("HighlightFrame")) == nullptr; }));
    hints[0]->findChild<QToolButton*>(QStringLiteral("CloseButton"))->click();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(UiTest::WaitFor([] { return TJvBalloonHintEx::LiveHints().isEmpty(); }));
}

TEST_F(MessageFixture, DesktopAlertGrowsToItsMessageWithinLimits)
{
    // A short message keeps the designed size. The long one grows but stays within 600 by 150 and
    // never falls below the designed size.
    TJvDesktopAlertEx* shortAlert = ShowDesktopAlertText(QStringLiteral("Saved."), QString(), 5);
    ASSERT_NE(shortAlert, nullptr);
    EXPECT_EQ(shortAlert->size(), QSize(TJvDesktopAlertEx::DesignedWidth, TJvDesktopAlertEx::DesignedHeight));
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral("The import stopped at row %1 because the price was not a number. ").arg(i);
    TJvDesktopAlertEx* longAlert = ShowDesktopAlert(longText, daiWarning, QStringLiteral("Import"), 5);
    ASSERT_NE(longAlert, nullptr);
    EXPECT_LE(longAlert->width(), 600);
    EXPECT_LE(longAlert->height(), 150);
    EXPECT_GE(longAlert->width(), TJvDesktopAlertEx::DesignedWidth);
    EXPECT_GE(longAlert->height(), TJvDesktopAlertEx::DesignedHeight);
    // a click on an alert with a handler runs it and closes the alert; it is freed a second later
    int clicks = 0;
    TJvDesktopAlertEx* clickable = ShowDesktopAlertText(QStringLiteral("New order"), QString(), 5,
                                                        [&](TJvDesktopAlertEx*) { ++clicks; });
    // The alert frees itself later, so QPointer is used to see it become null while WaitFor
    // processes events.
    QPointer<TJvDesktopAlertEx> watch(clickable);
    // A left press on an alert with a handler runs the handler once and hides the alert at once.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(clickable, &press);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(clickable->isVisible());
    EXPECT_TRUE(UiTest::WaitFor([&] { return watch.isNull(); }, 3000));
}

} // namespace
