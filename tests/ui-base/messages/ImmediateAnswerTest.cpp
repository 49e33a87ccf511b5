// A box-shown hook that answers at once: the box returns that answer without running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>

#include "uMessageUtils.h"

namespace {

// closes a box left running, so that a fault fails the test instead of hanging it
class Watchdog {
public:
    // Starts a 2-second single-shot timer. If a TMessageDlg is still the active modal widget when
    // it fires, it records that and ends the box with mrAbort, so a box that should already have
    // been answered fails the test instead of blocking it.
    Watchdog()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<TMessageDlg*>(QApplication::activeModalWidget())) {
                fired = true;
                box->done(mrAbort);
            }
        });
        timer_.start(2000);
    }
    bool fired = false;

private:
    // Owned by the Watchdog and destroyed with it, so each loop iteration's watchdog stops at the
    // end of that iteration.
    QTimer timer_;
};

} // namespace

// For every case the hook answers the box from inside itself, by pressing a button or calling
// done. The asking call must return that answer, and the watchdog must not fire, which shows that
// no modal loop ran. The hook must run once, and the box must already be hidden when the hook
// returns.
TEST(MessageBoxHook, AnswerGivenAtOnceIsReturnedWithoutRunningTheBox)
{
    // Silent mode is switched off so the boxes are really shown and reach the hook rather than
    // taking their silent default.
    SetSilentModeQuery([] { return false; });
    struct Case {
        const char* what;
        std::function<void(TMessageDlg*)> answer;
        std::function<int()> ask;
        int expected;
    } cases[] = {
        {"Yes pressed", [](TMessageDlg* b) { b->Press(b->ButtonByName(QStringLiteral("Yes"))); },
         [] { return int(NeedConfirmation(QStringLiteral("Delete 3 products?"))); }, 1},
        {"No through done", [](TMessageDlg* b) { b->done(mrNo); },
         [] { return int(NeedConfirmation(QStringLiteral("Delete 3 products?"))); }, 0},
        {"Retry pressed", [](TMessageDlg* b) { b->Press(b->ButtonByName(QStringLiteral("Retry"))); },
         [] { return MessageDlgEx(QStringLiteral("Upload failed"), mtError, {mbRetry, mbCancel}); }, mrRetry},
        {"Ignore through done", [](TMessageDlg* b) { b->done(mrIgnore); },
         [] { return MessageDlgEx(QStringLiteral("Row 7 is broken"), mtWarning, {mbAbort, mbIgnore}); }, mrIgnore},
    };
    for (const Case& c : cases) {
        int shown = 0;
        bool visibleAfterAnswer = true;
        // A new hook per case captures this iteration's counters by reference, so no case sees
        // another's counts.
        SetMessageBoxShowHook([&](TMessageDlg* b) {
            ++shown;
            c.answer(b);
            visibleAfterAnswer = b->isVisible();
        });
        Watchdog dog;
        EXPECT_EQ(c.ask(), c.expected) << c.what;
        EXPECT_FALSE(dog.fired) << c.what << ": the box ran after the hook had answered";
        EXPECT_EQ(shown, 1) << c.what;
        EXPECT_FALSE(visibleAfterAnswer) << c.what;
    }
    // Both hooks capture locals of this test, so they are cleared before those locals go away.
    SetMessageBoxShowHook(nullptr);
    SetSilentModeQuery(nullptr);
}

// The hook only schedules a zero-delay timer. It can fire only once the box's modal loop processes
// events, so ranModally confirms the box really ran as the active modal widget. Pressing No then
// makes NeedConfirmation return false.
TEST(MessageBoxHook, HookThatDoesNotAnswerLeavesTheBoxRunning)
{
    SetSilentModeQuery([] { return false; });
    bool ranModally = false;
    SetMessageBoxShowHook([&](TMessageDlg* b) {
        QTimer::singleShot(0, b, [&ranModally, b] {
            ranModally = QApplication::activeModalWidget() == b;
            b->Press(b->ButtonByName(QStringLiteral("No")));
        });
    });
    Watchdog dog;
    EXPECT_FALSE(NeedConfirmation(QStringLiteral("Overwrite the file?")));
    EXPECT_TRUE(ranModally);
    EXPECT_FALSE(dog.fired);
    SetMessageBoxShowHook(nullptr);
    SetSilentModeQuery(nullptr);
}
