// The gradient panel, the formatted label, the character guard and the "please wait" splash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>

#include "../UiTestUtils.h"
#include "FormatLabel.h"
#include "JdGradientPanelUn.h"
#include "uConnectingSplash.h"
#include "uExceptions.h"
#include "uInvalidChars.h"
#include "uMessageUtils.h"
#include "uUtilsForms.h"
#include "udxPopupTrackState.h"

namespace {

// --- gradient panel --------------------------------------------------------------------------

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Paints through PaintTo onto an image filled with black, so the result does not depend on the
// panel being shown. Any pixel the panel leaves unpainted stays black.
QImage Render(TJDGradientPanel& panel)
{
    QImage img(panel.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    panel.PaintTo(p);
    return img;
}

// A horizontal-band panel from red to blue without bevels.
struct Bar {
    TJDGradientPanel panel;
    // Builds a 60-pixel-wide panel with no outer bevel. The step is the band height in pixels; the
    // band-edge check in the first test relies on this.
    explicit Bar(int height, int step = 1)
    {
        panel.resize(60, height);
        panel.SetBevelOuter(bvNone);
        panel.BkGround()->SetBeginColor(kRed);
        panel.BkGround()->SetEndColor(kBlue);
        panel.BkGround()->SetFillStyle(bfsHorz);
        panel.BkGround()->SetStep(step);
    }
    // Samples the middle column, away from the panel's edges.
    QColor Row(const QImage& img, int y) const { return img.pixelColor(30, y); }
};

// With 40 rows in 3-row bands, the top row must be pure red and green must stay 0. Blue must never
// fall from row to row, and the last row must be close to blue without passing it.
TEST(GradientPanel, HorizontalBandsRunFromBeginToEndWithoutOvershooting)
{
    Bar bar(40, 3);
    const QImage img = Render(bar.panel);
    EXPECT_EQ(bar.Row(img, 0), kRed);
    // every row stays between the two colours, blue never decreases
    int lastBlue = -1;
    for (int y = 0; y < 40; ++y) {
        const QColor c = bar.Row(img, y);
        EXPECT_EQ(c.green(), 0) << y;
        EXPECT_GE(c.blue(), lastBlue) << y;
        EXPECT_LE(c.blue(), 255) << y;
        EXPECT_GE(c.red(), 0) << y;
        lastBlue = c.blue();
    }
    // The last band need not reach pure blue, so a margin is allowed at the bottom.
    EXPECT_GT(bar.Row(img, 39).blue(), 220);
    EXPECT_LT(bar.Row(img, 39).red(), 35);
    // the colour changes only at the band edges
    EXPECT_EQ(bar.Row(img, 3), bar.Row(img, 5));
}

// The two solid parts are percentages of the height and together are held to 100. With the begin
// part at 80, an end part of 50 is cut to 20. A later begin part of 150 is then cut back to 80.
TEST(GradientPanel, SolidPartsAreClampedAgainstEachOther)
{
    Bar bar(50);
    TJDPanelBackGround* bk = bar.panel.BkGround();
    bk->SetBeginColorSolidPart(80);
    bk->SetEndColorSolidPart(50);
    EXPECT_EQ(bk->EndColorSolidPart(), 20);
    bk->SetBeginColorSolidPart(150);
    EXPECT_EQ(bk->BeginColorSolidPart(), 80);
    bk->SetEndColorSolidPart(0);
    // With the begin part at 80 and the end part at 0, rows 0–39 of the 50 are solid red, and row
    // 41 is already part of the gradient.
    const QImage img = Render(bar.panel);
    for (int y = 0; y < 40; ++y) // 80 % of 50 rows
        EXPECT_EQ(bar.Row(img, y), kRed) << y;
    EXPECT_NE(bar.Row(img, 41), kRed);
    // A step below 1 is raised to 1, for zero and for negative values alike.
    bk->SetStep(0);
    EXPECT_EQ(bk->Step(), 1);
    bk->SetStep(-4);
    EXPECT_EQ(bk->Step(), 1);
}

// Mirroring runs the gradient to the end colour and back again. With 41 rows, the centre row 20 is
// pure blue and the bottom row is nearly red.
TEST(GradientPanel, MirroredBarHasTheEndColourInTheMiddle)
{
    Bar bar(41);
    bar.panel.BkGround()->SetMirrored(true);
    const QImage img = Render(bar.panel);
    EXPECT_EQ(bar.Row(img, 0), kRed);
    EXPECT_EQ(bar.Row(img, 20), kBlue);
    const QColor bottom = bar.Row(img, 40);
    EXPECT_GT(bottom.red(), 230);
    EXPECT_LT(bottom.blue(), 25);
}

// With fill style none the panel shows its plain colour. Force fill paints a gradient anyway, in
// vertical bands with red at the left. Equal begin and end colours also fall back to the plain
// colour.
TEST(GradientPanel, NoFillStyleOrEqualColoursPaintAPlainPanel)
{
    Bar bar(20);
    bar.panel.SetColor(QColor(10, 200, 30));
    bar.panel.BkGround()->SetFillStyle(bfsNone);
    EXPECT_EQ(Render(bar.panel).pixelColor(30, 10), QColor(10, 200, 30));
    bar.panel.BkGround()->SetForceFill(true); // forced: vertical bands, red on the left
    const QImage forced = Render(bar.panel);
    EXPECT_EQ(forced.pixelColor(0, 10), kRed);
    EXPECT_GT(forced.pixelColor(59, 10).blue(), 200);
    bar.panel.BkGround()->SetForceFill(false);
    bar.panel.BkGround()->SetFillStyle(bfsHorz);
    bar.panel.BkGround()->SetEndColor(kRed);
    // Both colours are red here, yet the expected pixel is the panel colour rather than red.
    EXPECT_EQ(Render(bar.panel).pixelColor(30, 10), QColor(10, 200, 30));
}

// --- formatted label -------------------------------------------------------------------------

TEST(FormatLabel, TagsInAnyCaseChangeTheFont)
{
    // Tags are matched regardless of case, so lower-case and upper-case bold measure exactly the
    // same.
    TFormatLabel plain, bold, lower;
    plain.SetCaption(QStringLiteral("Wholesale prices"));
    bold.SetCaption(QStringLiteral("<B>Wholesale prices</B>"));
    lower.SetCaption(QStringLiteral("<b>Wholesale prices</b>"));
    EXPECT_GT(bold.MeasureText().width(), plain.MeasureText().width());
    EXPECT_EQ(lower.MeasureText(), bold.MeasureText());
    TFormatLabel big;
    big.SetCaption(QStringLiteral("<BIG>Wholesale prices</BIG>"));
    EXPECT_GT(big.MeasureText().height(), plain.MeasureText().height());
}

TEST(FormatLabel, ParametersLineBreaksAndTabs)
{
    TFormatLabel label;
    label.SetCaption(QStringLiteral("<VAR>count</VAR> products<TAB>x"));
    // Without an OnGetParameter handler, the VAR span is replaced by nothing and TAB becomes a tab
    // character.
    EXPECT_EQ(label.TextToPaint(), QStringLiteral(" products\tx"));
    // The handler gets the parameter name and writes the value back into the same string. Tags in
    // the returned value are removed, so the text shows just 42.
    label.OnGetParameter = [](TFormatLabel*, QString& name) {
        if (name == QLatin1String("count"))
            name = QStringLiteral("<VAR>42</VAR>");
    };
    EXPECT_EQ(label.TextToPaint(), QStringLiteral("42 products\tx"));
    label.SetCaption(QStringLiteral("<BR>second<br><BR>fourth"));
    // Each break becomes a carriage return. A line left empty, at the start or between two breaks,
    // is filled with a single space.
    EXPECT_EQ(label.TextToPaint(), QStringLiteral(" \rsecond\r \rfourth"));
    label.SetCaption(QString());
    // Caption strings are joined with carriage returns, and their trailing spaces are dropped.
    label.SetCaptionStrings({QStringLiteral("one   "), QStringLiteral("two")});
    EXPECT_EQ(label.TextToPaint(), QStringLiteral("one\rtwo"));
    // four lines measure four times one line
    TFormatLabel one;
    one.SetCaption(QStringLiteral("<B>x</B>"));
    TFormatLabel four;
    four.SetCaption(QStringLiteral("<B>x</B><BR>x<BR>x<BR>x"));
    // MeasureText adds 2 to the height once, as the wrap test also shows. Subtracting it from both
    // sides leaves only the line heights to compare.
    EXPECT_EQ(four.MeasureText().height() - 2, 4 * (one.MeasureText().height() - 2));
}

TEST(FormatLabel, WordWrapBreaksBetweenWords)
{
    TFormatLabel label;
    label.SetWordWrap(true);
    label.SetAutoSize(false);
    label.SetCaption(QStringLiteral("<I>The import reads every row of the file and writes the prices of the store view</I>"));
    const int oneLine = label.fontMetrics().height();
    label.resize(2000, 100);
    // At 2000 pixels the sentence fits on one line: one font height plus the extra 2.
    EXPECT_EQ(label.MeasureText().height(), oneLine + 2);
    label.resize(120, 100);
    const QSize wrapped = label.MeasureText();
    // At 120 pixels the sentence needs at least four lines, and the measured width may pass 120 by
    // no more than the extra 2.
    EXPECT_GE(wrapped.height(), 4 * oneLine + 2);
    EXPECT_LE(wrapped.width(), 120 + 2);
}

TEST(FormatLabel, LinksAreHitTestedAndOpened)
{
    TFormatLabel label;
    label.SetCaption(QStringLiteral("See <A HREF=https://shop.example/help>the manual</A> or <a id=42>details</a>."));
    label.resize(label.MeasureText());
    label.show();
    QImage img(label.size(), QImage::Format_ARGB32);
    QPainter p(&img);
    // The label is painted once before the anchors are read, and the checks below depend on the
    // result of that painting.
    label.PaintTo(p);
    p.end();
    ASSERT_EQ(label.Anchors().size(), 2);
    const TFormatLabelAnchor href = label.Anchors()[0];
    EXPECT_EQ(href.Attribute, QStringLiteral("HREF"));
    EXPECT_EQ(href.Value, QStringLiteral("https://shop.example/help"));
    ASSERT_EQ(href.Rects.size(), 1);
    // The lower-case id attribute is reported in upper case, as ID.
    EXPECT_EQ(label.Anchors()[1].Attribute, QStringLiteral("ID"));
    // The top-left pixel lies outside every link, which AnchorAt reports as -1.
    EXPECT_EQ(label.AnchorAt(QPoint(1, 1)), -1);

    QString opened, anchor;
    // The link opener is static and shared by every label. Replacing it keeps HREF clicks from
    // opening anything, and it is reset to null at the end of the test.
    TFormatLabel::SetLinkOpener([&](const QString& a) { opened = a; });
    label.OnAnchorClick = [&](TFormatLabel*, const QString& v) { anchor = v; };
    // The move makes the point the hot anchor, and the release then activates that anchor.
    auto click = [&](const QPoint& pt) {
        QMouseEvent move(QEvent::MouseMove, pt, label.mapToGlobal(pt), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &move);
        QMouseEvent up(QEvent::MouseButtonRelease, pt, label.mapToGlobal(pt), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &up);
    };
    click(href.Rects[0].center());
    EXPECT_EQ(opened, QStringLiteral("https://shop.example/help"));
    // After the click, the cursor is still the pointing hand over the link and HotAnchor holds
    // index 0.
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label.HotAnchor(), 0);
    // An ID anchor reaches OnAnchorClick with its value, not the link opener.
    click(label.Anchors()[1].Rects[0].center());
    EXPECT_EQ(anchor, QStringLiteral("42"));
    // A Leave event clears the hot anchor to -1 and restores the normal cursor.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&label, &leave);
    EXPECT_NE(label.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(label.HotAnchor(), -1);
    TFormatLabel::SetLinkOpener(nullptr);
}

// Ellipsis and auto size exclude each other. Turning on an ellipsis switches auto size off, and
// turning auto size back on resets the ellipsis to etNone.
TEST(FormatLabel, EllipsisSwitchesAutoSizeOff)
{
    TFormatLabel label;
    EXPECT_TRUE(label.AutoSize());
    label.SetEllipsisType(etEnd);
    EXPECT_FALSE(label.AutoSize());
    label.SetAutoSize(true);
    EXPECT_EQ(label.EllipsisType(), etNone);
}

TEST(FormatLabel, TextRoutinesIgnoreCase)
{
    // Positions are 1-based. Starting at 3 skips the "<B>" at position 2 and finds "<b>" at
    // position 6, ignoring case.
    EXPECT_EQ(FmtPos(QStringLiteral("<b>"), QStringLiteral("x<B>y<b>"), 3), 6);
    // A missing needle gives 0, even when the start is negative.
    EXPECT_EQ(FmtPos(QStringLiteral("z"), QStringLiteral("abc"), -5), 0);
    // Pieces are counted from 1, so piece 2 of "a;b;c" is "b".
    EXPECT_EQ(FmtPiece(QStringLiteral("a;b;c"), QStringLiteral(";"), 2), QStringLiteral("b"));
    // The result keeps the opening tag and drops the closing one, and both tags are matched
    // regardless of case.
    EXPECT_EQ(FmtTextBetweenTags(QStringLiteral("x<A href=1>y</a>z"), QStringLiteral("<a"), QStringLiteral("</A>")),
              QStringLiteral("<A href=1>y"));
    // Every case-insensitive match of "<b>" is removed, while the closing "</b>" stays.
    EXPECT_EQ(FmtRemoveAll(QStringLiteral("<B>a</b><b>"), QStringLiteral("<b>")), QStringLiteral("a</b>"));
    EXPECT_EQ(FmtReplace(QStringLiteral("aXax"), QStringLiteral("x"), QStringLiteral("y"), true), QStringLiteral("ayay"));
    // Each span from an opening to a closing tag, tags included, is replaced by "_", with both
    // tags matched regardless of case.
    EXPECT_EQ(FmtReplaceSpan(QStringLiteral("1<v>a</V>2<V>b</v>3"), QStringLiteral("<V>"), QStringLiteral("</v>"),
                             QStringLiteral("_"), true, true),
              QStringLiteral("1_2_3"));
}

// --- character guard -------------------------------------------------------------------------

class GuardTest : public ::testing::Test {
protected:
    // Closing every balloon means each test starts with no live hints, which the hint counts rely
    // on.
    void TearDown() override { ClearAllHints(); }
    static void Type(QWidget* w, const QString& ch)
    {
        // The press carries key code 0 and only the text, so the guard judges the character alone.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, ch);
        QApplication::sendEvent(w, &press);
    }
};

TEST_F(GuardTest, TypedForbiddenCharacterIsRefusedWithABalloon)
{
    QLineEdit edit;
    // The expected header shows the name trimmed of its surrounding spaces. The hint text lists
    // the forbidden characters after eight spaces, separated by a comma and a space.
    TInvalidChars guard(QStringLiteral(" Configuration name "), QStringLiteral("/\\"), &edit);
    edit.show();
    Type(&edit, QStringLiteral("a"));
    Type(&edit, QStringLiteral("/"));
    Type(&edit, QStringLiteral("b"));
    // The slash is refused, and the letters typed before and after it both get through.
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
    const auto hints = TJvBalloonHintEx::LiveHints();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0]->Header(), QStringLiteral("Configuration name cannot contain any of the following characters"));
    EXPECT_EQ(hints[0]->HintText(), QStringLiteral("        /, \\"));
}

TEST_F(GuardTest, PastedForbiddenCharactersAreRemovedWithOneWarning)
{
    QComboBox combo;
    combo.setEditable(true);
    int ownHandler = 0;
    // Counts the combo's own editTextChanged calls, to show they still arrive while the guard is
    // attached.
    QObject::connect(&combo, &QComboBox::editTextChanged, [&] { ++ownHandler; });
    TInvalidChars guard(QStringLiteral("Folder"), QStringLiteral(":*?"), &combo);
    // Inserting three forbidden characters at once strips them all but opens only one balloon.
    combo.lineEdit()->insert(QStringLiteral("img:*cache?"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("imgcache"));
    EXPECT_EQ(TJvBalloonHintEx::LiveHints().size(), 1);
    EXPECT_GE(ownHandler, 1);

    QLineEdit edit;
    TInvalidChars lineGuard(QStringLiteral("Name"), QStringLiteral("|"), &edit);
    edit.insert(QStringLiteral("a|b|c"));
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
}

// A QTextEdit is refused: the constructor throws Exception with the class name in its message.
TEST_F(GuardTest, OtherControlsAreRefused)
{
    QTextEdit memo;
    try {
        TInvalidChars guard(QStringLiteral("Notes"), QStringLiteral("/"), &memo);
        // This line is reached only if construction did not throw.
        FAIL() << "a text edit was guarded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Class \"QTextEdit\" not supported"));
    }
}

// --- splash ----------------------------------------------------------------------------------

class SplashTest : public ::testing::Test {
protected:
    // Hides any splash, clears the main form and restores the default frames. Sending the
    // DeferredDelete events then runs pending deleteLater calls, so hidden splashes are destroyed
    // before the next test counts windows.
    void TearDown() override
    {
        HideConnectionSplash();
        SetApplicationMainForm(nullptr);
        TfmConnectionSplash::SetFramesForTesting({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Counts the top-level windows that are splashes and currently visible.
    static int LiveSplashes()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<TfmConnectionSplash*>(w) && w->isVisible() ? 1 : 0;
        return n;
    }
};

TEST_F(SplashTest, SecondShowOnlyChangesTheTextAndTheFirstHideEndsIt)
{
    QMainWindow main;
    main.resize(800, 600);
    main.show();
    SetApplicationMainForm(&main);
    ASSERT_TRUE(ShowConnectionSplash(QStringLiteral("Connecting...")));
    TfmConnectionSplash* first = TfmConnectionSplash::Current();
    ASSERT_NE(first, nullptr);
    // While the splash is up, the main window has updates disabled; hiding the splash enables them
    // again.
    EXPECT_FALSE(main.updatesEnabled());
    EXPECT_EQ(first->size(), QSize(489, 59));
    // A second show reuses the current splash and only replaces its text.
    ASSERT_TRUE(ShowConnectionSplash(QStringLiteral("Loading products...")));
    EXPECT_EQ(TfmConnectionSplash::Current(), first);
    EXPECT_EQ(first->Text(), QStringLiteral("Loading products..."));
    EXPECT_EQ(LiveSplashes(), 1);
    // centred on the main window
    EXPECT_EQ(first->geometry().center().x() / 4, main.geometry().center().x() / 4);
    EXPECT_TRUE(HideConnectionSplash());
    EXPECT_EQ(TfmConnectionSplash::Current(), nullptr);
    EXPECT_TRUE(main.updatesEnabled());
    EXPECT_EQ(LiveSplashes(), 0);
    // Hiding when nothing is shown still returns true.
    EXPECT_TRUE(HideConnectionSplash()); // nothing up: still fine
}

// Once a splash is hidden, the next show builds a new object instead of reusing the old one.
TEST_F(SplashTest, ShowRightAfterHideMakesANewCurrentSplash)
{
    ShowConnectionSplash(QStringLiteral("one"));
    TfmConnectionSplash* old = TfmConnectionSplash::Current();
    HideConnectionSplash();
    ShowConnectionSplash(QStringLiteral("two"));
    TfmConnectionSplash* now = TfmConnectionSplash::Current();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->Text(), QStringLiteral("two"));
    EXPECT_EQ(LiveSplashes(), 1);
}

// Alpha starts at 1 and reaches 255 within 60 fade ticks, and the frame index wraps modulo
// FrameCount. With 32-pixel frames on the 59-pixel splash, the margin is (59 - 32) / 2 = 13, and
// the text starts 32 pixels past the margin.
TEST_F(SplashTest, AnimatesAndFadesIn)
{
    ShowConnectionSplash(QStringLiteral("Working"));
    TfmConnectionSplash* s = TfmConnectionSplash::Current();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Alpha(), 1);
    for (int i = 0; i < 60; ++i) {
        s->FadeTick();
        s->AnimationTick();
    }
    EXPECT_EQ(s->Alpha(), 255);
    EXPECT_EQ(s->FrameIndex(), 60 % TfmConnectionSplash::FrameCount);
    EXPECT_EQ(s->Margin(), (59 - 32) / 2);
    EXPECT_EQ(s->TextLeft(), s->Margin() + 32);
}

// A 70-pixel-tall frame would give (59 - 70) / 2, a negative margin, which comes out as 0, with
// the text at the frame width of 40. A 20-pixel frame gives (59 - 20) / 2 = 19, and for this
// 480-wide frame the text left is 0.
TEST_F(SplashTest, UnusualFrameSizes)
{
    int margin = -1, left = -1;
    TfmConnectionSplash::MeasureFrames({QImage(40, 70, QImage::Format_ARGB32)}, margin, left);
    EXPECT_EQ(margin, 0);
    EXPECT_EQ(left, 40);
    TfmConnectionSplash::MeasureFrames({QImage(480, 20, QImage::Format_ARGB32)}, margin, left);
    EXPECT_EQ(margin, 19);
    EXPECT_EQ(left, 0);
}

// While a hooked form has a popup menu open, ShowConnectionSplash returns true but creates no
// splash.
TEST_F(SplashTest, NothingIsShownWhileAPopupMenuIsOpen)
{
    QWidget form;
    auto* menu = new QMenu(&form);
    menu->addAction(QStringLiteral("Copy"));
    TdxPopupTrackState::Instance()->HookForm(&form);
    // Hooking the same form twice still counts as a single hook.
    TdxPopupTrackState::Instance()->HookForm(&form); // hooked once
    menu->popup(QPoint(10, 10));
    // OpenCount follows the menu as it opens and as it hides.
    EXPECT_EQ(TdxPopupTrackState::Instance()->OpenCount(), 1);
    EXPECT_TRUE(ShowConnectionSplash(QStringLiteral("Deleting...")));
    EXPECT_EQ(TfmConnectionSplash::Current(), nullptr);
    menu->hide();
    EXPECT_EQ(TdxPopupTrackState::Instance()->OpenCount(), 0);
    TdxPopupTrackState::Instance()->UnhookForm(&form);
    // After the form is unhooked, its menu is no longer tracked.
    EXPECT_FALSE(TdxPopupTrackState::Instance()->IsHooked(menu));
}

} // namespace
