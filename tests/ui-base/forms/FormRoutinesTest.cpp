// Form, component and grid routines; the shell's notification registry and look.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "../UiTestUtils.h"
#include "dmControlsData.h"
#include "uShellServices.h"
#include "uUtilsForms.h"

namespace {

// Plain widget type that the factory below returns, so each created form is a fresh top-level
// widget that OpenMDIChildForm has to place in the MDI area.
class ChildForm : public QWidget {
public:
    using QWidget::QWidget;
};

// Two forms are opened through the same factory, then the first one is opened again while the
// second is active. The factory count staying at 2 shows that the existing form is reused. The
// active subwindow check shows that the reused form is brought forward and maximized. After every
// call, including one that throws, the main window must have its updates enabled again.
TEST(FormRoutines, OpenMDIChildFormCreatesOnceAndBringsItForward)
{
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(900, 700);
    main.show();
    // The routine is handed the main window through SetApplicationMainForm. The window is a local,
    // so the registration is cleared at the end and later tests never see a destroyed window.
    SetApplicationMainForm(&main);
    int created = 0;
    // The factory counts its calls, so a repeated open that reuses the form leaves the counter
    // unchanged.
    auto factory = [&](QWidget*) -> QWidget* {
        ++created;
        return new ChildForm;
    };
    // QPointer clears itself when its widget is destroyed, so each variable shows whether its form
    // is still alive.
    QPointer<QWidget> products, orders;
    EXPECT_TRUE(OpenMDIChildForm(products, factory));
    EXPECT_TRUE(OpenMDIChildForm(orders, factory));
    EXPECT_EQ(created, 2);
    // The form's parent widget is the QMdiSubWindow that wraps it. Activating orders first means
    // the later check proves that products was actually brought to the front.
    area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(orders->parentWidget()));
    EXPECT_TRUE(OpenMDIChildForm(products, factory));
    EXPECT_EQ(created, 2);
    EXPECT_EQ(area->activeSubWindow()->widget(), products.data());
    EXPECT_TRUE(area->activeSubWindow()->isMaximized());
    EXPECT_TRUE(main.updatesEnabled());
    // a failing creation clears the variable and passes the error on
    QPointer<QWidget> broken;
    // The factory throws, and the exception must leave OpenMDIChildForm unchanged while the
    // variable stays null.
    EXPECT_THROW(OpenMDIChildForm(broken, [](QWidget*) -> QWidget* { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_TRUE(broken.isNull());
    EXPECT_TRUE(main.updatesEnabled());
    // Clears the registration before the stack-allocated main window is destroyed.
    SetApplicationMainForm(nullptr);
}

// Both name searches trim blanks and ignore case. The edit sits two levels below the form (frame,
// then panel), so a search that did not descend would return nullptr.
TEST(FormRoutines, ComponentSearchIgnoresCaseAndBlanksAndDescends)
{
    QWidget form;
    auto* frame = new QFrame(&form);
    frame->setObjectName(QStringLiteral("FrameSelectFile"));
    auto* panel = new QWidget(frame);
    auto* edit = new QLineEdit(panel);
    edit->setObjectName(QStringLiteral("editFileName"));
    EXPECT_EQ(FindComponentByName(&form, QStringLiteral("  EDITfilename ")), edit);
    EXPECT_EQ(FindComponentByName(&form, QStringLiteral("missing")), nullptr);
    EXPECT_EQ(FindComponentByClassName(&form, QStringLiteral("qlineedit")), edit);
    form.setObjectName(QStringLiteral("fmImport"));
    // The expected name lowercases the form's part, "fmImport" becoming "fmimport", but keeps the
    // component's own case.
    EXPECT_EQ(GetQualifiedObjectName(edit), QStringLiteral("fmimport.editFileName"));
}

// With descent off, only direct children count: Link1 and Link7 give a highest suffix of 7, so the
// next name is Link8. LinkX is skipped because its suffix is not a number, and " Link " is trimmed
// first. With descent on, the nested Link12 is also seen, giving Link13. A prefix that no child
// uses starts at 1.
TEST(FormRoutines, NextComponentName)
{
    QWidget form;
    for (const char* n : {"Link1", "Link7", "LinkX", "Other3"})
        (new QWidget(&form))->setObjectName(QString::fromLatin1(n));
    // Link12 lives under Other3, so only a search that descends can see it.
    auto* nested = new QWidget(form.findChild<QWidget*>(QStringLiteral("Other3")));
    nested->setObjectName(QStringLiteral("Link12"));
    EXPECT_EQ(GetNextComponentName(&form, QStringLiteral(" Link "), false), QStringLiteral("Link8"));
    EXPECT_EQ(GetNextComponentName(&form, QStringLiteral("Link"), true), QStringLiteral("Link13"));
    EXPECT_EQ(GetNextComponentName(&form, QStringLiteral("Button"), true), QStringLiteral("Button1"));
}

// Passing true is expected to make the edit read-only while keeping it enabled and focusable. The
// edit's own trailing action, the push button, the check box and the grid's editing all switch
// off. Passing false is expected to undo each of these, and the grid gets back its original edit
// triggers.
TEST(FormRoutines, ReadOnlyDisablesButtonsButKeepsEditsFocusable)
{
    QWidget form;
    auto* edit = new QLineEdit(&form);
    QAction* browse = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    auto* check = new QCheckBox(QStringLiteral("Active"), &form);
    auto* grid = new QTableView(&form);
    // The triggers are saved here so the check after re-enabling can compare against what the view
    // had before.
    const auto triggers = grid->editTriggers();
    SetControlsEnabled(&form, true);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_NE(edit->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    SetControlsEnabled(&form, false);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_TRUE(browse->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(grid->editTriggers(), triggers);
}

// The "..." button keeps its narrow width of 20. The button whose caption does not fit in 40
// pixels must grow to at least its text advance plus 23 pixels. The 200-pixel button is already
// wide enough and must not shrink.
TEST(FormRoutines, FitControlCaptionsWidensButNeverNarrowsOrTouchesEllipsis)
{
    QWidget form;
    auto* dots = new QPushButton(QStringLiteral("..."), &form);
    dots->resize(20, 24);
    auto* longButton = new QPushButton(QStringLiteral("Zurücksetzen auf Standardwerte"), &form);
    longButton->resize(40, 24);
    auto* wide = new QPushButton(QStringLiteral("OK"), &form);
    wide->resize(200, 24);
    FitControlCaptions(&form);
    EXPECT_EQ(dots->width(), 20);
    EXPECT_GE(longButton->width(), longButton->fontMetrics().horizontalAdvance(longButton->text()) + 23);
    EXPECT_EQ(wide->width(), 200);
}

// The tag name "Store" matches both "[STORE]" and "[store]", in the window title and in the child
// label, and the call returns true. SetNewEditCaption(true) turns " product  rule" into "New
// product rule", so the leading blank and the double blank are removed.
TEST(FormRoutines, CaptionTagsAndNewEditCaptions)
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Orders of [STORE]"));
    auto* label = new QLabel(QStringLiteral("Prices in [store] view"), &form);
    EXPECT_TRUE(ReplaceCaptionTag(QStringLiteral("Store"), QStringLiteral("Default"), &form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Orders of Default"));
    EXPECT_EQ(label->text(), QStringLiteral("Prices in Default view"));
    QLabel caption(QStringLiteral(" product  rule"));
    SetNewEditCaption(true, &caption);
    EXPECT_EQ(caption.text(), QStringLiteral("New product rule"));
}

// Field names are stored under GridFieldNameRole. Lookup trims and ignores case, so " SKU " finds
// column 1, and an unknown name gives -1. For the glyphs, column 0 is marked not editable and
// column 2 carries tag 4; neither gets a decoration, while column 1, left untouched, does.
// UpdateGridAction enables the action only once the view has a current index.
TEST(FormRoutines, GridColumnByFieldName)
{
    QStandardItemModel model(2, 3);
    const char* fields[] = {"entity_id", "sku", "name"};
    for (int c = 0; c < 3; ++c)
        model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(fields[c]), GridFieldNameRole);
    EXPECT_EQ(FindGridColumnByFieldName(QStringLiteral(" SKU "), &model), 1);
    EXPECT_EQ(FindGridColumnByFieldName(QStringLiteral("price"), &model), -1);
    QTableView view;
    view.setModel(&model);
    model.setHeaderData(2, Qt::Horizontal, 4, GridColumnTagRole);
    model.setHeaderData(0, Qt::Horizontal, false, GridColumnEditableRole);
    SetGridEditableHeaderGlyphs(&view);
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_TRUE(model.headerData(1, Qt::Horizontal, Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal, Qt::DecorationRole).isValid());
    QAction edit;
    UpdateGridAction(&view, &edit);
    EXPECT_FALSE(edit.isEnabled());
    view.setCurrentIndex(model.index(1, 1));
    UpdateGridAction(&view, &edit);
    EXPECT_TRUE(edit.isEnabled());
}

// Widget that accepts TFormMessageEvent, counting the deliveries and keeping the last Message.
// Every other event goes on to QWidget.
class BroadcastCounter : public QWidget {
public:
    int received = 0;
    int lastMessage = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == TFormMessageEvent::EventType()) {
            ++received;
            lastMessage = static_cast<TFormMessageEvent*>(e)->Message;
            return true;
        }
        return QWidget::event(e);
    }
};
// Same counter, but it also implements IReceivesFormBroadcast, which decides whether the main form
// takes part in a broadcast.
class ListeningMain : public BroadcastCounter, public IReceivesFormBroadcast {};

// PostMessageToForms reaches a plain widget like dialog but skips the registered main form. Once
// the main form implements IReceivesFormBroadcast it is reached too.
TEST(FormRoutines, BroadcastSkipsTheMainWindowUnlessItListens)
{
    BroadcastCounter main, dialog;
    SetApplicationMainForm(&main);
    PostMessageToForms(1169);
    // The events are posted, so without this synchronous delivery every counter would still read
    // 0.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.received, 1);
    EXPECT_EQ(dialog.lastMessage, 1169);
    EXPECT_EQ(main.received, 0);
    ListeningMain listening;
    SetApplicationMainForm(&listening);
    PostMessageToForms(1169);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(listening.received, 1);
    SetApplicationMainForm(nullptr);
}

// Only the last extension counts, matched without regard to case: jpg, jpeg, png and gif are
// images, bmp is not, and neither is a bare "png" with no dot or "f.png.txt". A null QImage is not
// renderable, and CheckImageFormat throws on it.
TEST(FormRoutines, PictureChecks)
{
    const struct {
        const char* name;
        bool image;
    } cases[] = {{"a.JPG", true}, {"b.jpeg", true}, {"c.png", true}, {"d.gif", true}, {"e.bmp", false}, {"png", false}, {"f.png.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsImageFileExt(QString::fromLatin1(c.name)), c.image) << c.name;
    EXPECT_FALSE(CheckImageRenderable(QImage()));
    EXPECT_TRUE(CheckImageRenderable(QImage(4, 4, QImage::Format_RGB32)));
    EXPECT_ANY_THROW(CheckImageFormat(QImage()));
}

// --- shell services --------------------------------------------------------------------------

int g_refreshed = 0;
// Free function used as the registered notify method; each call bumps the global counter.
void RefreshHandler(QObject*)
{
    ++g_refreshed;
}

// Entries are keyed by method and object. Removing the first object twice is harmless, so one call
// of CallNotifyMethods reaches only the second object. That object is removed at the end to leave
// the registry empty for later tests.
TEST(ShellServices, NotifyRegistryAndRefreshAll)
{
    QObject a, b;
    RegisterNotifyMethod(&RefreshHandler, &a);
    RegisterNotifyMethod(&RefreshHandler, &b);
    UnregisterNotifyMethod(&RefreshHandler, &a);
    UnregisterNotifyMethod(&RefreshHandler, &a); // not there: nothing
    // Reset just before the call, so earlier registrations or tests cannot inflate the count.
    g_refreshed = 0;
    CallNotifyMethods();
    EXPECT_EQ(g_refreshed, 1);
    UnregisterNotifyMethod(&RefreshHandler, &b);

    int requests = 0;
    // The lambda captures a local by reference while the notifier is a long-lived instance. The
    // connection is kept so it can be disconnected before requests goes out of scope.
    auto c = QObject::connect(TShellNotifier::Instance(), &TShellNotifier::RefreshAllRequested, [&] { ++requests; });
    TShellNotifier::Instance()->PostRefreshAll();
    // WaitFor processes events until the queued request has run once.
    EXPECT_EQ(requests, 0); // posted, not run in the middle of the caller's work
    EXPECT_TRUE(UiTest::WaitFor([&] { return requests == 1; }));
    QObject::disconnect(c);
}

// The required look changes the Base colour and restores the exact original when removed.
// ApplyCommonControlsStyle gives ordinary edits the common font family, but leaves alone an edit
// marked with "blKeepFont".
TEST(ShellServices, RequiredLookComesAndGoes)
{
    QLineEdit edit;
    const QColor normal = edit.palette().color(QPalette::Base);
    SetRequiredLook(&edit, true);
    EXPECT_TRUE(HasRequiredLook(&edit));
    EXPECT_NE(edit.palette().color(QPalette::Base), normal);
    SetRequiredLook(&edit, false);
    EXPECT_EQ(edit.palette().color(QPalette::Base), normal);
    QWidget form;
    auto* sql = new QLineEdit(&form);
    // This property is what exempts the editor from the common font applied below.
    sql->setProperty("blKeepFont", true);
    QFont monospace(QStringLiteral("DejaVu Sans Mono"), 13);
    sql->setFont(monospace);
    auto* plain = new QLineEdit(&form);
    ApplyCommonControlsStyle(&form);
    EXPECT_EQ(plain->font().family(), CommonControlsFontFamily());
    EXPECT_EQ(sql->font(), monospace);   // an editor that keeps its own font
    EXPECT_EQ(GetSkinGradientBeginColor(), QColor(Qt::white));
}

} // namespace
