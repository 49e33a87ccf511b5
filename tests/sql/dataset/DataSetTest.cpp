// Data sets on the populated Magento store: edit and post through statements, inserts that
// get their auto-increment id back, failing posts, walks, bookmarks, the grid model.
#include <gtest/gtest.h>

#include <QFile>

#include "DataSetTestSupport.h"
#include "uDataSet.h"
#include "uDataSetModel.h"

namespace {

// The populated store's dump; the suite skips when it is absent, and builds its shared database
// from it otherwise.
constexpr const char* kPopulated = "magento1-populated.sql.gz";

// One writable copy of the store for the suite: every test leaves the row counts as it
// found them.
class StoreDataSet : public ::testing::Test {
protected:
    // Releases the one database the whole suite shares, once, after its last test.
    static void TearDownTestSuite() { db_.reset(); }
    // The database is built on the first test only and kept in the static db_, while each test
    // gets its own connection. Later tests therefore see what earlier ones left behind, which is
    // why every test puts the row count back to 306.
    void SetUp() override
    {
        BL_REQUIRE_FIXTURE(kPopulated);
        if (!db_)
            db_ = std::make_unique<BlTest::FixtureDatabase>(kPopulated);
        // An assertion in SetUp ends the test here and prints the fixture's own error text.
        ASSERT_TRUE(db_->ok()) << db_->error().toStdString();
        conn_ = DataSetTest::Connect(db_->name());
    }
    // Static, so it outlives the per-test fixture objects that gtest creates anew for each test.
    static inline std::unique_ptr<BlTest::FixtureDatabase> db_;
    std::unique_ptr<TMyConnection> conn_;
};

} // namespace

// SQLUpdate names the edited value as :sku and the pre-edit key as :OLD_entity_id. AfterUpdate
// makes SQLRefresh run after the post, so updated_at carries the server-side value set by the
// UPDATE.
TEST_F(StoreDataSet, EditPostsThroughUpdateStatementAndRefreshes)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT entity_id, sku, updated_at FROM catalog_product_entity ORDER BY entity_id";
    q.SQLUpdate = "UPDATE catalog_product_entity SET sku = :sku, updated_at = '2020-01-02 03:04:05' "
                  "WHERE entity_id = :OLD_entity_id";
    q.SQLRefresh = "SELECT sku, updated_at FROM catalog_product_entity WHERE entity_id = :entity_id";
    q.RefreshOptions.AfterUpdate = true;
    q.Open();
    // 306 is the populated store's product count, which every test in the suite restores.
    EXPECT_EQ(q.RecordCount(), 306);
    EXPECT_EQ(q.FieldByName("entity_id")->DataType, ftLargeint);   // INT UNSIGNED
    EXPECT_EQ(q.FieldByName("sku")->DataType, ftWideString);
    EXPECT_EQ(q.FieldByName("updated_at")->DataType, ftDateTime);
    // RecNo is 1-based: record 5 is the fifth row in entity_id order.
    q.SetRecNo(5);
    const int id = q.FieldByName("entity_id")->AsInteger();
    const QString oldSku = q.FieldByName("sku")->AsString();
    q.Edit();
    // The value holds a single quote and a multi-byte UTF-8 sequence, so the post has to quote and
    // encode it.
    q.FieldByName("sku")->SetAsString("it's-new \xc3\xa9");
    // While in dsEdit, OldValue still holds what was read, not what was just set.
    EXPECT_EQ(q.FieldByName("sku")->OldValue().toString(), oldSku);
    q.Post();
    // A successful post returns to browse and leaves the cursor on the edited record.
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(q.RecNo(), 5);
    // the refresh statement brought the server's update time into the record
    EXPECT_EQ(q.FieldByName("updated_at")->AsDateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    // Reads the row by database name, apart from q, so the check sees what the server stored.
    EXPECT_EQ(BlTest::QueryValue(QString("SELECT sku FROM catalog_product_entity WHERE entity_id=%1").arg(id),
                                 db_->name()),
              QString::fromUtf8("it's-new \xc3\xa9"));
    // a change on the server reaches the record through RefreshRecord
    conn_->ExecSQL(QString("UPDATE catalog_product_entity SET sku='changed' WHERE entity_id=%1").arg(id));
    // RefreshRecord re-reads only the current record, picking up the change made behind the data
    // set's back.
    q.RefreshRecord();
    EXPECT_EQ(q.FieldByName("sku")->AsString(), "changed");
}

// With no SQLInsert or SQLUpdate given, TMyTable makes its own statements. The insert names only
// the columns that were assigned, and the update sets only the changed column, keyed by entity_id.
TEST_F(StoreDataSet, MadeStatementsWriteOnlyChangedColumns)
{
    // no statements given: insert, update and delete are made from the primary key
    std::vector<QString> seen;
    // The hook records each statement's text before it runs. It captures `seen` by reference, so
    // it must be removed with its returned id before `seen` goes out of scope.
    const int hook = TMyConnection::AddStatementHook([&](const TStatementEvent& ev) {
        if (ev.phase == TStatementEvent::Phase::Before)
            seen.push_back(*ev.sql);
    });
    TMyTable t;
    t.Connection = conn_.get();
    t.TableName = "catalog_product_entity";
    t.Open();
    t.Append();
    t.FieldByName("entity_type_id")->SetAsInteger(4);
    t.FieldByName("attribute_set_id")->SetAsInteger(4);
    t.FieldByName("sku")->SetAsString("MADE-1");
    t.Post();
    // After the post the key field holds the auto-increment value the server assigned.
    const int id = t.FieldByName("entity_id")->AsInteger();
    EXPECT_EQ(seen.back().toStdString(),
              "INSERT INTO `catalog_product_entity` (`entity_type_id`, `attribute_set_id`, `sku`) VALUES (4, 4, 'MADE-1')");
    EXPECT_GT(id, 306);
    // The third argument lets "made-1" match the stored "MADE-1"; the other tests pass false with
    // the exact text.
    ASSERT_TRUE(t.Locate("sku", "made-1", true));
    t.Edit();
    t.FieldByName("has_options")->SetAsInteger(1);
    t.Post();
    TMyConnection::RemoveStatementHook(hook);
    EXPECT_EQ(seen.back().toStdString(),
              QString("UPDATE `catalog_product_entity` SET `has_options` = 1 WHERE `entity_id` = %1").arg(id).toStdString());
    // a row deleted on the server meanwhile: the update did not happen and says so
    conn_->ExecSQL(QString("DELETE FROM catalog_product_entity WHERE entity_id=%1").arg(id));
    t.Edit();
    t.FieldByName("has_options")->SetAsInteger(0);
    EXPECT_THROW(t.Post(), EDataSetError);
    EXPECT_EQ(t.State(), TDataSetState::dsEdit);
    t.Cancel();
}

// A query with no SQLInsert inserts the appended record and reads back the new id.
TEST_F(StoreDataSet, InsertGetsAutoIncrementIdAndDeleteRemoves)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT entity_id, entity_type_id, attribute_set_id, type_id, sku, created_at "
            "FROM catalog_product_entity ORDER BY entity_id";
    q.Open();
    q.Append();
    q.FieldByName("entity_type_id")->SetAsInteger(4);
    q.FieldByName("attribute_set_id")->SetAsInteger(4);
    q.FieldByName("type_id")->SetAsString("simple");
    q.FieldByName("sku")->SetAsString("NEW-1");
    q.FieldByName("created_at")->SetValue(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9)));
    // The appended record posts at the end: 306 existing rows plus this one gives record 307.
    q.Post();
    EXPECT_EQ(q.RecNo(), 307);
    const int newId = q.FieldByName("entity_id")->AsInteger();
    EXPECT_EQ(QString::number(newId),
              BlTest::QueryValue("SELECT entity_id FROM catalog_product_entity WHERE sku='NEW-1'", db_->name()));
    // The DATETIME set from a QDateTime is stored to the second, as the concatenated text shows.
    EXPECT_EQ(BlTest::QueryValue(QString("SELECT CONCAT(sku, '|', created_at) FROM catalog_product_entity "
                                         "WHERE entity_id=%1").arg(newId), db_->name()),
              "NEW-1|2021-05-06 07:08:09");
    // Deleting the new record brings both the data set and the table back to 306.
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 306);
    EXPECT_EQ(BlTest::QueryValue(QString("SELECT COUNT(*) FROM catalog_product_entity WHERE entity_id=%1").arg(newId),
                                 db_->name()), "0");
}

// The update names a column the table lacks, so the server refuses it with error 1054.
TEST_F(StoreDataSet, FailingPostRaisesAndStaysInEditState)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT entity_id, sku FROM catalog_product_entity ORDER BY entity_id";
    q.SQLUpdate = "UPDATE catalog_product_entity SET no_such_column = :sku WHERE entity_id = :OLD_entity_id";
    int postErrors = 0;
    // Called once per failed post. Setting daFail lets Post rethrow the server's own EMySqlError.
    q.OnPostError = [&](TDataSet&, const std::exception&, TDataAction& action) {
        ++postErrors;
        action = TDataAction::daFail;
    };
    q.Open();
    q.Edit();
    q.FieldByName("sku")->SetAsString("x");
    try {
        q.Post();
        FAIL() << "the post succeeded";
    } catch (const EMySqlError& e) {
        EXPECT_EQ(e.ErrorCode(), 1054);   // unknown column
    }
    // After the failure the handler has run exactly once, the set is still in edit and the typed
    // value is kept until Cancel.
    EXPECT_EQ(postErrors, 1);
    EXPECT_EQ(q.State(), TDataSetState::dsEdit);
    EXPECT_EQ(q.FieldByName("sku")->AsString(), "x");   // the edit is kept
    q.Cancel();
    EXPECT_NE(q.FieldByName("sku")->AsString(), "x");
    // an unknown parameter is an error, not a NULL
    q.SQLUpdate = "UPDATE catalog_product_entity SET sku = :nothing WHERE entity_id = :OLD_entity_id";
    q.Edit();
    EXPECT_THROW(q.Post(), EDataSetError);
}

// Parameter values are sent as quoted literals. A ':name' inside quotes, comments or backticks is
// left as text, not treated as a parameter.
TEST_F(StoreDataSet, ParametersAreLiteralsOutsideQuotesAndComments)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT entity_id, sku FROM catalog_product_entity WHERE sku = :sku_param "
            "AND ':not_a_param' <> '' /* :nor_this */ ORDER BY entity_id";
    // Had the quote ended the literal, the OR would match every row; 0 rows shows the whole text
    // was compared to sku.
    q.SetParam("sku_param", "x' OR '1'='1");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0);   // the quote stayed inside the literal
    q.Close();
    q.SetParam("sku_param", "WOM-01001");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    // ExpandStatement returns the text with parameters filled in. The escaped quote inside '\':x'
    // and the backticked `a:b` pass through unchanged.
    EXPECT_TRUE(q.ExpandStatement("SELECT :sku_param, '\\':x', `a:b`").contains("'WOM-01001', '\\':x', `a:b`"));
}

// The model reads rows from the data set itself. MemoryUsage staying the same when the model is
// built shows it holds no copy of the rows.
TEST_F(StoreDataSet, ModelShowsAndEditsWithoutCopying)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT entity_id, sku FROM catalog_product_entity ORDER BY entity_id";
    q.Open();
    const qint64 before = q.MemoryUsage();
    TDataSetModel model(&q);
    EXPECT_EQ(q.MemoryUsage(), before);
    EXPECT_EQ(model.rowCount(), 306);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "sku");
    // Model rows are 0-based and RecNo is 1-based, so record 10 is model row 9.
    q.SetRecNo(10);
    EXPECT_EQ(model.data(model.index(9, 1)).toString(), q.FieldByName("sku")->AsString());
    int changed = 0, failed = 0, inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &TDataSetModel::postFailed, [&] { ++failed; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    // setData moves to the row, edits, posts, and signals dataChanged.
    ASSERT_TRUE(model.setData(model.index(20, 1), "GRID-EDIT"));
    EXPECT_GE(changed, 1);
    EXPECT_EQ(model.data(model.index(20, 1)).toString(), "GRID-EDIT");
    const QString id = model.data(model.index(20, 0)).toString();
    EXPECT_EQ(BlTest::QueryValue("SELECT sku FROM catalog_product_entity WHERE entity_id=" + id, db_->name()),
              "GRID-EDIT");
    // a refused write is reported as such and the grid shows the stored value
    q.SQLUpdate = "UPDATE nowhere SET x = 1";
    EXPECT_FALSE(model.setData(model.index(20, 1), "NOT-STORED"));
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(model.data(model.index(20, 1)).toString(), "GRID-EDIT");
    EXPECT_EQ(q.State(), TDataSetState::dsBrowse);
    // rows appended and deleted reach the model
    q.SQLUpdate.clear();
    // Append comes before SQLInsert is set; the insert statement is only read when Post runs.
    q.Append();
    q.FieldByName("sku")->SetAsString("APPENDED");
    // The insert fills columns the query does not select, with fixed values, and only :sku comes
    // from the record.
    q.SQLInsert = "INSERT INTO catalog_product_entity (entity_type_id, attribute_set_id, type_id, sku) "
                  "VALUES (4, 4, 'simple', :sku)";
    q.Post();
    // The model sees the appended record as one rowsInserted and shows it at row 306, the 307th.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(model.rowCount(), 307);
    EXPECT_EQ(model.data(model.index(306, 1)).toString(), "APPENDED");
    // Deleting the appended row restores the suite's count. Row 21 keeps "GRID-EDIT", which
    // changes no count.
    q.Delete();
    EXPECT_EQ(model.rowCount(), 306);
}
