// Pictures of a dialog, a two-step wizard and the dual progress dialog. They are written to
// the folder named by BL_SCREENS_DIR (the documentation's pictures), else to a temporary one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "../WindowTestUtils.h"
#include "JdGradientPanelUn.h"
#include "uBaseWizard.h"
#include "uHintPanelFrame.h"
#include "uProgressDual.h"

namespace {

// QTemporaryDir removes its folder when it is destroyed, so tmp must outlive every picture written
// into it.
QString ScreensDir(QTemporaryDir& tmp)
{
    const QString d = qEnvironmentVariable("BL_SCREENS_DIR");
    return d.isEmpty() ? tmp.path() : d;
}

// Waiting 300 ms on a condition that never holds just runs events, so layout and painting finish
// before the grab.
void Save(QWidget* w, const QString& file)
{
    w->show();
    WinTest::WaitFor([] { return false; }, 300);
    const QPixmap p = w->grab();
    ASSERT_FALSE(p.isNull());
    ASSERT_TRUE(p.save(file));
}

// A sample dialog filled through the base's client layout. The stretch keeps the fields at the top
// of the 520×260 window.
class TfmRenameSku : public TfmDialogBase {
public:
    TfmRenameSku()
        : TfmDialogBase(QStringLiteral("fmRenameSku"))
    {
        setWindowTitle(QStringLiteral("Rename SKU"));
        Label2->setText(QStringLiteral("Give the product a new SKU"));
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Current SKU:"), new QLineEdit(QStringLiteral("TSHIRT-RED-M")));
        form->addRow(QStringLiteral("New SKU:"), new QLineEdit(QStringLiteral("TSHIRT-RED-MEDIUM")));
        form->addRow(QString(), new QCheckBox(QStringLiteral("Rebuild the URL key")));
        ClientLayout()->addLayout(form);
        ClientLayout()->addStretch(1);
        resize(520, 260);
    }
};

// The form goes in at index 1 of the welcome page's layout, just below the page's first item.
class TfmExportWizard : public TfmBaseWizard {
public:
    TfmExportWizard()
        : TfmBaseWizard(QStringLiteral("fmExportWizard"))
    {
        setWindowTitle(QStringLiteral("Export Products"));
        lbCaption->setText(QStringLiteral("Step 1 of 2: choose the file"));
        auto* l = static_cast<QVBoxLayout*>(tsWelcome->layout());
        auto* body = new QWidget;
        auto* form = new QFormLayout(body);
        form->setContentsMargins(16, 16, 16, 16);
        form->addRow(QStringLiteral("File:"), new QLineEdit(QStringLiteral("products-2024.csv")));
        form->addRow(QString(), new QCheckBox(QStringLiteral("Include disabled products")));
        // The hint panel turns its <link=…> markup into a clickable link in the picture.
        auto* hint = new TfrHintPanel;
        hint->SetHintText(QStringLiteral("The file is written in UTF-8. <link=example.com/help>Read more</link>"));
        hint->setMinimumHeight(48);
        form->addRow(hint);
        l->insertWidget(1, body);
        Label1->setText(QStringLiteral("Step 2 of 2: finish"));
    }
};

} // namespace

// Each window is built in its own scope, so only one exists while a picture is taken.
TEST(Screens, DialogWizardAndDualProgress)
{
    QTemporaryDir tmp;
    const QString dir = ScreensDir(tmp);
    {
        TfmRenameSku d;
        Save(&d, dir + QStringLiteral("/dialog.png"));
    }
    {
        TfmExportWizard w;
        w.InitWizard();
        w.show();
        // The buttons are updated after show, and events run for 100 ms before the progress bar is
        // placed on the page top at step 1 of 2.
        w.UpdateWizardButtons();
        WinTest::WaitFor([] { return false; }, 100);
        w.ShowProgress(w.pnlPageTop, 1, 2);
        Save(&w, dir + QStringLiteral("/wizard.png"));
    }
    {
        WinTest::ManualClock clock;
        std::unique_ptr<TfmProgressDual> p(TfmProgressDual::CreateForm_2Progress(QString(), QString()));
        p->StartFirstProcess(QStringLiteral("Product %d of %d"), 200, 0);
        p->StartSecondProcess(QStringLiteral("Picture %d of %d"), 12, 0);
        // 30 s on the manual clock gives the time line real values. The forced changes skip the
        // throttle, so both bars show 50 of 200 and 5 of 12.
        clock.now += 30000;
        p->ChangeProgressFirst(50, QString(), true);
        p->ChangeProgressSecond(5, QString(), true);
        Save(p.get(), dir + QStringLiteral("/progress-dual.png"));
    }
}
