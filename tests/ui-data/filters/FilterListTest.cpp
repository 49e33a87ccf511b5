// Named filters in their ini section, the order-keeping ini file and the name dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QApplication>

#include "uFilterList.h"
#include "uFilterName.h"
#include "uOrderedIniFile.h"

namespace {
// The file is read as Latin-1, so each byte becomes one character and the comparison checks the
// bytes exactly.
QString ReadFile(const QString& name)
{
    QFile f(name);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

// types the text key by key into the widget
void TypeKeys(QWidget* w, const QString& text)
{
    // Each character is sent as a press and a release with key code 0 and the character as the
    // event text, so the widget can only filter by text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// A failed ASSERT here returns only from this helper, not from the test that calls it.
void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

// Filter data longer than 1024 characters is saved in 1024-character pieces under
// "name#index#piece" keys, while data of exactly 1024 characters keeps the single key "big#0". For
// example, 2049 characters need three pieces.
TEST(FilterList, PiecesRoundTrip)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings_brw.ini");
    struct Case {
        int length;
        QStringList keys;
    };
    const Case cases[] = {
        {1024, {"big#0"}},
        {1025, {"big#0#0", "big#0#1"}},
        {2048, {"big#0#0", "big#0#1"}},
        {2049, {"big#0#0", "big#0#1", "big#0#2"}},
    };
    for (const Case& c : cases) {
        QString data;
        // The loop fills the string with a repeating a–z run, and the truncate then cuts it to the
        // exact length.
        for (int i = 0; data.size() < c.length; ++i)
            data += QChar(u'a' + i % 26);
        data.truncate(c.length);
        // Position 1023 is the last character of the first piece, so a blank there sits at a
        // piece's edge.
        data[0] = QLatin1Char(' '); // a blank at a piece's edge survives
        data[1023] = QLatin1Char(' ');
        QFile::remove(ini);
        TFilterList list(nullptr, "shop_magento", ini);
        list.AddItemToFilter("big", data, true);
        ASSERT_TRUE(list.SaveToIniFile());
        EXPECT_EQ(TOrderedIniFile(ini).ReadSection("shop_magento"), c.keys) << c.length;
        if (c.keys.size() > 1) {
            EXPECT_EQ(TOrderedIniFile(ini).ReadString("shop_magento", "big#0#0").size(), 1024);
        }

        TFilterList back(nullptr, "shop_magento", ini);
        back.LoadFromIniFile();
        ASSERT_EQ(back.Count(), 1) << c.length;
        EXPECT_EQ(back.Item(0).Name, "big");
        EXPECT_EQ(back.Item(0).Data, data) << c.length;
        // A list that has just been loaded does not count as modified.
        EXPECT_FALSE(back.Modified());
    }
}

TEST(FilterList, UnsavedFiltersKeepIndexGaps)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("f.ini");
    QComboBox combo;
    TFilterList list(&combo, "[shop]_magento", ini);
    // The brackets in the section name become parentheses.
    EXPECT_EQ(list.Section(), "(shop)_magento");
    list.AddItemToFilter("a", "t1||", true);
    // A filter added with false is not written to the file, but it still uses index 1. The saved
    // keys are therefore a#0 and c#2.
    list.AddItemToFilter("b", "t2||", false);
    list.AddItemToFilter("c", "t3||t4||", true);
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 2);
    ASSERT_TRUE(list.SaveToIniFile());
    EXPECT_FALSE(list.Modified());
    EXPECT_EQ(TOrderedIniFile(ini).ReadSection("(shop)_magento"), QStringList({"a#0", "c#2"}));

    QComboBox combo2;
    TFilterList back(&combo2, "[shop]_magento", ini);
    back.LoadFromIniFile();
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Item(1).Name, "c");
    // The stored text "t3||t4||" is split on "||" into separate strings.
    EXPECT_EQ(back.GetItemStrings(1), QStringList({"t3", "t4"}));
    EXPECT_TRUE(back.Tracking());
    // While tracking, the list's ItemIndex follows the combo box's current index.
    combo2.setCurrentIndex(0);
    EXPECT_EQ(back.ItemIndex(), 0);

    back.DeleteItems(5); // outside: nothing
    EXPECT_EQ(back.Count(), 2);
    back.DeleteItems(0);
    EXPECT_EQ(back.Count(), 1);
    EXPECT_EQ(combo2.count(), 1);
}

TEST(FilterList, CheckListGivesCheckedTables)
{
    QListWidget tables;
    for (const char* t : {"core_store", "catalog_product_entity", "sales_flat_order"}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(t), &tables);
        item->setCheckState(Qt::Unchecked);
    }
    tables.item(0)->setCheckState(Qt::Checked);
    tables.item(2)->setCheckState(Qt::Checked);
    TFilterList list(nullptr, "s", QString());
    // Only checked items are taken, and their text is joined with CRLF after each line.
    list.AddFromCheckList("mine", &tables, true);
    EXPECT_EQ(list.GetItemText(), "core_store\r\nsales_flat_order\r\n");
    EXPECT_EQ(list.GetItemStrings(), QStringList({"core_store", "sales_flat_order"}));
    // Passing nullptr as the strings adds no filter.
    list.AddFromStrings("none", nullptr, true);
    EXPECT_EQ(list.Count(), 1);
}

TEST(FilterList, IniKeepsOrderAndUnknownLines)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("settings_brw.ini");
    const QByteArray original = "; presets of the backup wizard\r\n"
                                "[zeta]\r\n"
                                "z2=2\r\n"
                                "z1=1\r\n"
                                "\r\n"
                                "[shop_magento]\r\n"
                                "; hand-written note\r\n"
                                "old#0=x||\r\n"
                                "garbage line without equals\r\n"
                                "\r\n"
                                "[alpha]\r\n"
                                "Quoted=\"  padded  \"\r\n";
    WriteFile(ini, original);
    TFilterList list(nullptr, "shop_magento", ini);
    list.LoadFromIniFile();
    ASSERT_EQ(list.Count(), 1);
    list.AddItemToFilter("new", "core_store||", true);
    ASSERT_TRUE(list.SaveToIniFile());
    // The section order, the file comment and the hand-written note all stay. In the rewritten
    // section, the line without '=' comes before the filter keys, and the new filter takes the
    // next index, 1.
    const QString expected = "; presets of the backup wizard\r\n"
                             "[zeta]\r\n"
                             "z2=2\r\n"
                             "z1=1\r\n"
                             "\r\n"
                             "[shop_magento]\r\n"
                             "; hand-written note\r\n"
                             "garbage line without equals\r\n"
                             "old#0=x||\r\n"
                             "new#1=core_store||\r\n"
                             "\r\n"
                             "[alpha]\r\n"
                             "Quoted=\"  padded  \"\r\n";
    EXPECT_EQ(ReadFile(ini), expected);
    TOrderedIniFile back(ini);
    EXPECT_EQ(back.ReadSections(), QStringList({"zeta", "shop_magento", "alpha"}));
    // Key lookup ignores case, and the surrounding quotes are removed on reading while the padding
    // inside them is kept.
    EXPECT_EQ(back.ReadString("alpha", "quoted"), "  padded  ");
}

TEST(OrderedIniFile, KeepsCharactersOutsideTheCodePage)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("x.ini");
    TOrderedIniFile ini;
    // The é and Cyrillic values must come back unchanged after a save and a reload.
    ini.WriteString("s", "latin", QString::fromUtf8("caf\xc3\xa9"));
    ASSERT_TRUE(ini.SaveToFile(name));
    EXPECT_EQ(TOrderedIniFile(name).ReadString("s", "latin"), QString::fromUtf8("caf\xc3\xa9"));
    ini.WriteString("s", "cyr", QString::fromUtf8("\xd0\xbc\xd0\xb0\xd0\xb3"));
    ASSERT_TRUE(ini.SaveToFile(name));
    TOrderedIniFile back(name);
    EXPECT_EQ(back.ReadString("s", "cyr"), QString::fromUtf8("\xd0\xbc\xd0\xb0\xd0\xb3"));
    EXPECT_EQ(back.ReadString("s", "latin"), QString::fromUtf8("caf\xc3\xa9"));
    // a folder that cannot take the file: no success reported
    EXPECT_FALSE(ini.SaveToFile(dir.filePath("missing/x.ini")));
}

TEST(FilterName, RefusesCharactersAndBlankNames)
{
    TfmFilterName dlg;
    dlg.show();
    dlg.editName->setFocus();
    // The characters '#', '=' and '/' are refused as they are typed.
    TypeKeys(dlg.editName, "ta#b=l/e");
    EXPECT_EQ(dlg.editName->text(), "table");
    dlg.editName->clear();
    TypeKeys(dlg.editName, "   ");
    // Accepting with a blank name is refused.
    dlg.done(QDialog::Accepted);
    EXPECT_TRUE(dlg.isVisible()); // a blank name keeps the dialog open
    dlg.editName->setText("weekly");
    dlg.done(QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}
