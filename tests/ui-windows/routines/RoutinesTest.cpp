// Text routines of the windows and the Latin transliteration: tables of cases.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "uCommonUtils.h"
#include "uHTMLMessageDialog.h"
#include "uHintPanelFrame.h"
#include "uTransliterate.h"

// A valid name is non-empty, starts with a lowercase letter, and continues with lowercase letters,
// digits or underscores. Capitals, a leading digit or underscore, hyphens, brackets and spaces are
// rejected.
TEST(Routines, IsValidCodeName)
{
    for (const char* good : {"a", "a_1", "color2", "z_"})
        EXPECT_TRUE(IsValidCodeName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1a", "_a", "Color", "color-2", "color[1]", "colOr", "a b"})
        EXPECT_FALSE(IsValidCodeName(QString::fromLatin1(bad))) << bad;
}

TEST(Routines, GetDomainName)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"shop.com", "shop"},
        {"http://shop.com", "shop"},
        {"https://www.shop.com", "shop"},
        {"http://www.my.fine.shop/catalog/x.html", "my_fine"},
        {"localhost", "localhost"},
        {"shop.", "shop_"},
        {"1shop.com", "_1shop"},
        {"my-shop:8080.com", "my_shop_8080"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDomainName(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// A number counts only after the last underscore: "name12" and "12" stay whole and give 0. "name_"
// loses its underscore but still gives 0. Surrounding spaces are trimmed, including the space
// before "_7".
TEST(Routines, TrailingNumbers)
{
    const struct {
        const char* in;
        const char* stripped;
        qint64 number;
    } cases[] = {
        {"name_12", "name", 12}, {"name12", "name12", 0}, {"name_", "name", 0},
        {"12", "12", 0},         {" a b _7 ", "a b", 7},  {"x_1_2", "x_1", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripTrailingNumber(QString::fromLatin1(c.in)), QString::fromLatin1(c.stripped)) << c.in;
        EXPECT_EQ(GetTrailingNumber(QString::fromLatin1(c.in)), c.number) << c.in;
    }
}

// Only the listed types pass through. The match is exact, so capitals or a leading space fall back
// to "simple", as does an empty string.
TEST(Routines, NormalizeProductType)
{
    for (const char* t : {"configurable", "grouped", "virtual", "bundle", "downloadable", "giftcard"})
        EXPECT_EQ(NormalizeProductType(QString::fromLatin1(t)), QString::fromLatin1(t));
    for (const char* t : {"Bundle", "", "simple", "custom", " bundle"})
        EXPECT_EQ(NormalizeProductType(QString::fromLatin1(t)), QStringLiteral("simple")) << t;
}

// Text that is already Latin passes through unchanged. An all-capital word keeps only the first
// letter of a multi-letter replacement in capitals, which gives "TsENA".
TEST(Routines, TransliterateToLatin)
{
    const struct {
        const char16_t* in;
        const char* out;
    } cases[] = {
        {u"Щука и ёж", "Schuka i yozh"},
        {u"Жёлтый чай", "Zhyoltyy chay"},
        {u"объявление", "obyavlenie"},
        {u"Київ, Ґанок", "Kiyiv, Ganok"},
        {u"SKU-42 ok", "SKU-42 ok"},
        {u"ЦЕНА", "TsENA"},
        {u"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransliterateToLatin(QString::fromUtf16(c.in)), QString::fromLatin1(c.out)) << c.out;
    // A key that is blank after trimming falls back to the given default.
    EXPECT_EQ(NormalizeURLkey(QStringLiteral("  "), QStringLiteral("item")), QStringLiteral("item"));
    EXPECT_EQ(NormalizeURLkey(QStringLiteral("Чай"), QStringLiteral("item")), QStringLiteral("Chay"));
}

TEST(Routines, SmallTextRoutines)
{
    // A doubled ampersand becomes one literal ampersand; a single one is removed.
    EXPECT_EQ(DeleteAmpersand(QStringLiteral("Save && &Close")), QStringLiteral("Save & Close"));
    // Halves round away from zero on both signs. 1.005, which is held in binary just below its
    // decimal value, still rounds up to 1.01.
    EXPECT_DOUBLE_EQ(RoundToDecimals(1, 0.25), 0.3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(1, -0.25), -0.3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2, 1.005), 1.01);
    EXPECT_DOUBLE_EQ(RoundToDecimals(-1, 2.5), 3);
    // Runs of slashes or backslashes collapse into one forward slash.
    EXPECT_EQ(NormalizePathSlashes(QStringLiteral("a\\\\b///c")), QStringLiteral("a/b/c"));
    // Everything from the last '*' on is cut off and the rest is trimmed.
    EXPECT_EQ(StripAfterLastSeparator(QStringLiteral(" a*b * c ")), QStringLiteral("a*b"));
    // The leading '*', the surrounding spaces and the trailing comma are removed from the list
    // before it fills %s.
    EXPECT_EQ(FormatListMessage(QStringLiteral(" *sku1, sku2,"), QStringLiteral("Missing: %s")),
              QStringLiteral("Missing: sku1, sku2"));
    // CRLF counts as a single line end, not two.
    EXPECT_EQ(ReplaceLineEnds(QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("|")), QStringLiteral("a|b|c|d"));
    // Null and empty values are skipped and the others are trimmed before joining.
    EXPECT_EQ(JoinVariants({QVariant(), QStringLiteral(" a "), QString(), 5}, QStringLiteral(",")), QStringLiteral("a,5"));
    QString t;
    LabelWithValue(t, QStringLiteral("Rows:"));
    EXPECT_EQ(t, QStringLiteral("Rows: 0"));
    EXPECT_TRUE(ContainsHTTPScheme(QStringLiteral("see https://x")));
    EXPECT_FALSE(ContainsHTTPScheme(QStringLiteral("HTTP://x")));
    // Only the length of the random token is fixed, at 32 characters.
    EXPECT_EQ(GetRandomToken().size(), 32);
}

namespace {
// catches the links the desktop would open
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registering this object for both schemes makes QDesktopServices call open() for http and
    // https links instead of launching a browser. The destructor unregisters both, so later tests
    // get the normal handling back.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
} // namespace

// The hook runs when the dialog is shown. The accept is queued so that it happens from the event
// loop after the checks, which lets ShowHTMLMessage return.
TEST(HTMLMessage, BlankCaptionKeepsMessageAndLinksOpenOutside)
{
    UrlCatcher catcher;
    bool ran = false;
    SetHTMLMessageShowHook([&](TfmHTMLMessageDialog* d) {
        ran = true;
        // A blank caption gives the default title "Message" for both the window and its heading.
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Message"));
        EXPECT_EQ(d->Label2->text(), QStringLiteral("Message"));
        EXPECT_TRUE(d->BitBtn2->isHidden());
        d->LinkClicked(QUrl(QStringLiteral("https://example.com/help")));
        EXPECT_TRUE(d->Browser()->toPlainText().contains(QStringLiteral("Read the guide")));
        QMetaObject::invokeMethod(d, [d] { d->accept(); }, Qt::QueuedConnection);
    });
    ShowHTMLMessage(QStringLiteral("<p>Read the <a href='https://example.com/help'>guide</a></p>"), QString(), nullptr,
                    QString());
    // The hook is cleared so no later message dialog runs these checks.
    SetHTMLMessageShowHook({});
    EXPECT_TRUE(ran);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://example.com/help")));
}

// <link=…> markup becomes an <a href> in the label, while GetHintText still returns the original
// markup.
TEST(HintPanel, LinksWithoutTargetDoNothing)
{
    UrlCatcher catcher;
    TfrHintPanel p;
    p.SetHintText(QStringLiteral("See <link=shop.com/help>help</link> or <link>nothing</link>"));
    EXPECT_EQ(p.GetHintText(), QStringLiteral("See <link=shop.com/help>help</link> or <link>nothing</link>"));
    EXPECT_TRUE(p.llHintLabel->text().contains(QStringLiteral("<a href=\"shop.com/help\">help</a>")));
    // A link with no target opens nothing.
    p.LinkClicked(QString());
    EXPECT_TRUE(catcher.opened.isEmpty());
    p.LinkClicked(QStringLiteral("shop.com/help"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].host(), QStringLiteral("shop.com"));
}

#include "RoutinesTest.moc"
