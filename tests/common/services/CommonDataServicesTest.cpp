// The small services of the common data module: saved product filters in a real Magento store
// database on the test server, new keys, remembered answers, the running-program marker seen
// from another process, and the usage events of connects.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include "CommonDM.h"
#include "CommonDMServices.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uMainDataConnection.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uRunningProgramMarker.h"
#include "uStatisticsTrackerUtils.h"

namespace {

const char* const kPopulated = "magento1-populated.sql.gz";

// The populated Magento store as the store connection.
class StoreFilters : public ::testing::Test {
protected:
    // The fixture database is created from a dump, and a reusable "filters-test" configuration is
    // pointed at it on the test server.
    void SetUp() override
    {
        BL_REQUIRE_FIXTURE(kPopulated);
        db_ = std::make_unique<BlTest::FixtureDatabase>(kPopulated);
        ASSERT_TRUE(db_->ok()) << db_->error().toStdString();
        TCustomManagerSettings* s = ManagerSettings();
        config_ = s->FindConfigItem("filters-test");
        if (!config_)
            config_ = s->AddConfigItem("filters-test");
        BlTest::SetTestServerConfig(config_, db_->name());
        main_ = std::make_unique<TMainDataConnection>();
        main_->SetConfig(config_);
        // No pause before reconnecting and no real dialogs: the reconnect question is answered
        // with a fixed value and closing the program does nothing.
        main_->ReconnectPauseMs = 0;
        main_->AskReconnect = [](const QString&) { return 2; };
        main_->CloseProgram = [] {};
        main_->CommonReconnectDataModule();
        // The connection error text explains a failed connect.
        ASSERT_TRUE(main_->ZConnection1()->Connected()) << LastConnectionError().toStdString();
    }
    void TearDown() override
    {
        // The store connection is released before the fixture database, and the global state is
        // reset so later tests do not see this one's connection.
        main_.reset();
        StoreConnectionState = scsNotConnected;
        db_.reset();
    }
    QString Query(const QString& sql) { return BlTest::QueryValue(sql, db_->name()); }

    std::unique_ptr<BlTest::FixtureDatabase> db_;
    TConfigItem* config_ = nullptr;
    std::unique_ptr<TMainDataConnection> main_;
};

// InitFilters keeps the given number of leading items (here 2) and creates bl_products_filter if
// it is missing. Items read "Filter #id - \"name\"", with the name shown as typed.
TEST_F(StoreFilters, FiltersAreAddedListedAndDeletedAndTheTableIsMadeWhenMissing)
{
    ASSERT_EQ(Query("SHOW TABLES LIKE 'bl_products_filter'"), "");
    TdmCommonDataServices services;
    QComboBox combo;
    combo.addItems({"All products", "Disabled products"});

    // listing without the table makes it
    services.InitFilters(&combo, 2);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(Query("SHOW TABLES LIKE 'bl_products_filter'"), "bl_products_filter");

    ASSERT_TRUE(services.AddFilterProduct(&combo, "Nokia 2610", true, "(sku LIKE '%n2610%')"));
    ASSERT_TRUE(services.AddFilterProduct(&combo, "it's \"quoted\"\\", false, "name = 'O\\'Neil'"));
    ASSERT_EQ(combo.count(), 4);
    EXPECT_EQ(combo.itemText(2), "Filter #1 - \"Nokia 2610\"");
    EXPECT_EQ(combo.itemText(3), "Filter #2 - \"it's \"quoted\"\\\"");
    // The condition is stored exactly as given, including its escaped quote.
    EXPECT_EQ(Query("SELECT condition_str FROM bl_products_filter WHERE id = 2"), "name = 'O\\'Neil'");
    EXPECT_EQ(Query("SELECT search_in_description FROM bl_products_filter WHERE id = 1"), "1");

    // a fresh list reads them back after the fixed items
    QComboBox again;
    // The third item lies past the two kept ones, so it is replaced by the stored filters, giving
    // 4 items.
    again.addItems({"All products", "Disabled products", "left over"});
    services.InitFilters(&again, 2);
    ASSERT_EQ(again.count(), 4);
    EXPECT_EQ(again.itemText(3), combo.itemText(3));

    again.setCurrentIndex(2);
    EXPECT_EQ(services.GetFilterProductID(&again), 1);
    // The selected filter (id 1) is removed from the list and the table, and the selection falls
    // back to the first item.
    services.DeleteFilterProduct(&again, 0);
    EXPECT_EQ(again.count(), 3);
    EXPECT_EQ(again.currentIndex(), 0);
    EXPECT_EQ(again.itemText(2), "Filter #2 - \"it's \"quoted\"\\\"");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM bl_products_filter"), "1");
    EXPECT_EQ(Query("SELECT filter_str FROM bl_products_filter"), "it's \"quoted\"\\");
}

// The table already exists with id 7, so creating it again must keep that row, and the next filter
// gets id 8 from the auto-increment.
TEST_F(StoreFilters, ExistingFiltersAreNeverDropped)
{
    // another program instance made the table and saved a filter
    ASSERT_TRUE(BlTest::ExecRoot("CREATE TABLE bl_products_filter (id int(11) NOT NULL AUTO_INCREMENT, filter_str "
                                 "varchar(255) default NULL, condition_str text NOT NULL, search_in_description "
                                 "tinyint(1) unsigned NOT NULL, PRIMARY KEY (id))",
                                 nullptr, db_->name()));
    ASSERT_TRUE(BlTest::ExecRoot("INSERT INTO bl_products_filter VALUES (7, 'kept', 'x', 0)", nullptr, db_->name()));
    TdmCommonDataServices services;
    services.CreateFilterProductTable(); // a caller that believes the table is missing
    EXPECT_EQ(Query("SELECT filter_str FROM bl_products_filter WHERE id = 7"), "kept");
    QComboBox combo;
    ASSERT_TRUE(services.AddFilterProduct(&combo, "next", false, "y"));
    EXPECT_EQ(combo.itemText(0), "Filter #8 - \"next\"");
}

// GetNextID takes MAX(key)+1, so an empty table starts at 1 and a missing table throws.
TEST_F(StoreFilters, NextIdIsTheLargestPlusOne)
{
    const qint64 biggest = Query("SELECT MAX(entity_id) FROM catalog_product_entity").toLongLong();
    ASSERT_GT(biggest, 0);
    EXPECT_EQ(GetNextID("catalog_product_entity", "entity_id"), biggest + 1);
    ASSERT_TRUE(BlTest::ExecRoot("CREATE TABLE empty_keys (id INT)", nullptr, db_->name()));
    EXPECT_EQ(GetNextID("empty_keys", "id"), 1);
    // a table that is not there gives no key at all
    EXPECT_THROW(GetNextID("no_such_table", "id"), std::exception);
}

// The id is read from the digits after the first '#'. No '#', or a non-digit after it, gives -1,
// and a later "#99" inside the quoted name is ignored.
TEST(FilterItems, IdIsTheNumberAfterTheFirstHash)
{
    struct {
        const char* text;
        int id;
    } cases[] = {{"Filter #12 - \"anything #99 here\"", 12},
                 {"Filter #12 - \"12 #7\"", 12},
                 {"Filter #3", 3},
                 {"Filter - no number", -1},
                 {"Filter #x - \"y\"", -1},
                 {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(TdmCommonDataServices::FilterIdFromItemText(c.text), c.id) << c.text;
    // FilterItemText and FilterIdFromItemText round-trip even when the name itself contains a
    // hash.
    EXPECT_EQ(TdmCommonDataServices::FilterIdFromItemText(TdmCommonDataServices::FilterItemText(12, "#5 x")), 12);

    QComboBox combo; // nothing selected
    EXPECT_EQ(dmCommonDataServices().GetFilterProductID(&combo), -1);
}

// ---- remembered answers ---------------------------------------------------------------------------

class RememberedAnswers : public ::testing::Test {
protected:
    // The remembered answers live in the stored string. Every box is counted and answered through
    // the hook.
    void SetUp() override
    {
        SetDialogCheckedStateStore([this] { return stored; }, [this](const QString& v) { stored = v; });
        SetMessageBoxShowHook([this](TMessageDlg* box) {
            ++shown;
            // answered inside the box's own loop, as a user would
            QTimer::singleShot(0, box, [this, box] {
                if (QCheckBox* c = box->CheckBox())
                    c->setChecked(check);
                box->ButtonByName(press)->click();
            });
        });
    }
    void TearDown() override
    {
        SetMessageBoxShowHook(nullptr);
        SetDialogCheckedStateStore(nullptr, nullptr);
    }
    // rememberOnly -1 lets any answer be remembered. "picture delete" is the text stored with the
    // answer.
    int Ask(int id, int rememberOnly)
    {
        return dmCommonDataServices().ShowDontAskAgainDialog(id, "Delete the picture from the server?", rememberOnly,
                                                             mtConfirmation, mbYes, {mbYes, mbNo}, "picture delete");
    }
    QString stored;
    int shown = 0;
    bool check = false;
    QString press = "Yes";
};

TEST_F(RememberedAnswers, RememberedAnswerComesBackWithoutABox)
{
    // The stored line holds the dialog id, the answer 6 and the text, so id 7 returns 6 without a
    // box and an unknown id gives -2.
    stored = "7=6|picture delete\\r\\n";
    EXPECT_EQ(dmCommonDataServices().GetDialogCheckedState(7), 6);
    EXPECT_EQ(Ask(7, -1), 6);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(dmCommonDataServices().GetDialogCheckedState(8), -2);
}

// The box appears for the first call on 9, but not for the second. It appears once for 10, then
// for each of the two calls on 11 because the cleared box remembers nothing, so shown ends at 4.
TEST_F(RememberedAnswers, CheckedBoxRemembersAndAClearedBoxForgets)
{
    check = true;
    press = "No";
    EXPECT_EQ(Ask(9, -1), mrNo);
    EXPECT_EQ(dmCommonDataServices().GetDialogCheckedState(9), mrNo);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Ask(9, -1), mrNo); // no box now
    EXPECT_EQ(shown, 1);

    // RememberOnly 6 and the answer 7 with the box checked remembers nothing
    EXPECT_EQ(Ask(10, mrYes), mrNo);
    EXPECT_EQ(dmCommonDataServices().GetDialogCheckedState(10), -2);

    // answered with the box cleared: nothing is remembered, the box comes again
    check = false;
    press = "Yes";
    EXPECT_EQ(Ask(11, -1), mrYes);
    EXPECT_EQ(dmCommonDataServices().GetDialogCheckedState(11), -2);
    EXPECT_EQ(Ask(11, -1), mrYes);
    EXPECT_EQ(shown, 4);
}

// ---- running-program marker -----------------------------------------------------------------------

TEST(RunningProgramMarker, AnotherProcessSeesIt)
{
    // The forked child checks the marker and reports through its exit code, 1 meaning seen; any
    // other ending counts as not seen.
    const auto childSees = [] {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(IsProgramRunning() ? 1 : 0);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    // Releasing first makes the test start with no marker held by this process.
    ReleaseRunningProgramMarker();
    EXPECT_FALSE(childSees());
    ASSERT_TRUE(AcquireRunningProgramMarker());
    EXPECT_TRUE(QFile::exists(RunningProgramMarkerFileName()));
    EXPECT_TRUE(childSees());
    EXPECT_TRUE(IsProgramRunning());
    ReleaseRunningProgramMarker();
    EXPECT_FALSE(childSees());
}

// ---- connection statistics ------------------------------------------------------------------------

class CapturingSender : public IStatisticsSender {
public:
    // Each event becomes "name|text|value", so a sequence of events compares as one list.
    void SendEvent(const QString& eventName, const QString& text, qint64 value) override
    {
        events << eventName + "|" + text + "|" + QString::number(value);
    }
    QStringList events;
};

// The name follows the connection type. A direct connection reads as SSH when UseSSH is set and as
// Embedded when UseEmbeddedServer is set. Success adds "Successful", and no configuration gives an
// empty name.
TEST(ConnectionStatistics, EventNamesFollowTheConfigurationKind)
{
    TCustomManagerSettings* s = ManagerSettings();
    TConfigItem* c = s->FindConfigItem("stats-test");
    if (!c)
        c = s->AddConfigItem("stats-test");
    c->ConnectionType = ctDirect;
    c->SetBool("UseEmbeddedServer", false);
    c->SetBool("UseSSH", true);
    EXPECT_EQ(ConnectionStatisticsName(c, false), "SSH Connection Attempts");
    c->SetBool("UseSSH", false);
    EXPECT_EQ(ConnectionStatisticsName(c, false), "Direct Connection Attempts");
    EXPECT_EQ(ConnectionStatisticsName(c, true), "Direct Connection Successful Attempts");
    c->ConnectionType = ctHTTPTunnel;
    EXPECT_EQ(ConnectionStatisticsName(c, false), "HTTP Tunel Connection Attempts");
    c->ConnectionType = ctBridge;
    EXPECT_EQ(ConnectionStatisticsName(c, true), "Bridge Connection Successful Attempts");
    c->ConnectionType = ctDirect;
    c->SetBool("UseEmbeddedServer", true);
    EXPECT_EQ(ConnectionStatisticsName(c, false), "Embedded Connection Attempts");
    EXPECT_EQ(ConnectionStatisticsName(nullptr, false), "");

    CapturingSender sender;
    // The previous sender and the current configuration are saved here and restored below, so
    // other tests still report to the real sender.
    IStatisticsSender* before = SetStatisticsSender(&sender);
    TConfigItem* current = s->CurrentConfig;
    s->CurrentConfig = c;
    // The embedded flag is cleared again so both counted events are named after a direct
    // connection.
    c->SetBool("UseEmbeddedServer", false);
    CountConnectionAttempt();
    CountConnectionSuccess();
    s->CurrentConfig = current;
    SetStatisticsSender(before);
    // Each count sends one event with value 1 under "Connection Types", named after the current
    // configuration.
    EXPECT_EQ(sender.events, (QStringList{"Connection Types|Direct Connection Attempts|1",
                                          "Connection Types|Direct Connection Successful Attempts|1"}));
}

} // namespace
