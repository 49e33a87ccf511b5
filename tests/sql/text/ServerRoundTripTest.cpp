// Proofs on the real server: escaped values come back unchanged, and a Magento dump restored
// statement by statement through the splitter equals the same dump loaded by the mariadb
// client, table by table, row count and checksum.
#include <gtest/gtest.h>

#include "TestDatabase.h"
#include "TextTestPrint.h"
#include "uBackupRestorer.h"
#include "uDBUtils.h"
#include "uMyConnection.h"

#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

namespace {

// The second argument picks the socket connection. utf8mb4 lets characters outside the Basic
// Multilingual Plane reach the server intact.
std::unique_ptr<TMyConnection> connectTo(const QString& database)
{
    auto c = BlTest::TestServerConnection(database, true);
    c->Charset = QStringLiteral("utf8mb4");
    c->Connect();
    return c;
}

// a fresh database dropped at the end of the test
struct ScratchDatabase {
    // Created with the object; the destructor drops it even when an ASSERT ends the test early.
    QString name = BlTest::CreateFreshDatabase("blsqltext");
    ~ScratchDatabase() { BlTest::DropDatabase(name); }
};

// Copies the decompressed file in 64 KiB pieces. It returns true only if the output opened, every
// write was complete, and gzread ended with 0 (end of data) rather than a negative error.
bool gunzip(const QString& from, const QString& to)
{
    gzFile in = gzopen(QFile::encodeName(from).constData(), "rb");
    if (!in)
        return false;
    QFile out(to);
    bool ok = out.open(QIODevice::WriteOnly);
    char buf[1 << 16];
    int got = 0;
    while (ok && (got = gzread(in, buf, sizeof buf)) > 0)
        ok = out.write(buf, got) == got;
    gzclose(in);
    return ok && got == 0;
}

// table -> "rows/checksum" of every base table of the database
QMap<QString, QString> tableFingerprints(TMyConnection& c, const QString& db)
{
    // Only base tables are listed, so views are left out. The block closes this result before the
    // next query runs on the same connection.
    QStringList tables;
    {
        auto r = c.OpenSQL(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1' "
                                          "AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")
                               .arg(MySQLEscapeString(db)));
        while (r->Next())
            tables << r->Text(0);
    }
    QMap<QString, QString> out;
    // With no tables the union below would be empty SQL, so an empty map is returned instead.
    if (tables.isEmpty())
        return out;
    QStringList counts, names;
    for (const QString& t : tables) {
        counts << QStringLiteral("SELECT '%1', COUNT(*) FROM `%2`.`%3`").arg(t, db, t);
        names << QStringLiteral("`%1`.`%2`").arg(db, t);
    }
    // One UNION ALL query gives each table's row count, keyed by table name.
    auto r = c.OpenSQL(counts.join(QStringLiteral(" UNION ALL ")));
    while (r->Next())
        out[r->Text(0)] = r->Text(1);
    // CHECKSUM TABLE reports "db.table". The part after the first dot finds the map entry, and
    // "/checksum" is appended to the count already there.
    auto s = c.OpenSQL(QStringLiteral("CHECKSUM TABLE ") + names.join(QStringLiteral(", ")) + QStringLiteral(" EXTENDED"));
    while (s->Next())
        out[s->Text(0).section(u'.', 1)] += u'/' + s->Text(1);
    return out;
}

} // namespace

// Each character 0–255 converts back to the same byte through toLatin1, and the escaped text goes
// in a _binary literal. Rows 0–255 hold one byte each, and row 256 holds all of them in order.
TEST(MySQLEscapeStringOnServer, EveryByteValueRoundTrips)
{
    BL_REQUIRE_TEST_SERVER();
    ScratchDatabase db;
    auto c = connectTo(db.name);
    c->ExecSQL("CREATE TABLE b (id INT PRIMARY KEY, v LONGBLOB)");
    QString all;
    QByteArray want;
    for (int b = 0; b < 256; ++b) {
        all += QChar(b);
        want += char(b);
    }
    // each byte alone, and all of them in a row (so every escape meets its neighbours)
    for (int b = 0; b <= 256; ++b) {
        // When b reaches 256 the whole string is inserted under id 256.
        const QString text = b < 256 ? QString(QChar(b)) : all;
        const QByteArray sql = "INSERT INTO b VALUES (" + QByteArray::number(b) + ", _binary'"
                               + MySQLEscapeString(text).toLatin1() + "')";
        c->ExecRaw(QString(), sql, nullptr, true);
    }
    auto r = c->OpenSQL("SELECT id, v FROM b ORDER BY id");
    int rows = 0;
    while (r->Next()) {
        const int id = r->Text(0).toInt();
        EXPECT_EQ(r->Bytes(1), id < 256 ? QByteArray(1, char(id)) : want) << "byte " << id;
        ++rows;
    }
    EXPECT_EQ(rows, 257);
}

// One row per Unicode plane 0–16, holding each of its code points except the surrogate range
// D800–DFFF. The _bin collation compares the text exactly.
TEST(MySQLEscapeStringOnServer, AllOfUnicodeRoundTrips)
{
    BL_REQUIRE_TEST_SERVER();
    ScratchDatabase db;
    auto c = connectTo(db.name);
    c->ExecSQL("CREATE TABLE u (id INT PRIMARY KEY, v LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin)");
    // one row per plane: every code point but the surrogates
    QStringList planes;
    for (char32_t plane = 0; plane <= 16; ++plane) {
        QString text;
        // plane << 16 gives the plane's first code point: plane 1 runs from 0x10000 to 0x1FFFF.
        for (char32_t cp = plane << 16; cp < ((plane + 1) << 16); ++cp)
            if (cp < 0xD800 || cp > 0xDFFF)
                text += QString::fromUcs4(&cp, 1);
        planes << text;
        c->ExecSQL(QStringLiteral("INSERT INTO u VALUES (%1, '%2')").arg(plane).arg(MySQLEscapeString(text)));
    }
    auto r = c->OpenSQL("SELECT id, v FROM u ORDER BY id");
    int rows = 0;
    while (r->Next()) {
        const int id = r->Text(0).toInt();
        EXPECT_TRUE(r->Text(1) == planes.at(id)) << "plane " << id;
        ++rows;
    }
    EXPECT_EQ(rows, 17);
}

class DumpRestore : public ::testing::TestWithParam<const char*> {};

// The reference database is the fixture loaded by the client, and the scratch database gets the
// same dump through the restorer. Both are fingerprinted over one connection.
TEST_P(DumpRestore, SplitAndExecutedEqualsTheClientLoad)
{
    BL_REQUIRE_FIXTURE(GetParam());
    BlTest::FixtureDatabase reference(GetParam());
    ASSERT_TRUE(reference.ok()) << reference.error().toStdString();
    QTemporaryDir dir;
    const QString script = dir.filePath("dump.sql");
    ASSERT_TRUE(gunzip(BlTest::FixturePath(GetParam()), script));

    ScratchDatabase db;
    auto c = connectTo(db.name);
    // a small chunk size, so that many statements straddle chunk limits
    TBackupRestorer restorer(c.get());
    // ChunkSize is 100000; ClearDatabase is off because the scratch database starts empty, and the
    // last test shows the default clears first.
    restorer.ChunkSize = 100000;
    restorer.Settings().ClearDatabase = false;
    int progressCalls = 0;
    // Returning false would cancel the restore, as the last test shows. More than 1000 calls shows
    // progress is reported throughout.
    restorer.OnProgress = [&](qint64 done, qint64 total) {
        ++progressCalls;
        return done <= total;
    };
    EXPECT_TRUE(restorer.RestoreScriptFromFile(script)) << restorer.ErrorList().join("\n").left(2000).toStdString();
    EXPECT_TRUE(restorer.Succeeded());
    EXPECT_FALSE(restorer.HasError());
    EXPECT_GT(progressCalls, 1000);

    const auto want = tableFingerprints(*c, reference.name());
    const auto got = tableFingerprints(*c, db.name);
    // More than 250 tables, so an empty or partial restore cannot pass by matching an empty map.
    EXPECT_GT(want.size(), 250);
    EXPECT_EQ(got.keys(), want.keys());
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    // the session is as it was before the restore
    EXPECT_EQ(c->GetValue("SELECT @@FOREIGN_KEY_CHECKS").toString(), "1");
}

// Each instance is named from its file name, giving Clean, Populated or EavSales.
INSTANTIATE_TEST_SUITE_P(Dumps, DumpRestore,
                         ::testing::Values("magento1-clean.sql.gz", "magento1-populated.sql.gz", "magento1-eav-sales.sql.gz"),
                         [](const auto& info) {
                             const std::string f = info.param;
                             return f.find("clean") != std::string::npos ? std::string("Clean")
                                    : f.find("populated") != std::string::npos ? std::string("Populated")
                                                                                : std::string("EavSales");
                         });

TEST(Restorer, FailuresAndCancelAreReportedTruthfully)
{
    BL_REQUIRE_TEST_SERVER();
    ScratchDatabase db;
    auto c = connectTo(db.name);
    c->ExecSQL("CREATE TABLE old_t (a INT)");
    QTemporaryDir dir;
    const QString script = dir.filePath("s.sql");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The trigger multiplies a by 10, so VALUES (3) stores 30. The bad insert gives three
        // values for two columns. The last insert has no ";" and stores f(), the row count (1, 2
        // and 30 make 3), times 10, which is 30 again.
        f.write("-- comment only\n/* also */;\nCREATE TABLE t (a INT, b DATETIME);\n"
                "INSERT INTO t VALUES (1, NOW()),(2, CAST(NOW() AS DATETIME));\n"
                "DELIMITER ;;\nCREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.a = NEW.a * 10; END;;\n"
                "CREATE FUNCTION f() RETURNS INT DETERMINISTIC BEGIN RETURN (SELECT COUNT(*) FROM t); END;;\n"
                "DELIMITER ;\nINSERT INTO t (a) VALUES (3);\n"
                "INSERT INTO t VALUES (4, 5, 6);\nINSERT INTO t (a) VALUES (f())");
    }
    TBackupRestorer restorer(c.get());
    EXPECT_FALSE(restorer.RestoreScriptFromFile(script));
    EXPECT_TRUE(restorer.HasError());
    EXPECT_FALSE(restorer.Succeeded());
    EXPECT_FALSE(restorer.IsCanceled());
    // Two errors are expected, the second naming the three-value insert; the run goes on past
    // both.
    ASSERT_EQ(restorer.ErrorList().size(), 2) << restorer.ErrorList().join("\n").toStdString();
    EXPECT_TRUE(restorer.ErrorList().at(1).contains("INSERT INTO t VALUES (4, 5, 6)"));
    // the database was cleared first, every good statement ran, the last one without ";"
    EXPECT_EQ(c->GetValue("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'old_t'").toString(), "0");
    EXPECT_EQ(c->GetValue("SELECT GROUP_CONCAT(a ORDER BY a) FROM t").toString(), "1,2,30,30");

    // a cancel stops at once and is no success
    restorer.Settings().ClearDatabase = false;
    // A progress callback returning false cancels; the run reports a cancel and no success.
    restorer.OnProgress = [](qint64, qint64) { return false; };
    EXPECT_FALSE(restorer.RestoreScriptFromFile(script));
    EXPECT_TRUE(restorer.IsCanceled());
    EXPECT_FALSE(restorer.Succeeded());

    // a file that cannot be read is no success either
    restorer.OnProgress = nullptr;
    // A missing file reports an error and no success.
    EXPECT_FALSE(restorer.RestoreScriptFromFile(dir.filePath("missing.sql")));
    EXPECT_TRUE(restorer.HasError());
    EXPECT_FALSE(restorer.Succeeded());
}
