// The wizard base: one-shot page overrides, the close confirmation, Finish.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "../WindowTestUtils.h"
#include "JdGradientPanelUn.h"
#include "uBaseWizard.h"

namespace {

// The constructor adds five step pages. After InitWizard the tests expect seven pages, with a
// welcome page first and a finish page last.
class TfmSixStepWizard : public TfmBaseWizard {
public:
    TfmSixStepWizard()
        : TfmBaseWizard(QStringLiteral("fmSixStepWizard"))
    {
        for (int i = 1; i <= 5; ++i) {
            auto* p = new QWidget;
            p->setObjectName(QStringLiteral("tsStep%1").arg(i));
            AddPage(p);
        }
    }
};

} // namespace

TEST(Wizard, NextAndBackOverridesAreOneShot)
{
    TfmSixStepWizard w;
    ASSERT_TRUE(w.InitWizard());
    w.show();
    ASSERT_EQ(w.PageCount(), 7); // welcome, five steps, finish
    EXPECT_FALSE(w.bbBack->isEnabled());
    w.BackClick(); // nothing on the welcome page
    EXPECT_EQ(w.ActivePageIndex(), 0);

    // The override applies to one click only: Next jumps from 0 to 4, and the following Next moves
    // normally to 5.
    w.SetNextPageIndex(4);
    w.NextClick();
    EXPECT_EQ(w.ActivePageIndex(), 4);
    w.NextClick();
    EXPECT_EQ(w.ActivePageIndex(), 5);

    // Back from page 5 jumps to 1, and the next Back steps normally to 0.
    w.SetBackPageIndex(1);
    w.BackClick();
    EXPECT_EQ(w.ActivePageIndex(), 1);
    w.BackClick();
    EXPECT_EQ(w.ActivePageIndex(), 0);
}

TEST(Wizard, FinishPageReadsFinishAndClosesWithOk)
{
    TfmSixStepWizard w;
    w.InitWizard();
    w.show();
    // The last index, 6, is the finish page.
    w.SetActivePageIndex(w.PageCount() - 1);
    EXPECT_EQ(w.bbNext->text(), QStringLiteral("&Finish"));
    EXPECT_FALSE(w.bbCancel->isEnabled());
    w.NextClick();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_FALSE(w.isVisible());
}

TEST(Wizard, CloseAsksOnEveryPageButTheLast)
{
    for (int page = 0; page < 7; ++page) {
        TfmSixStepWizard w;
        w.InitWizard();
        w.show();
        w.SetActivePageIndex(page);
        {
            // BoxAnswer replies "No" to the question and records its text. Its scope closes before
            // the cleanup below installs a "Yes" answer.
            WinTest::BoxAnswer no(QStringLiteral("No"));
            w.close();
            if (page < 6) {
                ASSERT_EQ(no.questions.size(), 1) << page;
                EXPECT_EQ(no.questions[0], QStringLiteral("Do you really want to close this wizard?"));
                EXPECT_TRUE(w.isVisible()) << page;
            } else {
                EXPECT_TRUE(no.questions.isEmpty());
                EXPECT_FALSE(w.isVisible());
            }
        }
        // Windows still open are closed through Cancel, answering Yes to the single question.
        if (w.isVisible()) {
            WinTest::BoxAnswer yes(QStringLiteral("Yes"));
            w.bbCancel->click();
            EXPECT_EQ(yes.questions.size(), 1);
            EXPECT_FALSE(w.isVisible());
        }
    }
}

TEST(Wizard, StepIndicatorHighlightsTheCurrentStepFromTheLeft)
{
    TfmSixStepWizard w;
    w.pnlPageTop->resize(600, 41);
    // With step 1 of 4, four images are expected; entry 3 is the leftmost and active. Step 5,
    // beyond the count, leaves none active.
    w.ShowProgress(w.pnlPageTop, 1, 4);
    ASSERT_EQ(w.StepImages().size(), 4);
    // entry k counts from the right: the leftmost is entry 3
    EXPECT_TRUE(w.StepImages()[3]->property("blActiveStep").toBool());
    EXPECT_LT(w.StepImages()[3]->x(), w.StepImages()[0]->x());
    w.ShowProgress(w.pnlPageTop, 5, 4);
    for (QLabel* l : w.StepImages())
        EXPECT_FALSE(l->property("blActiveStep").toBool());
}

class TfmFailingWizard : public TfmBaseWizard {
public:
    // InitWizard always throws, and Execute is expected to return false rather than let the
    // exception escape.
    bool InitWizard() override { throw std::runtime_error("no data"); }
};

TEST(Wizard, ExecuteOfAWizardWhoseInitRaisesIsFalse)
{
    EXPECT_FALSE(TfmBaseWizard::Execute<TfmFailingWizard>());
}
