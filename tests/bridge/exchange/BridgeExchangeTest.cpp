// Bridge mode end to end: our bridge script served by "php -S" on loopback in front of the
// test MariaDB holding the populated store, and the local database server as the local copy.
#include <gtest/gtest.h>

#include "BridgeTestEnv.h"

#include "CommonDM.h"
#include "uBridgeController.h"
#include "uChangeBatch.h"
#include "uConnectionState.h"
#include "uMyConnection.h"
#include "uPHPBridge.h"

#include <QFile>
#include <QRegularExpression>

using BlBridgeTest::Env;

namespace {

// the stock rows whose qty the tests change, and their qty on the store now
QList<QPair<qint64, double>> stockRows(int n)
{
    QList<QPair<qint64, double>> rows;
    // Read from the store, not the local copy, so the pairs hold the qty before any edit. Ordering
    // by item_id makes calls with the same n pick the same rows. A smaller table yields fewer
    // rows.
    auto r = Env().store->OpenSQL(QStringLiteral("SELECT item_id, qty FROM cataloginventory_stock_item ORDER BY item_id LIMIT %1").arg(n));
    while (r->Next())
        rows << qMakePair(r->Text(0).toLongLong(), r->Text(1).toDouble());
    return rows;
}

double storeQty(qint64 id)
{
    // Always reads the store, which is what a successful post is checked against.
    return Env().store->GetValue(QStringLiteral("SELECT qty FROM cataloginventory_stock_item WHERE item_id = %1").arg(id)).toDouble();
}

// 250 edits through the execution routines, each flushed on its own (one batch row each)
QStringList makeEdits(const QList<QPair<qint64, double>>& rows)
{
    QStringList statements;
    for (const auto& row : rows) {
        // Each statement adds 1 to the qty of one row on the local copy. The tests expect exactly
        // one more on the store for every row posted.
        const QString sql = QStringLiteral("UPDATE cataloginventory_stock_item SET qty = qty + 1 WHERE item_id = %1").arg(row.first);
        dmCommonData().ExecCustomSQL(sql, Env().local.get());
        // A flush after each statement gives it a batch row of its own, so GetBatchCount equals
        // the number of edits.
        ChangeBatch().FlushBatchUpdateList(Env().local.get());
        statements << sql;
    }
    return statements;
}

// the statements the batch holds now, without block markers
QStringList batchStatements()
{
    QString file;
    // The batch is written to a temporary file and read back. An empty file name means there is
    // nothing, and the list is empty. The file is removed after reading.
    ChangeBatch().CreateBatchFile(file, Env().local.get());
    if (file.isEmpty())
        return {};
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    QFile::remove(file);
    QStringList out;
    for (QString s : text.split(QStringLiteral("/*DELIMITER*/"))) {
        s = s.trimmed();
        // A stray ";" at either end is trimmed, so each piece equals the statement as executed;
        // "…item_id = 5;" becomes "…item_id = 5". Block markers are dropped, so only the
        // statements are compared.
        if (s.startsWith(QLatin1Char(';')))
            s = s.mid(1).trimmed();
        if (s.endsWith(QLatin1Char(';')))
            s.chop(1);
        if (!s.isEmpty() && !IsBridgeBlockMarker(s))
            out << s;
    }
    return out;
}

} // namespace

TEST(BridgeExchange, VersionAnswersAndWrongHashIsRefused)
{
    BL_REQUIRE_BRIDGE_ENV();
    // Gzip on; the same second argument is used by every test except the fragmented download.
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    TBridgeController& c = Env().controller();
    EXPECT_TRUE(c.TestPHPConnection()) << c.LastMessage.toStdString();
    // The version answer must hold a quoted value starting with "1.".
    EXPECT_TRUE(c.LastMessage.contains(QLatin1String("\"1."))) << c.LastMessage.toStdString();

    // With the password changed, the connection test must fail with the bridge's refusal text.
    c.Password = QStringLiteral("wrong");
    EXPECT_FALSE(c.TestPHPConnection());
    EXPECT_TRUE(c.LastMessage.contains(QLatin1String("Access denied"))) << c.LastMessage.toStdString();
    // a post with a wrong hash changes nothing
    const auto rows = stockRows(1);
    TGetPostPhp client;
    QString messages;
    // A raw post signed with c.Hash() at this point must be refused, and the store's qty must stay
    // as read before.
    EXPECT_FALSE(client.PostBlock(QStringLiteral("UPDATE cataloginventory_stock_item SET qty = qty + 5 WHERE item_id = %1;/*DELIMITER*/")
                                      .arg(rows[0].first)
                                      .toUtf8(),
                                  c.PostURL(), messages, c.Hash()));
    EXPECT_TRUE(messages.contains(QLatin1String("Access denied")));
    EXPECT_DOUBLE_EQ(storeQty(rows[0].first), rows[0].second);
    Env().resetController();
}

// Runs the download once with gzip and once without.
class BridgeDownload : public ::testing::TestWithParam<bool> {};

TEST_P(BridgeDownload, FragmentedDumpRestoresEveryTable)
{
    BL_REQUIRE_BRIDGE_ENV();
    const bool gzip = GetParam();
    // With 65536 as the second argument, the test expects the dump to arrive in at least three
    // fragments.
    ASSERT_TRUE(Env().startBridge(gzip, 65536)) << Env().why.toStdString();
    TBridgeController& c = Env().controller();

    // the dump comes in at least three fragments
    EXPECT_GE(Env().probeFragmentCount(), 3);
    c.OnProgress = [&](const QString&, qint64, qint64) { return true; };
    c.SetSilentGet(true);
    // The batch is emptied first, because a silent get with statements pending is refused, as
    // SilentGetWithPendingChangesIsRefused shows.
    ChangeBatch().DeleteBatch(Env().local.get());
    ASSERT_TRUE(c.GetDataFromWeb(Env().local.get())) << c.LastMessage.toStdString();

    int compared = 0;
    for (const QString& t : Env().dumpedTables()) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(t);
        // Row counts are compared table by table between the local copy and the store.
        EXPECT_EQ(Env().local->GetValue(sql).toLongLong(), Env().store->GetValue(sql).toLongLong()) << t.toStdString();
        ++compared;
    }
    // More than 50 tables must be compared, so a short or empty table list cannot pass.
    EXPECT_GT(compared, 50);
    // group prices are part of the copy
    EXPECT_EQ(Env().local->GetValue(QStringLiteral("SHOW TABLES LIKE 'catalog_product_entity_group_price'")).toString(),
              QStringLiteral("catalog_product_entity_group_price"));
    Env().resetController();
}

INSTANTIATE_TEST_SUITE_P(GzipOnOff, BridgeDownload, ::testing::Values(true, false));

TEST(BridgeExchange, EditsAreCapturedAndPostedOnceInThreeParts)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(Env().freshCopy()) << Env().why.toStdString();
    const auto rows = stockRows(250);
    ASSERT_EQ(rows.size(), 250);

    const QStringList edits = makeEdits(rows);
    // the program's own statements stay out of the batch
    dmCommonData().ExecSQLUncaptured(QStringLiteral("UPDATE cataloginventory_stock_item SET qty = qty WHERE item_id = 0"),
                                     Env().local.get());
    {
        TBatchCaptureSuspender suspend;
        Env().local->ExecSQL(QStringLiteral("DELETE FROM core_translate WHERE key_id = -1"));
    }
    ChangeBatch().FlushBatchUpdateList(Env().local.get());
    EXPECT_EQ(ChangeBatch().GetBatchCount(Env().local.get()), 250);
    // Joined texts are compared as std::string, so a failure prints both lists whole.
    EXPECT_EQ(batchStatements().join(QLatin1Char('\n')).toStdString(), edits.join(QLatin1Char('\n')).toStdString());

    TBridgeController& c = Env().controller();
    QStringList captions;
    // Collects each distinct part caption once, since the same caption may be reported several
    // times.
    c.OnProgress = [&](const QString& text, qint64, qint64) {
        if (text.contains(QLatin1String("[Part")) && !captions.contains(text))
            captions << text;
        return true;
    };
    ASSERT_TRUE(c.PostChangesToWeb()) << c.LastMessage.toStdString();
    // Parts hold 100 statements, as the interrupted post shows, so 250 statements give 100, 100
    // and 50: three captions.
    ASSERT_EQ(captions.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(captions[i].endsWith(QStringLiteral("[Part %1 of 3]").arg(i + 1))) << captions[i].toStdString();
    // A complete post leaves the batch empty, and every row on the store is exactly one higher.
    EXPECT_EQ(ChangeBatch().GetBatchCount(Env().local.get()), 0);
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(storeQty(row.first), row.second + 1) << row.first;
    Env().resetController();
}

TEST(BridgeExchange, InterruptedPostKeepsExactlyTheUnpostedStatements)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(Env().freshCopy()) << Env().why.toStdString();
    const auto rows = stockRows(250);
    const QStringList edits = makeEdits(rows);

    TBridgeController& c = Env().controller();
    // The bridge stops right after part 1 is posted, so part 2 cannot reach the store.
    c.AfterPartPosted = [](int part, int) {
        if (part == 1)
            Env().stopBridge();
    };
    EXPECT_FALSE(c.PostChangesToWeb());
    EXPECT_FALSE(c.LastMessage.isEmpty());
    // the first part reached the store, the rest did not, and the batch holds exactly the rest
    EXPECT_EQ(batchStatements().join(QLatin1Char('\n')).toStdString(), edits.mid(100).join(QLatin1Char('\n')).toStdString());
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_DOUBLE_EQ(storeQty(rows[i].first), rows[i].second + (i < 100 ? 1 : 0)) << i;

    // With the hook cleared and the bridge back, the second post sends only the 150 kept
    // statements. Every row then ends exactly 1 higher, not 2.
    c.AfterPartPosted = nullptr;
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(c.PostChangesToWeb()) << c.LastMessage.toStdString();
    EXPECT_EQ(ChangeBatch().GetBatchCount(Env().local.get()), 0);
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(storeQty(row.first), row.second + 1) << row.first;
    Env().resetController();
}

TEST(BridgeExchange, ABlockSentAgainIsNotExecutedTwice)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    const auto rows = stockRows(1);
    TBridgeController& c = Env().controller();
    // One block: the marker line, then one statement ending in the delimiter. Both posts send the
    // same bytes under the same marker.
    const QByteArray block = (BridgeBlockMarker(QStringLiteral("0123456789abcdef0123456789abcdef")) + QLatin1Char('\n') +
                              QStringLiteral("UPDATE cataloginventory_stock_item SET qty = qty + 3 WHERE item_id = %1;/*DELIMITER*/\n")
                                  .arg(rows[0].first))
                                 .toUtf8();
    for (int i = 0; i < 2; ++i) {
        TGetPostPhp client;
        QString messages;
        // The repeated post is also answered as a success.
        EXPECT_TRUE(client.PostBlock(block, c.PostURL(), messages, c.Hash())) << messages.toStdString();
    }
    // Only one run of the update shows on the store: plus 3, not plus 6.
    EXPECT_DOUBLE_EQ(storeQty(rows[0].first), rows[0].second + 3);
    Env().resetController();
}

TEST(BridgeExchange, SilentGetWithPendingChangesIsRefused)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(Env().freshCopy()) << Env().why.toStdString();
    const auto rows = stockRows(2);
    const QStringList edits = makeEdits(rows);
    TBridgeController& c = Env().controller();
    c.SetSilentGet(true);
    // With two edits pending, a silent get must fail with a message rather than replace the local
    // copy.
    EXPECT_FALSE(c.GetDataFromWeb(Env().local.get()));
    EXPECT_FALSE(c.LastMessage.isEmpty());
    EXPECT_EQ(batchStatements().join(QLatin1Char('\n')).toStdString(), edits.join(QLatin1Char('\n')).toStdString());
    // the local copy keeps the edits too
    EXPECT_DOUBLE_EQ(Env().local->GetValue(QStringLiteral("SELECT qty FROM cataloginventory_stock_item WHERE item_id = %1")
                                               .arg(rows[0].first))
                         .toDouble(),
                     rows[0].second + 1);
    // The two edits are removed so they are not posted by later tests.
    ChangeBatch().DeleteBatch(Env().local.get());
    Env().resetController();
}

namespace {

// a literal that keeps line breaks as they are (the batch then holds the text over several lines)
QString rawLiteral(QString text)
{
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

TEST(BridgeExchange, DelimiterInsideTextsReachesTheStoreUnchanged)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(Env().freshCopy()) << Env().why.toStdString();
    QList<qint64> ids;
    auto r = Env().store->OpenSQL(QStringLiteral("SELECT value_id FROM catalog_product_entity_text ORDER BY value_id LIMIT 4"));
    while (r->Next())
        ids << r->Text(0).toLongLong();
    ASSERT_EQ(ids.size(), 4);
    // The texts hold the delimiter, a ";" before it, quotes, a backslash, "--", and text shaped
    // like a block marker and a length prefix. Each must come back byte for byte.
    const QStringList texts = {
        QStringLiteral("Cheap /*DELIMITER*/ offer;/*DELIMITER*/ now"),
        QStringLiteral("line one;/*DELIMITER*/\nline two /*DELIMITER*/\n;/*DELIMITER*/\nend"),
        QStringLiteral("it's \\ quoted \"/*DELIMITER*/\" -- not a comment;/*DELIMITER*/"),
        QStringLiteral("/*BRIDGEBLOCK:0123456789abcdef0123456789abcdef:7*/;/*DELIMITER*/\n/*LEN:3*/abc"),
    };
    for (int i = 0; i < texts.size(); ++i) {
        // straight on the connection: the script routines cut their text at every delimiter
        Env().local->ExecSQL(QStringLiteral("UPDATE catalog_product_entity_text SET value = %1 WHERE value_id = %2")
                                 .arg(rawLiteral(texts[i]))
                                 .arg(ids[i]));
        ChangeBatch().FlushBatchUpdateList(Env().local.get());
    }
    TBridgeController& c = Env().controller();
    c.MaxSendBridgeBlockSize = 1;   // a block for each statement
    const bool posted = c.PostChangesToWeb();
    // Restored before the ASSERT, so a failed post does not leave one block per statement for
    // later tests.
    c.MaxSendBridgeBlockSize = 512;
    ASSERT_TRUE(posted) << c.LastMessage.toStdString();
    // A post that succeeds must also leave no message.
    EXPECT_TRUE(c.LastMessage.isEmpty()) << c.LastMessage.toStdString();
    EXPECT_EQ(ChangeBatch().GetBatchCount(Env().local.get()), 0);
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(Env().store->GetValue(QStringLiteral("SELECT value FROM catalog_product_entity_text WHERE value_id = %1").arg(ids[i]))
                      .toString()
                      .toStdString(),
                  texts[i].toStdString());
    Env().resetController();
}

// Blocks of a part are confirmed, then the bridge goes away and the unsent rest cannot be put
// back into the batch (the batch table is locked): the batch keeps the whole part, and the
// next post completes the store without running a confirmed statement again.
TEST(BridgeExchange, ConfirmedBlocksAreNotRunAgainWhenTheRestCannotBeKept)
{
    BL_REQUIRE_BRIDGE_ENV();
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    ASSERT_TRUE(Env().freshCopy()) << Env().why.toStdString();
    const auto rows = stockRows(150);
    const QStringList edits = makeEdits(rows);

    // A second connection to the local server, used only to hold a READ lock on the batch table.
    TMyConnection locker;
    locker.UnixSocket = Env().local->UnixSocket;
    locker.Username = Env().local->Username;
    locker.Database = Env().local->Database;
    locker.Connect();
    {
        TBatchCaptureSuspender suspend;
        // lock_wait_timeout is in seconds. Set on the captured connection, it makes writing the
        // blocked batch table give up after 2 seconds instead of waiting. The suspender keeps the
        // SET itself out of the batch.
        Env().local->ExecSQL(QStringLiteral("SET SESSION lock_wait_timeout = 2"));
    }
    TBridgeController& c = Env().controller();
    // One block per statement, so confirmations arrive statement by statement.
    c.MaxSendBridgeBlockSize = 1;
    QList<qint64> marks;
    bool stopped = false;
    c.OnProgress = [&](const QString&, qint64 done, qint64) {
        // Progress may repeat a value; only distinct values count toward the three.
        if (!marks.contains(done))
            marks << done;
        // two blocks confirmed: the bridge goes, and the batch table cannot be written
        if (marks.size() == 3 && !stopped) {
            stopped = true;
            Env().stopBridge();
            locker.ExecSQL(QStringLiteral("LOCK TABLES bl_batch_data READ"));
        }
        return true;
    };
    // The post fails, with the rest of the part unsent and the batch table locked.
    EXPECT_FALSE(c.PostChangesToWeb());
    // The lock is released and the timeout restored, so the checks and the second post below can
    // write the batch.
    locker.ExecSQL(QStringLiteral("UNLOCK TABLES"));
    {
        TBatchCaptureSuspender suspend;
        Env().local->ExecSQL(QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT"));
    }
    ASSERT_TRUE(stopped);
    // All 150 edits stay in the batch, including those the store already ran.
    EXPECT_EQ(batchStatements().join(QLatin1Char('\n')).toStdString(), edits.join(QLatin1Char('\n')).toStdString());
    int applied = 0;
    for (const auto& row : rows)
        applied += storeQty(row.first) == row.second + 1 ? 1 : 0;
    // At least one row changed and fewer than 100 did: some blocks of the first part reached the
    // store, but not the whole part.
    EXPECT_GT(applied, 0);
    EXPECT_LT(applied, 100);

    c.OnProgress = nullptr;
    ASSERT_TRUE(Env().startBridge(true, 1048576)) << Env().why.toStdString();
    // The second post must finish the store with each row exactly 1 higher. A confirmed statement
    // run again would leave its row 2 higher.
    ASSERT_TRUE(c.PostChangesToWeb()) << c.LastMessage.toStdString();
    c.MaxSendBridgeBlockSize = 512;
    EXPECT_EQ(ChangeBatch().GetBatchCount(Env().local.get()), 0);
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(storeQty(row.first), row.second + 1) << row.first;
    Env().resetController();
}
