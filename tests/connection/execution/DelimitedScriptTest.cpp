// Scripts whose statements end with "/*DELIMITER*/" run statement by statement, and a
// "/*DELIMITER*/" inside a text, a quoted name or a comment never divides a statement.
#include "../StoreTestFixture.h"

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uMyConnection.h"
#include "uStoredProcedure.h"

#include <vector>

namespace {

// Records the text of each statement sent on the store connection, so a test can check how a
// script was divided.
class DelimitedScript : public ConnectionTest::StoreFixture {
protected:
    void SetUp() override
    {
        ConnectionTest::StoreFixture::SetUp();
        // When the base setup failed or skipped, no hook is added and hook_ stays 0, which
        // TearDown checks before removing it.
        if (HasFatalFailure() || IsSkipped())
            return;
        hook_ = TMyConnection::AddStatementHook([this](const TStatementEvent& ev) {
            // Only the Before phase is recorded, so each statement counts once; statements of
            // other connections are ignored.
            if (ev.phase == TStatementEvent::Phase::Before && ev.sql && ev.connection == main_->ZConnection1())
                sent_.push_back(*ev.sql);
        });
    }
    void TearDown() override
    {
        if (hook_)
            TMyConnection::RemoveStatementHook(hook_);
        ConnectionTest::StoreFixture::TearDown();
    }
    QString name(int id) { return BlTest::QueryValue(QStringLiteral("SELECT name FROM t WHERE id = %1").arg(id), db_); }
    int hook_ = 0;
    std::vector<QString> sent_;
};

} // namespace

// The first statement holds the delimiter inside a quoted text, and the second holds it in a
// comment after a backquoted name; exactly two statements must be sent.
TEST_F(DelimitedScript, DelimitersInsideTextsStayData)
{
    const QString text = QStringLiteral("a;/*DELIMITER*/b /*DELIMITER*/ c");
    const QString first = QStringLiteral("UPDATE t SET name = '%1' WHERE id = 1").arg(text);
    const QString second = QStringLiteral("UPDATE `t` SET qty = 11 /* see /*DELIMITER*/ WHERE id = 2");
    dmCommonData().ExecCustomSQL(first + QStringLiteral(";/*DELIMITER*/\n") + second + QStringLiteral(";/*DELIMITER*/\n"));
    EXPECT_EQ(name(1), text);
    EXPECT_EQ(BlTest::QueryValue("SELECT qty FROM t WHERE id = 2", db_), "11");
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_EQ(sent_[0], first);
    EXPECT_EQ(sent_[1], second);

    // one statement whose only delimiters stand in its text runs whole, as given
    sent_.clear();
    const QString single = QStringLiteral("UPDATE t SET name = ';/*DELIMITER*/' WHERE id = 3");
    // A text with no delimiter outside its quotes is sent unchanged as one statement; the expected
    // result is 1, for the single row with id 3.
    EXPECT_EQ(dmCommonData().ExecCustomSQL(single), 1);
    EXPECT_EQ(name(3), ";/*DELIMITER*/");
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], single);
}

// The script stops at the second statement: row 1 already holds "first", row 3 never gets "third",
// and the EMySqlError reaches the caller.
TEST_F(DelimitedScript, AFailingStatementStopsTheScriptAndReachesTheCaller)
{
    EXPECT_THROW(dmCommonData().ExecCustomSQL(
                     "UPDATE t SET name = 'first' WHERE id = 1;/*DELIMITER*/\n"
                     "UPDATE no_such_table SET x = 1;/*DELIMITER*/\n"
                     "UPDATE t SET name = 'third' WHERE id = 3;/*DELIMITER*/\n"),
                 EMySqlError);
    EXPECT_EQ(name(1), "first");
    // The test checks only that the third update never ran, since the starting name of row 3 is
    // not fixed here.
    EXPECT_NE(name(3), "third");
}

TEST_F(DelimitedScript, StoredRoutineValuesMayHoldTheDelimiter)
{
    TStoredProcList list;
    // Both values hold the delimiter, and the prefix also holds a quote; reading them back through
    // the two routines shows they are installed as literal values.
    list.Initialize("1.0;/*DELIMITER*/x", "p'/*DELIMITER*/_");
    list.InstallProcedures(main_->ZConnection1());
    EXPECT_TRUE(list.Installed);
    EXPECT_EQ(dmCommonData().GetSQLValue("SELECT CONCAT(bl_manager_version(), '|', bl_table_prefix())").toString(),
              "1.0;/*DELIMITER*/x|p'/*DELIMITER*/_");
}
