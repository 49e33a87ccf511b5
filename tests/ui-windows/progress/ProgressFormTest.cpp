// The plain small progress form: visible at once, Cancel asks, closing only while allowed.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

#include "../WindowTestUtils.h"
#include "uProgressDialog.h"

// The form shows itself in its constructor, so it is visible without a show() call.
TEST(ProgressForm, CreatedVisibleWithItsTexts)
{
    auto f = std::make_unique<TProgressForm>();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->size(), QSize(522, 127));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Progress"));
    EXPECT_EQ(f->CancelBtn->text(), QStringLiteral("&Cancel"));
    EXPECT_TRUE(f->HintLabel1->text().isEmpty());
    // Closing is allowed by default and no cancel is pending.
    EXPECT_TRUE(f->AllowClose);
    EXPECT_FALSE(f->Canceled);
    f->ProgressBar->setMaximum(10);
    f->ProgressBar->setValue(4);
    EXPECT_EQ(f->ProgressBar->value(), 4);
}

TEST(ProgressForm, CancelAsksAndSetsCanceledOnlyOnYes)
{
    auto f = std::make_unique<TProgressForm>();
    {
        WinTest::BoxAnswer no(QStringLiteral("No"));
        f->CancelBtn->click();
        ASSERT_EQ(no.questions, QStringList{QStringLiteral("Are you sure?")});
        EXPECT_FALSE(f->Canceled);
    }
    {
        WinTest::BoxAnswer yes(QStringLiteral("Yes"));
        // reject, which is what Escape calls, goes through the same confirmation as Cancel. It
        // sets Canceled but keeps the form open.
        f->reject(); // Escape is Cancel: it asks, it does not close
        EXPECT_TRUE(f->Canceled);
        EXPECT_TRUE(f->isVisible());
    }
    // showing again starts a new operation
    f->hide();
    f->show();
    EXPECT_FALSE(f->Canceled);
}

TEST(ProgressForm, ClosesOnlyWhileAllowed)
{
    auto f = std::make_unique<TProgressForm>();
    // While AllowClose is false, close() is refused and returns false.
    f->AllowClose = false;
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(f->isVisible());
    f->AllowClose = true;
    EXPECT_TRUE(f->close());
    EXPECT_FALSE(f->isVisible());
}
