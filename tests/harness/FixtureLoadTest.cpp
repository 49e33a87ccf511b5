// The harness itself: the run's MariaDB server answers with Magento's session mode, and the
// real Magento dumps load into fresh databases.
#include <gtest/gtest.h>

#include "TestDatabase.h"

TEST(TestServer, AnswersWithMagentoSqlMode)
{
    BL_REQUIRE_TEST_SERVER();
    EXPECT_EQ(BlTest::QueryValue("SELECT 1+1"), "2");
    // Magento 1's adapter runs SET SQL_MODE='' on connect; the server starts that way
    EXPECT_EQ(BlTest::QueryValue("SELECT @@SESSION.sql_mode"), "");
    EXPECT_EQ(BlTest::QueryValue("SELECT COUNT(*) FROM mysql.user WHERE User=''"), "0");
}

struct DumpCase {
    const char* file;
    const char* table;
    int rows;
};

void PrintTo(const DumpCase& c, std::ostream* os)
{
    *os << c.file;
}

class FixtureLoad : public ::testing::TestWithParam<DumpCase> {};

TEST_P(FixtureLoad, LoadsIntoFreshDatabase)
{
    const DumpCase c = GetParam();
    BL_REQUIRE_FIXTURE(c.file);
    BlTest::FixtureDatabase db(c.file);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    EXPECT_EQ(BlTest::QueryValue(QString("SELECT COUNT(*) FROM %1").arg(c.table), db.name()).toInt(), c.rows);
}

INSTANTIATE_TEST_SUITE_P(Dumps, FixtureLoad,
                         ::testing::Values(DumpCase{"magento1-populated.sql.gz", "catalog_product_entity", 306},
                                           DumpCase{"magento1-eav-sales.sql.gz", "sales_order", 14}),
                         [](const auto& info) { return info.index == 0 ? std::string("Populated") : std::string("EavSales"); });

TEST(FixtureLoad, SharedDatabaseIsLoadedOnce)
{
    BL_REQUIRE_FIXTURE("magento1-clean.sql.gz");
    QString err;
    const QString a = BlTest::SharedFixtureDatabase("magento1-clean.sql.gz", &err);
    ASSERT_FALSE(a.isEmpty()) << err.toStdString();
    EXPECT_EQ(BlTest::SharedFixtureDatabase("magento1-clean.sql.gz"), a);
    EXPECT_EQ(BlTest::QueryValue("SELECT COUNT(*) FROM core_website", a), "2");
}
