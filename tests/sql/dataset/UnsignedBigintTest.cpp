// BIGINT UNSIGNED columns keep their exact values across the whole range: read into a data
// set, shown and edited in the grid model, and written back in the statements a post makes.
#include <gtest/gtest.h>

#include "DataSetTestSupport.h"
#include "uDataSet.h"
#include "uDataSetModel.h"

#include <vector>

namespace {

// One row of the test table: the label finds the row, and the key and value are decimal text so
// they never pass through a C++ integer before the server sees them.
struct TBoundary {
    const char* label;
    const char* key;     // the primary key (never NULL)
    const char* value;   // the nullable column; nullptr for NULL
};

// Values at the 64-bit limits: the largest signed value, one past it, and the largest unsigned
// value. The "null" row exercises the nullable column.
const std::vector<TBoundary> kBoundaries = {
    {"zero", "0", "0"},
    {"max-signed", "9223372036854775807", "9223372036854775807"},
    {"past-signed", "9223372036854775808", "9223372036854775808"},
    {"max-unsigned", "18446744073709551615", "18446744073709551615"},
    {"null", "42", nullptr},
};

class UnsignedBigint : public ::testing::Test {
protected:
    // Each test gets a new database and a table filled from the literal texts, so no test sees
    // another's edits.
    void SetUp() override
    {
        BL_REQUIRE_TEST_SERVER();
        db_ = BlTest::CreateFreshDatabase("blbigint");
        conn_ = DataSetTest::Connect(db_);
        conn_->ExecSQL("CREATE TABLE big (k BIGINT UNSIGNED NOT NULL PRIMARY KEY, v BIGINT UNSIGNED NULL, "
                       "label VARCHAR(20) NOT NULL)");
        // A null value is written as the SQL word NULL, unquoted.
        for (const TBoundary& b : kBoundaries)
            conn_->ExecSQL(QString("INSERT INTO big VALUES (%1, %2, '%3')")
                               .arg(b.key, b.value ? b.value : "NULL", b.label));
    }
    // The connection closes before its database is dropped; db_ is empty when SetUp stopped before
    // creating one.
    void TearDown() override
    {
        conn_.reset();
        if (!db_.isEmpty())
            BlTest::DropDatabase(db_);
    }
    // Reads a column as text by label. CAST to CHAR keeps the exact decimal, and IFNULL makes NULL
    // come back as "NULL", so it differs from an empty string. For example, Stored("v", "null")
    // gives "NULL".
    QString Stored(const char* column, const QString& label) const
    {
        return BlTest::QueryValue(QString("SELECT IFNULL(CAST(%1 AS CHAR), 'NULL') FROM big WHERE label = '%2'")
                                      .arg(QLatin1String(column), label),
                                  db_);
    }
    QString db_;
    std::unique_ptr<TMyConnection> conn_;
};

} // namespace

TEST_F(UnsignedBigint, ReadsEveryBoundaryExactly)
{
    TMyQuery q;
    q.Connection = conn_.get();
    q.SQL = "SELECT k, v, label FROM big";
    q.Open();
    ASSERT_EQ(q.RecordCount(), int(kBoundaries.size()));
    EXPECT_EQ(q.FieldByName("v")->DataType, ftLargeint);
    TDataSetModel model(&q);
    for (const TBoundary& b : kBoundaries) {
        SCOPED_TRACE(b.label);
        ASSERT_TRUE(q.Locate("label", b.label, false));
        TField* v = q.FieldByName("v");
        // RecNo is 1-based and model rows are 0-based.
        const int row = q.RecNo() - 1;
        EXPECT_EQ(q.FieldByName("k")->Value().toString(), b.key);
        EXPECT_EQ(q.FieldByName("k")->AsString(), b.key);
        EXPECT_EQ(model.data(model.index(row, 0)).toString(), b.key);
        if (!b.value) {
            EXPECT_TRUE(v->IsNull());
            EXPECT_TRUE(v->Value().isNull());
            EXPECT_TRUE(model.data(model.index(row, 1)).isNull());
            continue;
        }
        EXPECT_EQ(v->Value().toString(), b.value);
        EXPECT_EQ(model.data(model.index(row, 1)).toString(), b.value);
        // a value past the signed range is never a wrapped-round number
        bool fitsSigned = false;
        QByteArray(b.value).toLongLong(&fitsSigned);
        if (fitsSigned)
            EXPECT_EQ(QString::number(v->AsLargeInt()), b.value);
        else
            EXPECT_THROW(v->AsLargeInt(), EConvertError);
    }
}

TEST_F(UnsignedBigint, PostsEveryBoundaryBackExactly)
{
    std::vector<QString> seen;
    // Only this connection's statements are kept, so seen.back() is the post's own UPDATE.
    const int hook = TMyConnection::AddStatementHook([&](const TStatementEvent& ev) {
        if (ev.phase == TStatementEvent::Phase::Before && ev.connection == conn_.get())
            seen.push_back(*ev.sql);
    });
    TMyTable t;
    t.Connection = conn_.get();
    t.TableName = "big";
    t.Open();
    for (const TBoundary& b : kBoundaries) {
        SCOPED_TRACE(b.label);
        // the key's literal in the update's WHERE clause
        ASSERT_TRUE(t.Locate("label", b.label, false));
        t.Edit();
        t.FieldByName("label")->SetAsString(QString(b.label) + "!");
        t.Post();
        EXPECT_EQ(seen.back().toStdString(),
                  QString("UPDATE `big` SET `label` = '%1!' WHERE `k` = %2").arg(b.label, b.key).toStdString());
        EXPECT_EQ(Stored("k", QString(b.label) + "!"), b.key);
    }
    TMyConnection::RemoveStatementHook(hook);
    // every boundary written into the nullable column, given as text and as a number
    const QString row = "max-signed!";
    for (const TBoundary& b : kBoundaries) {
        SCOPED_TRACE(b.label);
        // Each value is set once as text and once as qulonglong, and both paths must store the
        // same digits.
        for (bool asNumber : {false, true}) {
            ASSERT_TRUE(t.Locate("label", row, false));
            t.Edit();
            TField* v = t.FieldByName("v");
            if (!b.value)
                v->SetValue(QVariant());
            else if (asNumber)
                v->SetValue(QVariant(qulonglong(QByteArray(b.value).toULongLong())));
            else
                v->SetValue(QString(b.value));
            t.Post();
            EXPECT_EQ(Stored("v", "max-signed!"), b.value ? b.value : "NULL");
            // After the post the field holds the value stored; a NULL reads back as an empty
            // string through toString.
            EXPECT_EQ(v->Value().toString(), b.value ? b.value : "");
        }
    }
    // beyond the column's range is refused, not wrapped round
    ASSERT_TRUE(t.Locate("label", row, false));
    t.Edit();
    EXPECT_THROW(t.FieldByName("v")->SetValue(QString("18446744073709551616")), EConvertError);
    t.Cancel();
}

// Every non-null boundary is written through the model into the "zero" row, as text and as
// qulonglong. Each write overwrites the last and must read back identically from the model and the
// server.
TEST_F(UnsignedBigint, GridEditsKeepTheValue)
{
    TMyTable t;
    t.Connection = conn_.get();
    t.TableName = "big";
    t.Open();
    TDataSetModel model(&t);
    ASSERT_TRUE(t.Locate("label", "zero", false));
    const int row = t.RecNo() - 1;
    for (const TBoundary& b : kBoundaries) {
        if (!b.value)
            continue;
        SCOPED_TRACE(b.label);
        for (const QVariant& given : {QVariant(QString(b.value)), QVariant(qulonglong(QByteArray(b.value).toULongLong()))}) {
            ASSERT_TRUE(model.setData(model.index(row, 1), given));
            EXPECT_EQ(model.data(model.index(row, 1)).toString(), b.value);
            EXPECT_EQ(Stored("v", "zero"), b.value);
        }
    }
}
