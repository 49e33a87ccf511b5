// Captions of windows built on the bases (a window's own caption wins over its base's, also in
// the creation access-log line) and the non-modal run that other code ends with CloseMod.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLineEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "../WindowTestUtils.h"
#include "uBaseWizard.h"
#include "uChildBase.h"
#include "uDialogBase.h"
#include "uHostObjects.h"
#include "uLog.h"

namespace {

// Reads the day's log file as Latin-1 and returns an empty string when the file can't be opened.
QString TodaysLog()
{
    QFile f(GetLogsFolder() + LogFileNameForDay(QStringLiteral(".log"), QDate::currentDate()));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// The caption is set in the subclass constructor, after the base constructor has run; the tests
// check that the log still names this caption.
class TfmCaptionedDialog : public TfmDialogBase {
public:
    explicit TfmCaptionedDialog(const QString& caption)
        : TfmDialogBase(QStringLiteral("fmCaptionedDialog"))
    {
        setWindowTitle(caption);
    }
};

class TfmCaptionedWizard : public TfmBaseWizard {
public:
    explicit TfmCaptionedWizard(const QString& caption)
        : TfmBaseWizard(QStringLiteral("fmCaptionedWizard"))
    {
        setWindowTitle(caption);
    }
};

class TfmCaptionedChild : public TfmChildBase {
public:
    explicit TfmCaptionedChild(const QString& caption)
        : TfmChildBase(QStringLiteral("fmCaptionedChild"))
    {
        SetCaption(caption);
    }
};

// Initialize / Finalize counted; the dialog's own edit gets the focus
class TfmRunProbe : public TfmDialogBase {
public:
    TfmRunProbe()
        : TfmDialogBase(QStringLiteral("fmRunProbe"))
    {
        Edit = new QLineEdit(ClientArea());
        ClientLayout()->addWidget(Edit);
        // FormLoaded is called only after the edit is added to the client area.
        FormLoaded();
    }
    bool Initialize() override
    {
        ++initialized;
        return initResult;
    }
    bool Finalize() override
    {
        ++finalized;
        return true;
    }
    QLineEdit* Edit = nullptr;
    bool initResult = true;
    int initialized = 0;
    int finalized = 0;
};

// a dialog with one grid of three columns
class TfmGridDialog : public TfmDialogBase {
public:
    TfmGridDialog()
        : TfmDialogBase(QStringLiteral("fmGridDialog"))
    {
        model.setColumnCount(3);
        Grid = new QTableView(ClientArea());
        Grid->setObjectName(QStringLiteral("Grid"));
        Grid->setModel(&model);
        ClientLayout()->addWidget(Grid);
        FormLoaded();
    }
    QStandardItemModel model;
    QTableView* Grid = nullptr;
};

} // namespace

// CreateHostObjects is paired with ReleaseHostObjects at the end, so the stored grid layout lives
// only for this test.
TEST(WindowGridLayouts, KeptFromOneShowingToTheNextThroughTheHostObject)
{
    CreateHostObjects();
    {
        TfmGridDialog d;
        d.show();
        // Section 1 is widened to 173 and logical column 2 is moved to the first visual place.
        d.Grid->horizontalHeader()->resizeSection(1, 173);
        d.Grid->horizontalHeader()->moveSection(2, 0);
        d.hide();
    } // stored when the window goes
    {
        TfmGridDialog d;
        // A fresh window does not have the stored layout before it is shown. The stored width and
        // order appear only at the first show.
        EXPECT_NE(d.Grid->horizontalHeader()->sectionSize(1), 173); // restored at the first show only
        d.show();
        EXPECT_EQ(d.Grid->horizontalHeader()->sectionSize(1), 173);
        EXPECT_EQ(d.Grid->horizontalHeader()->logicalIndex(0), 2);
    }
    ReleaseHostObjects();
}

TEST(WindowCaptions, OwnTextsWinOverTheBaseTexts)
{
    // the window's own texts file names another caption than fmDialogBase's "Dialog Base"
    TfmDialogBase own(QStringLiteral("fmHTMLMessageDialog"));
    // The title comes from the window's own texts file, not from the base's caption.
    EXPECT_EQ(own.windowTitle(), QStringLiteral("Message"));
    EXPECT_EQ(own.Texts().GetConstant(QStringLiteral("Caption")), QStringLiteral("Message"));
    // keys the window does not have come from the base
    EXPECT_EQ(own.Texts().GetConstant(QStringLiteral("bbOk.Caption")), QStringLiteral("&OK"));

    TfmCaptionedDialog d(QStringLiteral("Rename SKU"));
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Rename SKU"));
    EXPECT_EQ(d.DesignedCaption(), QStringLiteral("Rename SKU"));
    d.SetCaptionSuffix(QStringLiteral("a.csv"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Rename SKU - \"a.csv\""));
}

// Log text is taken only from the offset recorded at 660, so lines from earlier tests are ignored.
// For every case, the creation line must name the subclass caption exactly once and come before
// the destroying line.
TEST(WindowCaptions, CreationLineNamesTheCaptionTheSubclassSet)
{
    CreateHostObjects();
    struct Case {
        QString caption;
        QString kind;
        std::function<void(const QString&)> run;
    } cases[] = {
        {QStringLiteral("Shown Dialog 31"), QStringLiteral("dialog"),
         [](const QString& c) {
             TfmCaptionedDialog d(c);
             d.show();
             d.hide();
         }},
        {QStringLiteral("Never Shown Dialog 32"), QStringLiteral("dialog"),
         [](const QString& c) { TfmCaptionedDialog d(c); }},
        {QStringLiteral("Started Wizard 33"), QStringLiteral("wizard"),
         [](const QString& c) {
             TfmCaptionedWizard w(c);
             w.show();
             w.hide();
         }},
        {QStringLiteral("Orders Child 34"), QStringLiteral("MDI Child"),
         [](const QString& c) { TfmCaptionedChild w(c); }},
    };
    const qsizetype before = TodaysLog().size();
    for (const Case& c : cases) {
        c.run(c.caption);
        const QString log = TodaysLog().mid(before);
        const QString created = QStringLiteral("User \"\" try to create \"%1\" %2 form").arg(c.caption, c.kind);
        const QString destroyed = QStringLiteral("User \"\" destroying \"%1\" %2 form").arg(c.caption, c.kind);
        EXPECT_EQ(log.count(created), 1) << created.toStdString() << "\n" << log.toStdString();
        EXPECT_LT(log.indexOf(created), log.indexOf(destroyed)) << c.caption.toStdString();
    }
    const QString log = TodaysLog().mid(before);
    // Neither base caption appears in a creation line, so no line was written before the subclass
    // set its caption.
    EXPECT_FALSE(log.contains(QStringLiteral("try to create \"Dialog Base\"")));
    EXPECT_FALSE(log.contains(QStringLiteral("try to create \"Wizard\"")));
    ReleaseHostObjects();
}

TEST(NonModalRun, CloseModEndsTheRunFromOutside)
{
    QWidget main;
    main.setObjectName(QStringLiteral("mainWindow"));
    auto* mainEdit = new QLineEdit(&main);
    main.show();
    main.activateWindow();
    mainEdit->setFocus();
    // The focus must be on the main window's edit before the run, so the check at 708 can show
    // that focus comes back.
    ASSERT_TRUE(UiTest::WaitFor([&] { return QApplication::focusWidget() == mainEdit; }));
    QApplication::setOverrideCursor(Qt::WaitCursor);

    TfmRunProbe d;
    bool modalWhileRunning = false;
    bool arrowWhileRunning = false;
    bool runningSeen = false;
    // The timer fires inside the run. It records that the dialog is visible, application-modal and
    // shows an arrow cursor over the caller's wait cursor, then ends the run from outside.
    QTimer::singleShot(50, &d, [&] {
        runningSeen = d.InNonModalRun() && d.isVisible();
        modalWhileRunning = QApplication::activeModalWidget() == &d;
        arrowWhileRunning = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::ArrowCursor;
        d.CloseMod();
    });
    // A run ended by CloseMod counts as not confirmed, so ShowNonModal returns false and Finalize
    // is not called.
    EXPECT_FALSE(d.ShowNonModal());
    EXPECT_TRUE(runningSeen);
    EXPECT_TRUE(modalWhileRunning);
    EXPECT_TRUE(arrowWhileRunning);
    EXPECT_EQ(d.initialized, 1);
    EXPECT_EQ(d.finalized, 0); // not confirmed: no Finalize
    EXPECT_FALSE(d.InNonModalRun());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor); // the caller's cursor is back
    // This pops the wait cursor pushed at 684, which the run had restored after its own arrow.
    QApplication::restoreOverrideCursor();
    EXPECT_TRUE(UiTest::WaitFor([&] { return QApplication::focusWidget() == mainEdit; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");

    // With no run going on, CloseMod changes nothing.
    d.CloseMod(); // outside a run: nothing happens
    EXPECT_FALSE(d.InNonModalRun());
}

// The timer's context is the dialog, so it can never fire after that case's dialog is gone. It
// presses OK or Cancel once the run is showing.
TEST(NonModalRun, OkEndsTheRunWithFinalize)
{
    struct Case {
        bool init;
        bool pressOk;
        bool result;
        int finalized;
        bool shown;
    } cases[] = {
        {true, true, true, 1, true},    // OK: Finalize decides
        {true, false, false, 0, true},  // Cancel
        {false, true, false, 0, false}, // Initialize false: nothing shown
    };
    for (const Case& c : cases) {
        TfmRunProbe d;
        d.initResult = c.init;
        bool shown = false;
        QTimer::singleShot(30, &d, [&] {
            shown = d.isVisible();
            (c.pressOk ? d.bbOk : d.BitBtn2)->click();
        });
        // OK returns what Finalize returns, which is true here. Cancel returns false. When
        // Initialize returns false the run returns false without showing the dialog.
        EXPECT_EQ(d.ShowNonModal(), c.result);
        EXPECT_EQ(d.finalized, c.finalized);
        EXPECT_EQ(d.ShowCount(), c.shown ? 1 : 0);
        EXPECT_FALSE(d.InNonModalRun());
        EXPECT_FALSE(d.isVisible());
        if (!c.shown)
            UiTest::Pump(60); // the timer fires on a dialog that never ran
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(NonModalRun, DestroyingTheDialogEndsItsRun)
{
    // a dialog freed by other code while its run goes on: the run ends without touching it
    auto d = std::make_unique<TfmRunProbe>();
    // The raw pointer keeps the dialog reachable for the run after d is emptied by the reset.
    TfmRunProbe* raw = d.get();
    bool result = true;
    QTimer::singleShot(30, [&] { d.reset(); });
    // The run starts from the event loop that WaitFor drives. The reset at 30 ms then destroys the
    // dialog while its run is still going.
    QTimer::singleShot(0, [&] { result = raw->ShowNonModal(); });
    EXPECT_TRUE(UiTest::WaitFor([&] { return !d; }, 3000));
    UiTest::Pump(50);
    // A run ended by destroying its dialog returns false.
    EXPECT_FALSE(result);
}
