// The refresh that skips when nothing changed, the multi-statement query, and statements given
// as text that run without a data set but give the values a data set gives.
#include "../StoreTestFixture.h"

#include "uDBUtils.h"
#include "uExceptions.h"

using ConnectionTest::SentBy;
using ConnectionTest::StoreFixture;

namespace {

// ages the refresh stamp of a query by the given milliseconds
void AgeStamp(const QString& key, quint64 ms)
{
    // A stamp is the refresh time in milliseconds, a colon, then the SQL; taking a reference edits
    // the stored stamp in place. Aging "500000:SELECT…" by 119000 gives "381000:SELECT…".
    QString& stamp = dmCommonData().QueryRefreshStamps()[key];
    const qsizetype colon = stamp.indexOf(u':');
    stamp = QString::number(stamp.left(colon).toULongLong() - ms) + stamp.mid(colon);
}

} // namespace

TEST_F(StoreFixture, RefreshQueryRefreshesOnlyWhenSomethingChanged)
{
    TdmCommonData& dm = dmCommonData();
    const auto query = WindowQuery("fmOrders", "qOrders", "SELECT id, qty FROM t WHERE id >= :min ORDER BY id");
    TMyQuery& q = *query;
    q.SetParam("min", 1);
    SentBy sent(&q);
    // The key is owner and query name, lower-cased, joined by a dot.
    const QString key = "fmorders.qorders";

    EXPECT_TRUE(dm.RefreshQuery(&q, {1}));
    EXPECT_EQ(sent.Take(), 1) << "a query seen for the first time is refreshed";
    EXPECT_TRUE(dm.RefreshedQueries().contains(key));

    // Each step must return true and send the given number of statements; together they show a
    // refresh is skipped only when parameters and SQL are unchanged and the stamp is at most 120 s
    // old.
    const struct {
        const char* what;
        std::function<bool()> call;
        int sent;
    } steps[] = {
        {"same parameter within 120 s", [&] { return dm.RefreshQuery(&q, {1}); }, 0},
        {"changed parameter", [&] { return dm.RefreshQuery(&q, {2}); }, 1},
        {"no parameters given", [&] { return dm.RefreshQuery(&q); }, 0},
        {"forced", [&] { return dm.RefreshQuery(&q, {2}, true); }, 1},
        {"changed SQL text", [&] { q.SQL += "\nLIMIT 10"; return dm.RefreshQuery(&q, {2}); }, 1},
        {"unchanged multi-line SQL", [&] { return dm.RefreshQuery(&q, {2}); }, 0},
        {"stamp 119 s old", [&] { AgeStamp(key, 119000); return dm.RefreshQuery(&q, {2}); }, 0},
        {"stamp older than 120 s", [&] { AgeStamp(key, 120001); return dm.RefreshQuery(&q, {2}); }, 1},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(step.call()) << step.what;
        EXPECT_EQ(sent.Take(), step.sent) << step.what;
    }
    // After min 2 and LIMIT 10 only ids 2 and 3 remain.
    EXPECT_EQ(q.RecordCount(), 2);
    // The newline added to the SQL appears in the stamp as the four characters \r\n.
    EXPECT_TRUE(dm.QueryRefreshStamps().value(key).endsWith(":SELECT id, qty FROM t WHERE id >= :min ORDER BY id\\r\\nLIMIT 10"))
        << dm.QueryRefreshStamps().value(key).toStdString();

    // Forgetting by owner name clears both the refreshed set and the stamps; the call at the end
    // clears them again because the data module outlives the test.
    dm.ForgetComponentState("fmOrders");
    EXPECT_FALSE(dm.RefreshedQueries().contains(key));
    EXPECT_FALSE(dm.QueryRefreshStamps().contains(key));
    EXPECT_TRUE(dm.RefreshQuery(&q, {2}));
    EXPECT_EQ(sent.Take(), 1) << "a forgotten query is refreshed again";
    dm.ForgetComponentState("fmOrders");
}

TEST_F(StoreFixture, RefreshQueryKeepsTheRecordByItsIntegerKey)
{
    TdmCommonData& dm = dmCommonData();
    const auto query = WindowQuery("fmStock", "qStock", "SELECT id, qty FROM t ORDER BY qty");
    TMyQuery& q = *query;
    ASSERT_TRUE(dm.RefreshQuery(&q));
    // Rows by qty are 1, 2, 3, so id 2 is record 2.
    ASSERT_TRUE(q.Locate("id", 2));
    ASSERT_TRUE(BlTest::ExecRoot("UPDATE t SET qty = 5 WHERE id = 3", nullptr, db_));   // id 3 moves first
    // Forced with keepPosition: the order becomes 3, 1, 2 and the cursor follows id 2 to record 3.
    EXPECT_TRUE(dm.RefreshQuery(&q, {}, true, true));
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 2);
    ASSERT_TRUE(BlTest::ExecRoot("UPDATE t SET qty = 30 WHERE id = 3", nullptr, db_));  // and back last
    // Without keepPosition the cursor stays on record 3 while the order goes back to 1, 2, 3, so
    // it lands on id 3.
    EXPECT_TRUE(dm.RefreshQuery(&q, {}, true, false));
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 3) << "without keepPosition the record number stays";
    dm.ForgetComponentState("fmStock");
}

TEST_F(StoreFixture, RefreshQueryRaisesWhatIsNoLostConnection)
{
    const auto query = WindowQuery("fmBroken", "qBroken", "SELECT nope FROM t");
    TMyQuery& q = *query;
    SentBy sent(&q);
    // An error other than a lost connection is raised after one attempt.
    EXPECT_THROW(dmCommonData().RefreshQuery(&q), EMySqlError);
    EXPECT_EQ(sent.Take(), 1) << "an error that is no lost connection is not tried again";
    dmCommonData().ForgetComponentState("fmBroken");
}

TEST_F(StoreFixture, MultiStatementQueryRunsAllButTheLastAndOpensTheLast)
{
    // Counts statements from every sender, to see those the multi-statement query sends under
    // another sender.
    std::atomic<int> all{0};
    const int hook = TMyConnection::AddStatementHook([&](const TStatementEvent& ev) {
        if (ev.phase == TStatementEvent::Phase::Before)
            ++all;
    });
    {
        TMyQueryMod one;
        // A single statement split over two lines, with a trailing semicolon, is opened directly.
        one.ScriptSQL << "SELECT id" << "FROM t ORDER BY id;";
        SentBy sent(&one);
        dmCommonData().OpenDataSet(&one);
        ASSERT_TRUE(one.Active());
        EXPECT_EQ(one.RecordCount(), 3);
        EXPECT_EQ(sent.Take(), 1);
        EXPECT_EQ(all.exchange(0), 1) << "one statement is opened directly";
    }
    {
        TMyQueryMod three;
        // The semicolon inside the "--" comment does not split statements, nor does the leading
        // block comment.
        three.ScriptSQL << "CREATE TEMPORARY TABLE tmp (v INT); -- a comment; not a statement"
                        << "INSERT INTO tmp VALUES (4), (5);"
                        << "/* the result */ SELECT SUM(v) AS s FROM tmp";
        SentBy sent(&three);
        dmCommonData().OpenDataSet(&three);
        ASSERT_TRUE(three.Active());
        EXPECT_EQ(three.FieldByName("s")->AsInteger(), 9);
        EXPECT_EQ(sent.Take(), 1);
        // Only the opened last statement is counted for the data set; the two executed ones come
        // from another sender on the same session.
        EXPECT_EQ(all.exchange(0), 3) << "two executed on the same session, the third opened";
        // a refresh runs the last statement only
        dmCommonData().RefreshDataSet(&three);
        EXPECT_EQ(all.exchange(0), 1);
    }
    TMyConnection::RemoveStatementHook(hook);
}

TEST_F(StoreFixture, MultiStatementQueryTakesParametersByNameAndKeepsPrefixMarkers)
{
    ASSERT_TRUE(BlTest::ExecRoot("CREATE TABLE pfx_u (v INT)", nullptr, db_));
    SetCommonTablePrefixSource([] { return std::optional<QString>(QStringLiteral("pfx_")); });
    TdxMemData values;
    values.AddField("ParamName", ftWideString, 40);
    values.AddField("Value", ftInteger);
    values.Open();
    values.Append();
    values.FieldByName("ParamName")->SetAsString("a");
    values.FieldByName("Value")->SetAsInteger(4);
    values.Post();

    TMyQueryMod q;
    q.ParamValues = &values;
    // Names match in any letter case, so :a and :A both take the row "a": 4 inserted, plus 4 gives
    // total 8.
    q.ScriptSQL << "INSERT INTO /*PREFIX*/u VALUES (:a);"
                << "SELECT SUM(v) + :A AS total, :b IS NULL AS b_missing FROM /*PREFIX*/u";
    dmCommonData().OpenDataSet(&q);
    SetCommonTablePrefixSource({});
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.FieldByName("total")->AsInteger(), 8);
    EXPECT_EQ(q.FieldByName("b_missing")->AsInteger(), 1) << "a parameter without a row is NULL";
    EXPECT_EQ(BlTest::QueryValue("SELECT COUNT(*) FROM pfx_u", db_).toInt(), 1);
}

TEST_F(StoreFixture, StatementsGivenAsTextGiveTheValuesOfADataSet)
{
    // Columns of each type plus computed values, so each shape of result is checked against what
    // an opened data set gives.
    const char* const expressions[] = {
        "id", "qty", "name", "price", "made", "day", "raw", "NULL", "COUNT(*) OVER ()", "CAST(id AS UNSIGNED)",
"CAST(qty AS CHAR)", "TIME(made)", "qty / 3", "id = 1",
    };
    for (const char* e : expressions) {
        const QString sql = QStringLiteral("SELECT %1 FROM t WHERE id = 1").arg(QLatin1String(e));
        TMyQuery q;
        q.SQL = sql;
        dmCommonData().OpenDataSet(&q);
        ASSERT_TRUE(q.Active()) << e;
        const QVariant expected = q.Fields(0)->Value();
        const QVariant value = dmCommonData().GetSQLValue(sql);
        EXPECT_EQ(value.typeId(), expected.typeId()) << e;
        EXPECT_EQ(value, expected) << e;
    }
    EXPECT_EQ(dmCommonData().GetSQLColumnValues("SELECT id FROM t ORDER BY id"), QVariantList({1, 2, 3}));
    EXPECT_TRUE(dmCommonData().GetSQLColumnValues("SELECT id FROM t WHERE id > 5").isEmpty());
    // No rows give a null value and an empty list.
    EXPECT_TRUE(dmCommonData().GetSQLValue("SELECT id FROM t WHERE id > 5").isNull());
    // "10:30" is no parameter; ":q" is one, and an unknown one fails as it does in a data set
    EXPECT_EQ(dmCommonData().GetSQLValue("SELECT '10:30'").toString(), "10:30");
    EXPECT_EQ(dmCommonData().ExecCustomSQL("UPDATE t SET name = '12:00' WHERE id > 1"), 2);
    // The unknown parameter throws before anything changes, so qty stays 10.
    EXPECT_THROW(dmCommonData().ExecCustomSQL("UPDATE t SET qty = :q WHERE id = 1"), EDataSetError);
    EXPECT_EQ(BlTest::QueryValue("SELECT qty FROM t WHERE id = 1", db_).toInt(), 10);
}

TEST_F(StoreFixture, NothingIsReadBeforeTheFirstConnect)
{
    // Before the first connect both calls give nothing back; TearDown sets this state again
    // anyway.
    StoreConnectionState = scsNotConnected;
    EXPECT_TRUE(dmCommonData().GetSQLValue("SELECT 1").isNull());
    EXPECT_TRUE(dmCommonData().GetSQLColumnValues("SELECT 1").isEmpty());
}
