// The data-related host object (what plug-ins and shared routines use) reaches the store
// connection through the common data module.
#include "../StoreTestFixture.h"

#include "uHostObjects.h"
#include "uHostServices.h"

using ConnectionTest::StoreFixture;

TEST_F(StoreFixture, DataRelatedHostObjectWorksOnTheStoreConnection)
{
    CreateHostObjects();
    IDataRelatedMethods* data = DataRelatedMethods();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetStoreConnection(), main_->ZConnection1());

    QVariant value;
    data->GetSingleValue("SELECT qty FROM t WHERE id = 2", nullptr, value);
    EXPECT_EQ(value, QVariant(20));

    TMyQuery q;   // no connection: the store connection
    q.SQL = "SELECT id FROM t ORDER BY id";
    data->OpenDataSet(&q);
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.RecordCount(), 3);

    TMyQuery update;
    update.SQL = "UPDATE t SET qty = qty + 1 WHERE id = 3";
    data->ExecQuery(&update);
    EXPECT_EQ(update.RowsAffected(), 1);
    EXPECT_EQ(BlTest::QueryValue("SELECT qty FROM t WHERE id = 3", db_).toInt(), 31);
}
