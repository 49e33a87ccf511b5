// The progress dialogs: times, templates, throttling, the confirmed Cancel, the result list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <memory>

#include "../WindowTestUtils.h"
#include "uProgressListInfo.h"

// Remaining time scales the elapsed time by the work left per unit done. For example, 30 s at 50
// of 200 gives 30 / 50 × 150 = 90 s, shown as 0:01:30. The 30999 ms case gives the same answer, so
// elapsed time is cut to whole seconds before scaling. With position 0 the divisor becomes 1, so
// 30 × 199 = 5970 s, which is 1:39:30.
TEST(ProgressDual, SpentAndRemainingTime)
{
    struct Case {
        qint64 elapsedMs;
        qint64 position;
        qint64 maximum;
        const char* remaining;
    } cases[] = {
        {30000, 50, 200, "0:01:30"},
        {30999, 50, 200, "0:01:30"}, // whole seconds
        {0, 50, 200, "0:00:00"},
        {30000, 0, 200, "1:39:30"}, // position counts as at least 1
        {3600000, 100, 200, "1:00:00"},
        {30000, 500, 200, "0:00:00"}, // beyond the maximum
    };
    // The start time is 1000 ms and now is 1000 + elapsed, so only the difference between them
    // matters.
    for (const Case& c : cases)
        EXPECT_EQ(GetProgressRemainingTime(1000, c.position, c.maximum, 1000 + c.elapsedMs),
                  QString::fromLatin1(c.remaining))
            << c.elapsedMs << " " << c.position;
    // 3723000 ms is 3723 s, which splits into 1 h, 2 min and 3 s; the hours are not zero-padded,
    // as the 10-hour case shows.
    EXPECT_EQ(GetProgressSpentTime(0, 3723000), QStringLiteral("1:02:03"));
    EXPECT_EQ(GetProgressSpentTime(0, 36000000 + 59000), QStringLiteral("10:00:59"));
}

TEST(ProgressDual, RemainingTimeShownAfterThirtySeconds)
{
    // The dialog's clock is moved only by the test: adding to clock.now stands in for real time
    // passing.
    WinTest::ManualClock clock;
    std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QStringLiteral("Exporting")));
    d->StartFirstProcess(QString(), 200, 0);
    // With an empty template the hint falls back to "position of maximum".
    EXPECT_EQ(d->HintLabel->text(), QStringLiteral("0 of 200"));
    clock.now += 30000;
    d->ChangeProgressFirst(50);
    // 30 s spent at 50 of 200 leaves 30 / 50 × 150 = 90 s.
    EXPECT_EQ(d->TimeLabel1->text(), QStringLiteral("Time spent: 0:00:30,  Remaining: 0:01:30"));
    EXPECT_EQ(d->HintLabel->text(), QStringLiteral("50 of 200"));
    EXPECT_EQ(d->ProgressBar->value(), 50);
}

TEST(ProgressDual, UnitsTurnEveryCountIntoANumber)
{
    std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QString()));
    // In kilobyte units every count is divided by 1024 before it reaches the template, so 10240
    // becomes 10 and 2048 becomes 2. %d takes the position and %D the maximum.
    d->SetUnit(0, puKilobytes);
    d->StartFirstProcess(QStringLiteral("%d KB of %D KB"), 10240, 2048);
    EXPECT_EQ(d->HintLabel->text(), QStringLiteral("2 KB of 10 KB"));
}

TEST(ProgressDual, UpdatesAreThrottled)
{
    WinTest::ManualClock clock;
    std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QString()));
    d->StartFirstProcess(QString(), 1000, 0);
    // This sets a 200 ms minimum gap between bar updates; the first change at 66 still goes
    // through at once.
    d->SetUpdateInterval200();
    d->ChangeProgressFirst(10);
    EXPECT_EQ(d->ProgressBar->value(), 10);
    const int full = d->FullUpdateCount();
    clock.now += 150;
    // Only 150 ms have passed since the last bar update, which is under the 200 ms gap, so the
    // value 20 is dropped.
    d->ChangeProgressFirst(20); // within 200 ms: the bar stays
    EXPECT_EQ(d->ProgressBar->value(), 10);
    // The third argument forces the update past the throttle and counts as one full update.
    d->ChangeProgressFirst(30, QString(), true); // forced
    EXPECT_EQ(d->ProgressBar->value(), 30);
    EXPECT_EQ(d->FullUpdateCount(), full + 1);
    // unforced updates process events at most every 2000 ms
    for (int i = 0; i < 10; ++i) {
        // Steps land at 400, 650 … 2650 ms. Each is 250 ms apart, which is over 200 ms, so the bar
        // follows every one. Only the step at 2150 ms is 2000 ms past the forced full update at
        // 150 ms, so exactly one more full update happens.
        clock.now += 250;
        d->ChangeProgressFirst(40 + i);
    }
    EXPECT_EQ(d->ProgressBar->value(), 49);
    EXPECT_EQ(d->FullUpdateCount(), full + 2);
}

TEST(ProgressDual, CancelAsksAndStopsOnlyOnYes)
{
    std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QStringLiteral("Importing")));
    d->StartFirstProcess(QString(), 10, 0);
    {
        // The box answerer clicks the named button on the next question box and records the
        // question texts. Leaving the block removes it.
        WinTest::BoxAnswer no(QStringLiteral("No"));
        d->CancelBtn->click();
        EXPECT_EQ(no.questions, QStringList{QStringLiteral("Are you sure?")});
    }
    // Answering "No" leaves the operation running and the button usable.
    EXPECT_FALSE(d->Canceled);
    EXPECT_TRUE(d->CancelBtn->isEnabled());
    {
        WinTest::BoxAnswer yes(QStringLiteral("Yes"));
        d->CancelBtn->click();
    }
    // On "Yes" the dialog flags the cancel, disables the button so it can't be asked twice, and
    // shows the canceling text.
    EXPECT_TRUE(d->Canceled);
    EXPECT_FALSE(d->CancelBtn->isEnabled());
    EXPECT_EQ(d->HintLabel->text(), QStringLiteral("Canceling..."));
}

TEST(ProgressDual, FinishShowsTheClosingText)
{
    std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QString()));
    d->StartFirstProcess(QString(), 10, 0);
    // Finishing moves the bar to its maximum, even though the position was never advanced.
    d->FinishFirstProcess();
    EXPECT_TRUE(d->HintLabel->text().startsWith(QStringLiteral("Process finished: ")));
    EXPECT_EQ(d->ProgressBar->value(), 10);
}

// While the dialog exists every other top-level window is disabled. Destroying the dialog at the
// end of the scope enables them again.
TEST(ProgressDual, OtherWindowsAreDisabledWhileItExists)
{
    QWidget other;
    other.show();
    {
        std::unique_ptr<TfmProgressDual> d(TfmProgressDual::CreateForm_1Progress(QString()));
        EXPECT_FALSE(other.isEnabled());
    }
    EXPECT_TRUE(other.isEnabled());
}

TEST(ProgressListInfo, LinesFromAWorkerThreadAreCopiedInOrder)
{
    std::unique_ptr<TfmProgressListInfo> d(new TfmProgressListInfo(QStringLiteral("Importing products")));
    d->StartFirstProcess(QString(), 300, 0);
    // Lines are posted from a second thread. The kind is i % 9, so the nine kinds repeat in the
    // order of names at 138.
    QThread* worker = QThread::create([&d] {
        for (int i = 0; i < 300; ++i)
            PostProgressInfo(d.get(), QStringLiteral("row %1").arg(i), i % 9);
    });
    worker->start();
    worker->wait();
    delete worker;
    // Posted lines reach the tree only through the event loop, so the test waits until all 300
    // items are in place.
    ASSERT_TRUE(WinTest::WaitFor([&] { return d->tvInfo->topLevelItemCount() == 300; }));
    // GetInfoText ends every line with CRLF, so splitting it and skipping empty parts leaves one
    // entry per item.
    const QStringList lines = d->GetInfoText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 300);
    const char* names[] = {"Added", "Modifed", "Skipped", "Info", "Warning", "Error", "Replaced", "Cleared", "Deleted"};
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(lines[i], QStringLiteral("%1: row %2").arg(QLatin1String(names[i % 9])).arg(i));
}

TEST(ProgressListInfo, TextCopyAndHiddenDetails)
{
    std::unique_ptr<TfmProgressListInfo> d(new TfmProgressListInfo(QString()));
    // The CRLF inside the message is flattened to a space in the copied text.
    d->AddInfo(QStringLiteral("Price is missing\r\nin row 4"), pikError);
    QTreeWidgetItem* child = new QTreeWidgetItem(d->tvInfo->topLevelItem(0), QStringList{QStringLiteral("detail")});
    // The kind of a hand-made item is read from Qt::UserRole + 1; 3 maps to "Info". Child lines
    // are indented by three spaces in the copied text.
    child->setData(0, Qt::UserRole + 1, 3);
    // A kind outside the known range, such as 42, is copied as "Unknown".
    d->AddInfo(QStringLiteral("odd"), 42);
    EXPECT_EQ(d->GetInfoText(),
              QStringLiteral("Error: Price is missing in row 4\r\n   Info: detail\r\nUnknown: odd\r\n"));
    d->SetShowDetails(false);
    EXPECT_EQ(d->btDetails->text(), QStringLiteral("Show &Details"));
    // With details hidden, AddInfo adds nothing and returns nullptr, so the tree keeps its two
    // items.
    EXPECT_EQ(d->AddInfo(QStringLiteral("dropped"), pikInfo), nullptr);
    EXPECT_EQ(d->tvInfo->topLevelItemCount(), 2);
    // This swaps the Cancel button for the Close button.
    d->ShowCloseButton();
    EXPECT_TRUE(d->CancelBtn->isHidden());
    EXPECT_FALSE(d->CloseBtn->isHidden());
}
