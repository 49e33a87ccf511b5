// The charset/collation and database choosers filled from the test server; the configuration
// name dialog's required name.
#include "TestDatabase.h"

#include "uAddNewConfigurationDialog.h"
#include "uEditExistsConfigurationDialog.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSelDBCharsetDlg.h"
#include "uSelectDBForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// Each test gets its own connection to the test server, held by a unique_ptr so it closes when the
// test ends.
std::unique_ptr<TMyConnection> Connect()
{
    return BlTest::ConnectTestServer();
}

// Collects every item text in display order, so a comparison checks the order as well as the
// contents.
QStringList Items(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

TEST(ConnectionDialogs, CharsetAndCollationFillFromTheServer)
{
    BL_REQUIRE_TEST_SERVER();
    auto c = Connect();
    TfmSelDBCharsetDialog dlg(c.get());
    ASSERT_TRUE(dlg.Initialize());
    // The first item must be "Default"; takeFirst removes it so the rest can be checked as sorted
    // and free of repeats.
    QStringList charsets = Items(dlg.CharsetCB);
    ASSERT_GT(charsets.size(), 5);
    EXPECT_EQ(charsets.takeFirst(), QStringLiteral("Default"));
    QStringList sorted = charsets;
    sorted.sort();
    EXPECT_EQ(charsets, sorted);
    // removeDuplicates returns how many items it dropped, so 0 means the server list held no
    // repeated charset.
    EXPECT_EQ(charsets.removeDuplicates(), 0);
    // While the charset is still "Default", the collation box offers only "Default".
    EXPECT_EQ(Items(dlg.CollationCB), QStringList{QStringLiteral("Default")});

    // Choosing a charset refills the collation box; the expected list is "Default" followed by the
    // server's own collations in the order SHOW COLLATION returns them.
    dlg.CharsetCB->setCurrentText(QStringLiteral("utf8mb4"));
    QStringList expected{QStringLiteral("Default")};
    auto r = c->OpenSQL(QStringLiteral("SHOW COLLATION WHERE Charset = 'utf8mb4'"));
    while (r->Next())
        expected << r->Text(0);
    EXPECT_EQ(Items(dlg.CollationCB), expected);
    // After a refill the selection goes back to "Default" at index 0.
    EXPECT_EQ(dlg.CollationCB->currentIndex(), 0);

    dlg.CharsetCB->setCurrentIndex(0);
    EXPECT_EQ(Items(dlg.CollationCB), QStringList{QStringLiteral("Default")});
}

// Two fresh databases are made; the one whose name starts with "autoimport_db_" must be hidden, as
// must the server's own "mysql".
TEST(ConnectionDialogs, DatabaseChoiceLeavesInternalDatabasesOut)
{
    BL_REQUIRE_TEST_SERVER();
    const QString shop = BlTest::CreateFreshDatabase(QStringLiteral("shop"));
    const QString hidden = BlTest::CreateFreshDatabase(QStringLiteral("autoimport_db_"));
    auto c = Connect();
    // Reads the "Database" column of every row that SHOW DATABASES returns.
    const QStringList names = TfmSelectDB::NamesFromQuery(*c, QStringLiteral("SHOW DATABASES"), QStringLiteral("Database"));
    ASSERT_TRUE(names.contains(shop));

    TfmSelectDB dlg;
    // Upper-casing the name and dropping its first letter checks both rules: a name such as "shop"
    // becomes the filter "HOP", which must still match.
    dlg.SetSource(names, shop.toUpper().mid(1));   // case-insensitive, partial
    ASSERT_TRUE(dlg.Initialize());
    QStringList shown;
    for (int i = 0; i < dlg.Grid->count(); ++i)
        shown << dlg.Grid->item(i)->text();
    EXPECT_TRUE(shown.contains(shop));
    EXPECT_FALSE(shown.contains(hidden));
    EXPECT_FALSE(shown.contains(QStringLiteral("mysql")));
    ASSERT_TRUE(dlg.Finalize());
    // The row picked by the filter is the one Finalize returns.
    EXPECT_EQ(dlg.SelectedName(), shop);

    dlg.SetSource(names, QStringLiteral("no such database"));
    ASSERT_TRUE(dlg.Initialize());
    // A filter that matches nothing still leaves a current row, the first one.
    EXPECT_EQ(dlg.Grid->currentRow(), 0);
    BlTest::DropDatabase(shop);
    BlTest::DropDatabase(hidden);
}

TEST(ConnectionDialogs, BlankConfigurationNameKeepsTheDialogOpen)
{
    // Reset to an empty query at the end so later tests get the normal message boxes.
    SetSilentModeQuery([] { return true; });   // the warning goes to the log
    TfmAddNewConfigurationDialog dlg;
    dlg.show();
    dlg.SetConfigurationName(QStringLiteral("   "));
    // A name of spaces only is refused, so accept leaves the dialog open.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    dlg.SetConfigurationName(QStringLiteral("  My store "));
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The name is trimmed at both ends: "  My store " gives "My store".
    EXPECT_EQ(dlg.ConfigurationName(), QStringLiteral("My store"));
    TfmEditExistConfigurationDialog edit;
    // A newly made edit dialog starts with no name.
    EXPECT_EQ(edit.ConfigurationName(), QString());
    SetSilentModeQuery({});
}

TEST(ConnectionDialogs, CaptionsAreTheDialogsOwn)
{
    TfmAddNewConfigurationDialog add;
    TfmEditExistConfigurationDialog edit;
    // The charset dialog is built with no connection; its captions do not need the server.
    TfmSelDBCharsetDialog charset(nullptr);
    TfmSelectDB select;
    struct Case {
        TfmDialogBase* dialog;
        const char* caption;
        const char* description;
    } cases[] = {
        {&add, "New Configuration", "Specify configuration name"},
        {&edit, "Edit Configuration", "Rename configuration"},
        {&charset, "Select Database default Charset and Collation", "Select Database default Charset and Collation"},
        {&select, "Select Database", "Select Database"},
    };
    for (const Case& c : cases) {
        c.dialog->show();
        // Showing each dialog sets its window title, which must equal both the given caption and
        // the dialog's designed caption.
        EXPECT_EQ(c.dialog->windowTitle(), QString::fromLatin1(c.caption));
        EXPECT_EQ(c.dialog->DesignedCaption(), QString::fromLatin1(c.caption));
        // startsWith is used because the label may carry more text after the description; on
        // failure the label's full text is printed.
        EXPECT_TRUE(c.dialog->Label2->text().startsWith(QString::fromLatin1(c.description)))
            << c.dialog->Label2->text().toStdString();
        c.dialog->hide();
    }
}

} // namespace
