// Tab refresh flags and the small store-model services.
#include <gtest/gtest.h>

#include <QFile>

#include "DataSetTestSupport.h"
#include "uSharedTypes.h"
#include "uStoreModelServices.h"

// Pages present when the info object is built start out needing a refresh.
// SetAllNeedRefresh(false) clears them. A page added later has no entry, so it reports true, and
// Refreshed on it changes nothing.
TEST(SharedTypes, TabRefreshFlags)
{
    QTabWidget tabs;
    QWidget* a = new QWidget;
    tabs.addTab(a, "a");
    TcxPageControlRefeshInfo info(&tabs);
    EXPECT_TRUE(info.NeedRefresh(a));
    info.SetAllNeedRefresh(false);
    EXPECT_FALSE(info.NeedRefresh(a));
    QWidget* later = new QWidget;
    tabs.addTab(later, "later");
    EXPECT_TRUE(info.NeedRefresh(later));
    info.Refreshed(later);   // no item: ignored
    EXPECT_TRUE(info.NeedRefresh(later));
    // The table is indexed by bool, so true gives "1".
    EXPECT_STREQ(BoolToStrTable[true], "1");
    TMyQuerySQLMonitorIgnore q;
    EXPECT_TRUE(q.MonitorIgnore);
}

TEST(StoreModelServices, TablesValuesAndUnlock)
{
    BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");
    const QString db = BlTest::SharedFixtureDatabase("magento1-populated.sql.gz");
    ASSERT_FALSE(db.isEmpty());
    auto c = DataSetTest::Connect(db);
    TDatabaseInfo info(c.get());
    EXPECT_TRUE(info.TableExists("core_store"));
    EXPECT_FALSE(info.TableExists("bl_products_filter"));
    QString list;
    GetEntityFieldValue("SELECT code FROM /*PREFIX*/core_store ORDER BY store_id", "", true, list, c.get());
    EXPECT_EQ(list, "('admin', 'default', 'french', 'outlet_en')");
    GetEntityFieldValue("SELECT store_id, code FROM core_store ORDER BY store_id", "store_id", false, list, c.get());
    EXPECT_EQ(list, "0, 1, 2, 3");
    TMyQuery q;
    q.Connection = c.get();
    q.SQL = "SELECT * FROM core_store";
    q.Open();
    // Field 1 is made read-only first, so the unlock has something to undo. UnlockDataSetFields
    // then clears Required and ReadOnly on every field.
    q.Fields(1)->ReadOnly = true;
    UnlockDataSetFields(&q);
    for (int i = 0; i < q.FieldCount(); ++i)
        EXPECT_FALSE(q.Fields(i)->Required || q.Fields(i)->ReadOnly);
}
