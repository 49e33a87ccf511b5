// Renders the look of the shared user-interface pieces into docs/screens/. Not run by ctest
// (disabled); run it by hand:
//   test_ui_base_screens --gtest_also_run_disabled_tests
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "../UiTestUtils.h"
#include "FormatLabel.h"
#include "JdGradientPanelUn.h"
#include "dmControlsData.h"
#include "uConnectingSplash.h"
#include "uMessageUtils.h"

namespace {

// Resolves docs/screens from the test data directory macro and creates it if it is absent. The
// returned path ends in a slash, so a file name can be appended directly.
QString ScreensDir()
{
    const QString dir = QDir(QStringLiteral(BL_TEST_DATA_DIR "/../../../../docs/screens")).absolutePath();
    QDir().mkpath(dir);
    return dir + QLatin1Char('/');
}

void Save(QWidget* w, const QString& name)
{
    // grab renders the widget into a pixmap without it being on screen, and save picks the image
    // format from the file extension.
    w->grab().save(ScreensDir() + name);
}

TEST(Screens, DISABLED_RenderSharedPieces)
{
    // The application font is set before any widget is built, so every picture uses the controls
    // font at 9 points.
    QApplication::setFont(QFont(CommonControlsFontFamily(), 9));
    // a confirmation with a remembered answer box
    SetMessageBoxShowHook([](TMessageDlg* box) {
        // With the box as the timer's context object, Qt drops the call if the box is destroyed
        // first.
        QTimer::singleShot(50, box, [box] {
            Save(box, QStringLiteral("message-box.png"));
            box->ButtonByName(QStringLiteral("No"))->click();
        });
    });
    MessageDlgDontAskAgain(1, QStringLiteral("Delete the 12 selected products from the store?\nThis cannot be undone."),
                           QStringLiteral("delete products"), nullptr, -1, mtConfirmation, mbNo, {mbYes, mbNo});
    // Clearing the hook keeps later message boxes in the process from being captured and answered
    // automatically.
    SetMessageBoxShowHook(nullptr);

    // a balloon hint at a line edit of a small dialog
    QWidget dialog;
    dialog.setWindowTitle(QStringLiteral("New configuration"));
    auto* outer = new QVBoxLayout(&dialog);
    // Zero outer margins let the gradient header span the full width of the dialog.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new TJDGradientPanel(&dialog);
    header->BkGround()->SetBeginColor(GetSkinGradientBeginColor());
    header->BkGround()->SetEndColor(GetSkinGradientEndColor());
    header->BkGround()->SetFillStyle(bfsHorz);
    header->SetBevelOuter(bvNone);
    header->SetAlignment(Qt::AlignLeft);
    header->SetCaption(QStringLiteral("   Store connection"));
    header->setFixedHeight(40);
    outer->addWidget(header);
    auto* form = new QFormLayout;
    form->setContentsMargins(16, 12, 16, 110);
    // The trailing slash is one of the characters named in the warning shown below.
    auto* name = new QLineEdit(QStringLiteral("My store/"));
    form->addRow(QStringLiteral("Configuration name:"), name);
    form->addRow(QStringLiteral("Server:"), new QLineEdit(QStringLiteral("127.0.0.1")));
    outer->addLayout(form);
    dialog.resize(460, 230);
    // A fixed position gives the dialog a known top-left corner, which the hint positions are
    // measured against when composited.
    dialog.move(100, 100);
    dialog.show();
    // Pumping events lets the dialog map and lay out before the hint is attached to the edit.
    UiTest::Pump(50);
    ShowHintWarning(name, QStringLiteral("Configuration name cannot contain any of the following characters"),
                    QStringLiteral("        /, \\, :"), {}, 5, false);
    UiTest::Pump(50);
    // The balloon is a window of its own, so grabbing the dialog misses it. Each live hint is
    // painted onto the shot at its offset from the dialog's top-left corner.
    QImage shot = dialog.grab().toImage();
    {
        QPainter p(&shot);
        for (TJvBalloonHintEx* hint : TJvBalloonHintEx::LiveHints())
            p.drawPixmap(hint->geometry().topLeft() - dialog.geometry().topLeft(), hint->grab());
    }
    shot.save(ScreensDir() + QStringLiteral("balloon-hint.png"));
    // Closing the balloons keeps them out of the later captures.
    ClearAllHints();

    // the splash
    ShowConnectionSplash(QStringLiteral("Connecting to the store database..."));
    // Ticking the animation by hand five times moves it past its first frame without waiting on
    // timers.
    TfmConnectionSplash* splash = TfmConnectionSplash::Current();
    for (int i = 0; i < 5; ++i)
        splash->AnimationTick();
    Save(splash, QStringLiteral("splash.png"));
    HideConnectionSplash();

    // a formatted label with a link
    QWidget panel;
    auto* lay = new QVBoxLayout(&panel);
    lay->setContentsMargins(14, 12, 14, 12);
    auto* label = new TFormatLabel(&panel);
    // The handler writes the same number for every VAR tag, whatever its name.
    label->OnGetParameter = [](TFormatLabel*, QString& v) { v = QStringLiteral("1,284"); };
    label->SetCaption(QStringLiteral("<B>Import finished.</B><BR><VAR>rows</VAR> products were updated in "
                                     "<COLOR=Green>Default Store View<COLOR=Black>.<BR>"
                                     "<A HREF=https://shop.example/admin>Open the store admin</A> to check them."));
    lay->addWidget(label);
    panel.setAutoFillBackground(true);
    // The size is the measured text plus the layout margins on both sides: 14 + 14 wide and 12 +
    // 12 tall.
    panel.resize(label->MeasureText() + QSize(28, 24));
    panel.show();
    Save(&panel, QStringLiteral("format-label.png"));
}

} // namespace
