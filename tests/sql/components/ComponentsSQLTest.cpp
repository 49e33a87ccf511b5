// SQL templates of a module's data sets, the SQL format settings and the table names of a query.
#include <gtest/gtest.h>

#include "uDBUtils.h"
#include "uDBUtilsComponents.h"
#include "uDataSet.h"
#include "uStringListCollection.h"

#include <QObject>

#include <optional>

namespace {

// gives "$def$" the prefix of a pretend configuration for the test's lifetime
struct PrefixSetting {
    explicit PrefixSetting(std::optional<QString> value)
    {
        // The lambda holds its own copy of the optional, so the source returns the same prefix for
        // as long as the object lives.
        SetCommonTablePrefixSource([value] { return value; });
    }
    // Clearing the source on destruction keeps the prefix from reaching later tests.
    ~PrefixSetting() { SetCommonTablePrefixSource(nullptr); }
};

// puts a remapping list in force for the test's lifetime
struct Remapping {
    // TableRemappingMap returns the shared map by reference; it is filled in place and emptied
    // when the object goes out of scope.
    explicit Remapping(const TTableRemappingMap& map) { TableRemappingMap() = map; }
    ~Remapping() { TableRemappingMap().clear(); }
};

// a data module with a query, a table and a query that keeps its designed texts
struct Module {
    // The owner object; its object name "dmMain" becomes the OwnerName of each data set added to
    // it, as the first test checks.
    QObject module;
    TMyQuery qOrders;
    TMyTable tStores;
    TMyQuery qKept;

    Module()
    {
        module.setObjectName(QStringLiteral("dmMain"));
        qOrders.Name = QStringLiteral("qOrders");
        qOrders.SQL = QStringLiteral("SELECT * FROM /*PREFIX*/sales_flat_order");
        qOrders.SQLInsert = QStringLiteral("INSERT INTO /*PREFIX*/sales_flat_order (entity_id) VALUES (:entity_id)");
        qOrders.SQLUpdate = QStringLiteral("UPDATE /*PREFIX*/sales_flat_order SET state = :state\nWHERE entity_id = :OLD_entity_id");
        qOrders.SQLDelete = QStringLiteral("DELETE FROM /*PREFIX*/sales_flat_order WHERE entity_id = :OLD_entity_id");
        qOrders.SQLRefresh = QStringLiteral("SELECT * FROM /*PREFIX*/sales_flat_order WHERE entity_id = :entity_id");
        qOrders.SQLLock = QStringLiteral("SELECT * FROM /*PREFIX*/sales_flat_order WHERE entity_id = :entity_id FOR UPDATE");
        tStores.Name = QStringLiteral("tStores");
        tStores.TableName = QStringLiteral("core_store");
        qKept.Name = QStringLiteral("qKept");
        // Tag 3, bits 2 and 1: the tests show that saving and preparing both skip this query, and
        // that a table with Tag 2 alone is skipped as well.
        qKept.Tag = 2 | 1;
        qKept.SQL = QStringLiteral("SELECT * FROM /*PREFIX*/core_website");
        // Registration ties each data set to the module, which is how the save and prepare
        // routines find them from the module pointer alone.
        AddOwnedDataSet(&module, &qOrders);
        AddOwnedDataSet(&module, &tStores);
        AddOwnedDataSet(&module, &qKept);
    }
};

} // namespace

TEST(ComponentsSQL, SavedTemplatesHoldTheDesignedTexts)
{
    Module m;
    EXPECT_EQ(m.qOrders.OwnerName, "dmMain");
    TStringListCollection templates;
    // A stale list under the same name shows that saving replaces existing entries.
    templates.GetList("qOrders") = QStringList{"stale"};
    SaveComponentsSQL(&m.module, templates);

    // Entry names are lower case: the main SQL under the query's name, every other statement under
    // name_sqlxxx, and the table's name under the table's name; the list comes out sorted.
    const QStringList expected{"qorders", "qorders_sqldelete", "qorders_sqlinsert", "qorders_sqllock",
                               "qorders_sqlrefresh", "qorders_sqlupdate", "tstores"};
    EXPECT_EQ(templates.Names(), expected);   // the skipped query has no entry
    // The mixed-case lookup finds "qorders", so GetList ignores case.
    EXPECT_EQ(templates.GetList("qOrders"), QStringList{"SELECT * FROM /*PREFIX*/sales_flat_order"});
    // A multi-line text is kept as one list item per line, split at the newline.
    EXPECT_EQ(templates.GetList("qOrders_SQLUpdate"),
              (QStringList{"UPDATE /*PREFIX*/sales_flat_order SET state = :state", "WHERE entity_id = :OLD_entity_id"}));
    EXPECT_EQ(templates.GetList("tStores"), QStringList{"core_store"});
}

TEST(ComponentsSQL, EveryPrepareStartsFromTheTemplates)
{
    Module m;
    TStringListCollection templates;
    SaveComponentsSQL(&m.module, templates);

    // Each round starts again from the templates, so a prefix from an earlier round does not stay
    // in the texts; the empty prefix last checks that the markers are removed rather than kept.
    for (const char* prefix : {"mg_", "shop_", ""}) {
        SCOPED_TRACE(prefix);
        PrefixSetting setting(QString::fromLatin1(prefix));
        PrepareComponentsSQL(&m.module, templates, true);
        const QString p = QString::fromLatin1(prefix);
        EXPECT_EQ(m.qOrders.SQL, "SELECT * FROM " + p + "sales_flat_order");
        EXPECT_EQ(m.qOrders.SQLUpdate,
                  "UPDATE " + p + "sales_flat_order SET state = :state\r\nWHERE entity_id = :OLD_entity_id");
        EXPECT_EQ(m.qOrders.SQLLock, "SELECT * FROM " + p + "sales_flat_order WHERE entity_id = :entity_id FOR UPDATE");
        EXPECT_EQ(m.tStores.TableName, p + "core_store");
        // the skipped query keeps its designed text, marker and all
        EXPECT_EQ(m.qKept.SQL, "SELECT * FROM /*PREFIX*/core_website");
    }

    // without preparing the stored texts come back as designed
    PrepareComponentsSQL(&m.module, templates, false);
    // With preparing off, the stored texts come back with their markers and the table name has no
    // prefix.
    EXPECT_EQ(m.qOrders.SQLDelete, "DELETE FROM /*PREFIX*/sales_flat_order WHERE entity_id = :OLD_entity_id");
    EXPECT_EQ(m.tStores.TableName, "core_store");
}

TEST(ComponentsSQL, ATableWithTag2KeepsItsDesignedName)
{
    Module m;
    // Tag 2 keeps the table out of the templates entirely.
    m.tStores.Tag = 2;
    TStringListCollection templates;
    SaveComponentsSQL(&m.module, templates);
    EXPECT_FALSE(templates.HasList("tStores"));
    PrefixSetting setting(QStringLiteral("mg_"));
    PrepareComponentsSQL(&m.module, templates, true);
    // Neither preparation path touches a Tag 2 table.
    PrepareFormSQL(&m.module);
    EXPECT_EQ(m.tStores.TableName, "core_store");
}

TEST(ComponentsSQL, MissingEntriesGiveEmptyTexts)
{
    Module m;
    TStringListCollection templates;
    templates.GetList("qOrders") = QStringList{"SELECT 1 FROM /*PREFIX*/sales_flat_order"};
    PrefixSetting setting(QStringLiteral("mg_"));
    PrepareComponentsSQL(&m.module, templates, true);
    // The marker is replaced by the prefix in the one text that has an entry.
    EXPECT_EQ(m.qOrders.SQL, "SELECT 1 FROM mg_sales_flat_order");
    EXPECT_EQ(m.qOrders.SQLInsert, "");
    EXPECT_EQ(m.qOrders.SQLRefresh, "");
    EXPECT_EQ(m.tStores.TableName, "");   // no entry: no table, not the bare prefix
    EXPECT_FALSE(templates.HasList("qOrders_SQLInsert"));   // reading stores nothing
}

TEST(ComponentsSQL, FormTextsArePreparedInPlace)
{
    Module m;
    PrefixSetting setting(QStringLiteral("mg_"));
    // This works from the texts the data sets hold now, with no templates involved.
    PrepareFormSQL(&m.module);
    EXPECT_EQ(m.qOrders.SQL, "SELECT * FROM mg_sales_flat_order");
    EXPECT_EQ(m.qOrders.SQLInsert, "INSERT INTO mg_sales_flat_order (entity_id) VALUES (:entity_id)");
    EXPECT_EQ(m.qOrders.SQLDelete, "DELETE FROM mg_sales_flat_order WHERE entity_id = :OLD_entity_id");
    // the refresh and lock statements are not the update statements: they stay as they are
    EXPECT_EQ(m.qOrders.SQLRefresh, "SELECT * FROM /*PREFIX*/sales_flat_order WHERE entity_id = :entity_id");
    // The table name gets the prefix directly in front.
    EXPECT_EQ(m.tStores.TableName, "mg_core_store");
    EXPECT_EQ(m.qKept.SQL, "SELECT * FROM /*PREFIX*/core_website");
}

TEST(ComponentsSQL, RemappedTablesAndErrorsReachTheCaller)
{
    Module m;
    TStringListCollection templates;
    SaveComponentsSQL(&m.module, templates);
    PrefixSetting setting(QStringLiteral("mg_"));
    {
        // While this remapping is in force, core_store becomes its mapped name and the query's
        // table gets no prefix at all, though mg_ is set.
        Remapping remap({{QStringLiteral("core_store"), QStringLiteral("stores_copy")}});
        PrepareComponentsSQL(&m.module, templates, true);
        EXPECT_EQ(m.tStores.TableName, "stores_copy");
        EXPECT_EQ(m.qOrders.SQL, "SELECT * FROM sales_flat_order");

        // a marker that ends a text names no table: the error stops the preparation
        templates.GetList("qOrders") = QStringList{"SELECT * FROM /*PREFIX*/"};
        // Both entry points, the template path and the in-place form path, must throw
        // EPrepareSQLError on the same bad text.
        EXPECT_THROW(PrepareComponentsSQL(&m.module, templates, true), EPrepareSQLError);
        m.qOrders.SQL = QStringLiteral("SELECT * FROM /*PREFIX*/");
        EXPECT_THROW(PrepareFormSQL(&m.module), EPrepareSQLError);
    }
}

TEST(ComponentsSQL, OwnedDataSetsFollowTheModule)
{
    QObject module;
    TMyQuery a, b;
    a.OwnerName = QStringLiteral("fmSearch");
    AddOwnedDataSet(&module, &a);
    AddOwnedDataSet(&module, &b);
    // A data set added twice is listed once, in first-added order.
    AddOwnedDataSet(&module, &a);
    EXPECT_EQ(OwnedDataSets(&module), (QList<TCustomMyDataSet*>{&a, &b}));
    // The existing OwnerName stays after adding to a module whose object name was never set.
    EXPECT_EQ(a.OwnerName, "fmSearch");
    RemoveOwnedDataSet(&module, &a);
    EXPECT_EQ(OwnedDataSets(&module), QList<TCustomMyDataSet*>{&b});
    QObject other;
    EXPECT_TRUE(OwnedDataSets(&other).isEmpty());
    // A module with no data sets, or a null module, gives an empty list.
    EXPECT_TRUE(OwnedDataSets(nullptr).isEmpty());
}

TEST(ComponentsSQL, QueryTableNames)
{
    TMyQuery q;
    q.SQL = QStringLiteral("SELECT * FROM sales_flat_order o JOIN Core_Store s ON s.store_id = o.store_id "
                           "JOIN core_store c ON 1");
    // Names after FROM and JOIN are collected, case-insensitive duplicates keep the first
    // spelling, and the result is sorted; a null query gives an empty list.
    EXPECT_EQ(GetQueryTableNames(&q), (QStringList{"Core_Store", "sales_flat_order"}));
    EXPECT_TRUE(GetQueryTableNames(nullptr).isEmpty());
}

TEST(SQLFormatSettings, FixedSeparatorsOfSQLText)
{
    // The shared settings used to write values into SQL text; the separators are fixed to SQL
    // forms, and the currency formats are checked only for their ranges.
    const TSQLFormatSettings& fs = SQLFormatSettings();
    EXPECT_EQ(fs.ThousandSeparator, u',');
    EXPECT_EQ(fs.DecimalSeparator, u'.');
    EXPECT_EQ(fs.DateSeparator, u'-');
    EXPECT_EQ(fs.TimeSeparator, u':');
    EXPECT_EQ(fs.ShortDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
    EXPECT_GE(fs.CurrencyFormat, 0);
    EXPECT_LE(fs.CurrencyFormat, 3);
    EXPECT_GE(fs.NegCurrFormat, 0);
    EXPECT_LE(fs.NegCurrFormat, 15);
    // the value forms of SQL text use them
    EXPECT_EQ(FloatToSQLStr(1234567.25), "1234567.25");
    // 1.5 is one and a half days after the base day: day 1 is 1899-12-31 and the half day is noon.
    EXPECT_EQ(DateTimeToSQLStr(1.5), "1899-12-31 12:00:00");
}
