// The per-window translation controller: captions and constants in a test language and back,
// the section of numbered window instances, the grid layouts kept in the registry store.
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTreeView>

#include "TolvoLangWindow.h"
#include "uCommonUtils.h"
#include "uDialogBase.h"

namespace {

// TfmTranslated creates its button and label before FormLoaded is called. The tests then read the
// language table and expect numbers for btGo's text and tool tip, and none for the label of dots.
class TfmTranslated : public TfmDialogBase {
public:
    TfmTranslated()
        : TfmDialogBase(QStringLiteral("fmTranslated"))
    {
        btGo = new QPushButton(QStringLiteral("Go"), ClientArea());
        btGo->setObjectName(QStringLiteral("btGo"));
        btGo->setToolTip(QStringLiteral("Start the export"));
        auto* dots = new QLabel(QStringLiteral("..."), ClientArea());
        dots->setObjectName(QStringLiteral("lbDots"));
        ClientLayout()->addWidget(btGo);
        ClientLayout()->addWidget(dots);
        FormLoaded();
    }
    QPushButton* btGo;
};

void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// NumberOf scans the controller's language table linearly for an entry matching both the component
// path and the property path. It returns 0 when none matches; the tests treat that as "not taken",
// since real numbers are asserted to be greater than 0.
int NumberOf(const TTolvoWindowLanguageController* c, const QString& path, const QString& prop)
{
    for (const TTolvoLang_PropEntry& e : c->LangTable())
        if (e.ComponentPath == path && e.PropPath == prop)
            return e.Number;
    return 0;
}

} // namespace

TEST(WindowTranslation, SwitchingLanguageChangesCaptionsAndConstantsAndBack)
{
    TfmTranslated w;
    TTolvoWindowLanguageController* c = w.LanguageController();
    const int go = NumberOf(c, QStringLiteral("btGo"), QStringLiteral("text"));
    const int tip = NumberOf(c, QStringLiteral("btGo"), QStringLiteral("toolTip"));
    ASSERT_GT(go, 0);
    ASSERT_GT(tip, 0);
    EXPECT_EQ(NumberOf(c, QStringLiteral("lbDots"), QStringLiteral("text")), 0); // no letters: not taken
    // indexOf is zero-based and gives -1 when the line is absent, so adding 1 yields the one-based
    // key for the constants section, or 0 when missing. For example, the line at index 2 gets key
    // 3.
    const int okLine = int(w.Texts().ConstantList().indexOf(QStringLiteral("bbOk.Caption=&OK"))) + 1;
    ASSERT_GT(okLine, 0);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("de.lng"));
    // The file holds a window section keyed by btGo's number and a constants section keyed by
    // okLine, preceded by the UTF-8 byte order mark. The escaped \n in the value is expected to
    // become a real newline through GetConstant, while ConstantList keeps the escaped form.
    WriteFile(file, QStringLiteral("LANGID=1031\n[fmTranslated]\n%1=Los\n\n[fmTranslated_csDialogBase]\n%2=&Jawohl\\nja\n")
                        .arg(go)
                        .arg(okLine)
                        .toUtf8()
                        .prepend("\xEF\xBB\xBF"));
    TTolvoLanguageManager* m = LangManager();
    ASSERT_TRUE(m->AddLanguageFile(file));

    // The caption is changed by code before switching, so the switch back to 1033 must restore the
    // loaded "Go" rather than this text.
    w.btGo->setText(QStringLiteral("changed by code"));
    m->SetLanguageID(1031);
    EXPECT_EQ(w.btGo->text(), QStringLiteral("Los"));
    EXPECT_EQ(w.btGo->toolTip(), QStringLiteral("Start the export")); // no number in the section
    EXPECT_EQ(w.Texts().GetConstant(QStringLiteral("bbOk.Caption")), QStringLiteral("&Jawohl\nja"));
    EXPECT_TRUE(w.Texts().ConstantList().contains(QStringLiteral("bbOk.Caption=&Jawohl\\nja")));

    // No file is added for 1033, so switching to it is expected to restore captions and constants
    // to their state when the window loaded.
    m->SetLanguageID(1033);
    EXPECT_EQ(w.btGo->text(), QStringLiteral("Go")); // the text the window had when loaded
    EXPECT_EQ(w.Texts().GetConstant(QStringLiteral("bbOk.Caption")), QStringLiteral("&OK"));
}

TEST(WindowTranslation, NumberedInstancesFindTheirWindowsSection)
{
    TTolvoLang_CompTranslations t;
    t.LoadFromLines({QStringLiteral("LANGID=1031"), QStringLiteral("[fmOrder]"), QStringLiteral("1=Bestellung")});
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"fmOrder", true}, {"fmOrder2", true}, {"FMORDER19", true}, {"fmOrder10", false}, {"fmOrders", false}};
    for (const Case& c : cases)
        EXPECT_EQ(FindWindowSection(&t, QString::fromLatin1(c.name)) != nullptr, c.found) << c.name;
}

TEST(WindowTranslation, TableLinesRoundTripAndGoneObjectsAreDropped)
{
    TfmTranslated w;
    TTolvoWindowLanguageController* c = w.LanguageController();
    QStringList lines = c->LangTableLines();
    // The appended line names an object the window does not have. After SetLangTableLines it is
    // expected to vanish, while every other line reads back unchanged.
    lines << QStringLiteral("btVanished.text=900");
    c->SetLangTableLines(lines);
    EXPECT_EQ(c->LangTableLines(), lines.mid(0, lines.size() - 1));
    // The number is zero-padded to 8 decimal digits, then followed by a comma and the text. For
    // example, number 5 gives "btGo.text=00000005,Go".
    EXPECT_TRUE(c->WriteLangSource().contains(QStringLiteral("btGo.text=%1,Go")
                                                  .arg(NumberOf(c, QStringLiteral("btGo"), QStringLiteral("text")), 8, 10,
                                                       QLatin1Char('0'))));
}

TEST(WindowTranslation, NonAlphaRule)
{
    // Text made only of punctuation or digits counts as having no letters, while any letter,
    // including a non-Latin one, counts. The mask is expected to match case-insensitively after a
    // leading *, and to fail when the name has a trailing extra character.
    EXPECT_FALSE(TolvoLangHasAlpha(QStringLiteral("...")));
    EXPECT_FALSE(TolvoLangHasAlpha(QStringLiteral("123")));
    EXPECT_TRUE(TolvoLangHasAlpha(QStringLiteral("1 Ж")));
    EXPECT_TRUE(TolvoLangMatchesMask(QStringLiteral("btGo.SQLText"), QStringLiteral("*sqltext")));
    EXPECT_FALSE(TolvoLangMatchesMask(QStringLiteral("btGo.SQLText2"), QStringLiteral("*SQLText")));
}

TEST(GridLayouts, SavedAndRestoredGiveTheSameColumnOrderAndWidths)
{
    // Both builds use the same host and view names, so the restore finds what was stored under the
    // same key. The model has 3 rows and 4 columns.
    auto makeWindow = [](QWidget& host) {
        host.setObjectName(QStringLiteral("fmGridHost"));
        auto* model = new QStandardItemModel(3, 4, &host);
        auto* view = new QTreeView(&host);
        view->setObjectName(QStringLiteral("tvProducts"));
        view->setModel(model);
        return view;
    };
    const QString key = QStringLiteral("Software\\Test\\Controls Layout\\Grid\\fmGridHost");
    {
        QWidget host;
        QTreeView* v = makeWindow(host);
        // Logical column 3 moves to visual position 0, and logical columns 1 and 2 get fixed
        // widths.
        v->header()->moveSection(3, 0);
        v->header()->resizeSection(1, 171);
        v->header()->resizeSection(2, 42);
        // The host is destroyed at the closing brace, so the restore on a fresh widget tree can
        // only take the layout from the store.
        StoreGridLayouts(&host, key);
    }
    QWidget host;
    QTreeView* v = makeWindow(host);
    RestoreGridLayouts(&host, key);
    EXPECT_EQ(v->header()->logicalIndex(0), 3);
    EXPECT_EQ(v->header()->sectionSize(1), 171);
    EXPECT_EQ(v->header()->sectionSize(2), 42);
}
