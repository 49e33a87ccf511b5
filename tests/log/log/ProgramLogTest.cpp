// The program log and the SQL log: file names, banner, line format, the host object gate,
// the verbose switch, concurrent writers, the day change and the deletion of old files.
#include <QRegularExpression>

#include <thread>
#include <vector>

#include "LogSupport.h"

using namespace LogTest;

namespace {

// The stamp "dd.MM.yyyy hh:mm:ss:zzz" plus " - " is 26 characters, the same number that Text()
// cuts off.
const QRegularExpression kStamped(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} - "));

} // namespace

TEST_F(LogFixture, FirstLineOfTheRunFollowsTheElevenBannerLines)
{
    // The context is passed, but WriteLogLine leaves it out.
    ASSERT_TRUE(WriteLogLine(QStringLiteral("first line"), QStringLiteral("TSome.Where()")));
    ASSERT_TRUE(WriteLogLine(QStringLiteral("second line")));

    const QString path = LogPath(QStringLiteral(".log"));
    // "<program file name without extension>_yyyy-mm-dd.log" in "Logs" of the data folder
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QDate::currentDate().toString(QStringLiteral("_yyyy-MM-dd")) + ".log"));
    const QStringList lines = ReadLines(path);
    // Thirteen lines: an empty line, nine stamped banner lines, another empty line, then the two
    // written lines.
    ASSERT_EQ(lines.size(), 13) << lines.join('\n').toStdString();

    EXPECT_EQ(lines[0], QString()); // bare CR LF
    EXPECT_EQ(Text(lines[1]), QString(49, '*'));
    EXPECT_TRUE(Text(lines[2]).startsWith("STARTING [/")) << lines[2].toStdString();
    EXPECT_TRUE(Text(lines[2]).endsWith("] "));
    EXPECT_TRUE(Text(lines[3]).startsWith("OS: "));
    EXPECT_TRUE(QRegularExpression("^CPU frequency: \\d+ Mhz$").match(Text(lines[4])).hasMatch()) << lines[4].toStdString();
    EXPECT_TRUE(QRegularExpression("^System memory: \\d+ Mb, Available: \\d+ Mb$").match(Text(lines[5])).hasMatch());
    EXPECT_TRUE(Text(lines[6]).contains("It is been up for"));
    EXPECT_TRUE(Text(lines[7]).startsWith("User: "));
    EXPECT_TRUE(QRegularExpression("^Module\\. ver\\.: \\[\\d+\\.\\d+\\.\\d+ \\(Build: \\d+\\)\\]$").match(Text(lines[8])).hasMatch());
    EXPECT_TRUE(Text(lines[9]).endsWith(" initializing..."));
    EXPECT_EQ(lines[10], QString());
    // the context of WriteLogLine is not written
    EXPECT_EQ(Text(lines[11]), QStringLiteral("first line"));
    EXPECT_EQ(Text(lines[12]), QStringLiteral("second line"));
    // Only the first banner line, the program line and the two messages are checked for the stamp.
    for (int i : {1, 2, 11, 12})
        EXPECT_TRUE(kStamped.match(lines[i]).hasMatch()) << lines[i].toStdString();
}

TEST_F(LogFixture, WriteLogPrefixesTheContextAndSkipsEmptyMessages)
{
    // WriteLog puts "[context]: " before the message.
    ASSERT_TRUE(WriteLog(QStringLiteral("x"), QStringLiteral("TForm.Show()")));
    const QString path = LogPath(QStringLiteral(".log"));
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // An empty message still reports success but adds no byte, which the byte-wise comparison
    // shows.
    EXPECT_TRUE(WriteLog(QString(), QStringLiteral("TForm.Show()")));
    const QByteArray after = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_EQ(before, after);
    EXPECT_EQ(Text(ReadLines(path).last()), QStringLiteral("[TForm.Show()]: x"));
}

TEST_F(LogFixture, LinesAreWrittenInTheEightBitCodePage)
{
    // Contains a euro sign, umlauts and a character that the 8-bit code page lacks.
    ASSERT_TRUE(WriteLogLine(QStringLiteral("Preis: 5 \u20AC für Müller, \u4E2D")));
    QFile f(LogPath(QStringLiteral(".log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The euro sign and "ü" become single code-page bytes, the missing character becomes "?", and
    // the line ends in CR LF.
    EXPECT_TRUE(bytes.endsWith(QByteArray("Preis: 5 \x80 f\xFCr M\xFCller, ?\r\n")));
}

TEST_F(LogFixture, NothingIsWrittenBeforeTheHostObjectExists)
{
    // Without host objects the data folder is unknown, so each writer reports false or stays
    // silent, and no log folder is made.
    ReleaseHostObjects();
    EXPECT_FALSE(WriteLogLine(QStringLiteral("too early")));
    // a direct write cannot find the data folder either: the line is dropped
    EXPECT_FALSE(WriteLog(QStringLiteral("too early, direct")));
    try {
        throw EConvertError(QStringLiteral("early failure"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TEarly.Run()"));
    }
    // LogException returns nothing to check; the absence of the folder shows it wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(LogsDir()));

    // once the object is there, the next line is written, with the banner before it
    CreateHostObjects();
    // The first successful write brings the banner with it: eleven banner lines plus "in time"
    // make twelve.
    ASSERT_TRUE(WriteLog(QStringLiteral("in time")));
    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(Text(lines[1]), QString(49, '*'));
    EXPECT_EQ(Text(lines[11]), QStringLiteral("in time"));
    // None of the early attempts was kept and written later.
    EXPECT_FALSE(lines.join('\n').contains("early"));
}

TEST_F(LogFixture, VerboseLinesNeedTheHiddenWord)
{
    struct Case {
        QStringList words;
        bool verbose;
    };
    // The switch turns on when the hidden word appears in an argument, even inside a longer word,
    // in another case or in the program path. Split over two arguments, it does not count.
    const Case cases[] = {
        {{"/usr/bin/brisklane", "/auto_task"}, false},
        {{"/usr/bin/brisklane", "--xxMOSSYFALCONyy"}, true},
        {{"/opt/MossyFalcon/brisklane"}, true},
        {{"/usr/bin/brisklane", "mossy", "falcon"}, false},
    };
    for (const Case& c : cases) {
        // Reset before each case so a result cannot carry over from the case before.
        VerboseLogEnabled = false;
        CheckVerboseLogSwitch(c.words);
        EXPECT_EQ(VerboseLogEnabled.load(), c.verbose) << c.words.join(' ').toStdString();
    }

    ICommonUtilsMethods* host = CommonUtilsMethods();
    VerboseLogEnabled = false;
    // With the switch off, the call still returns true but writes nothing.
    EXPECT_TRUE(host->VerboseLogLine(QStringLiteral("hidden"), QStringLiteral("TA.B()")));
    VerboseLogEnabled = true;
    EXPECT_TRUE(host->VerboseLogLine(QStringLiteral("shown"), QStringLiteral("TA.B()")));
    const QString all = ReadLines(LogPath(QStringLiteral(".log"))).join('\n');
    EXPECT_FALSE(all.contains("hidden"));
    EXPECT_TRUE(all.contains("[TA.B()]: shown"));
}

TEST_F(LogFixture, ConcurrentWritersNeverMixInsideALine)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 250;
    // The 300 characters make each line long, so mixing between threads would show inside a line.
    const QString padding(300, 'x');
    std::vector<std::thread> threads;
    // Eight threads write 250 lines each, with odd lines going to the program log and even ones to
    // the SQL log.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2)
                    WriteLogLine(QStringLiteral("T%1-%2-%3").arg(t).arg(i).arg(padding));
                else
                    WriteSQLLog(QStringLiteral("T%1-%2-%3").arg(t).arg(i).arg(padding));
            }
        });
    }
    for (auto& th : threads)
        th.join();

    // A whole line is the stamp, then thread, index and exactly 300 "x" up to the end.
    const QRegularExpression line(kStamped.pattern() + QStringLiteral("T(\\d)-(\\d+)-x{300}$"));
    int counted = 0;
    for (const QString& ext : {QStringLiteral(".log"), QStringLiteral(".sql")}) {
        for (const QString& l : ReadLines(LogPath(ext))) {
            // Only the test lines contain "-xxx", so banner and footer lines are skipped.
            if (!l.contains("-xxx"))
                continue;
            EXPECT_TRUE(line.match(l).hasMatch()) << l.left(80).toStdString();
            ++counted;
        }
    }
    // Eight times 250 makes 2000: every line arrived whole and none was lost.
    EXPECT_EQ(counted, kThreads * kLines);
}

TEST_F(LogFixture, TheSqlLogHasNoBannerAndBothLogsEndWithTheFooter)
{
    ASSERT_TRUE(WriteSQLLog(QStringLiteral("SELECT 1")));
    ASSERT_TRUE(WriteLogLine(QStringLiteral("line")));
    // FreeLogs closes both logs, which writes their closing lines.
    FreeLogs();
    const QStringList sql = ReadLines(LogPath(QStringLiteral(".sql")));
    // Three lines: the statement, the closing line and the row of 49 asterisks, with no banner.
    ASSERT_EQ(sql.size(), 3);
    EXPECT_EQ(Text(sql[0]), QStringLiteral("SELECT 1"));
    EXPECT_TRUE(Text(sql[1]).endsWith(" finallizing..."));
    EXPECT_EQ(Text(sql[2]), QString(49, '*'));
    const QStringList log = ReadLines(LogPath(QStringLiteral(".log")));
    EXPECT_EQ(Text(log.value(log.size() - 1)), QString(49, '*'));
}

TEST_F(LogFixture, ALineAfterMidnightOpensTheNewDayAndDeletesOldFilesOfItsKind)
{
    const QDate day = QDate::currentDate();
    const QDate next = day.addDays(1);
    // The clock is fixed 100 ms before midnight, so both logs open on the current day.
    SetLogClock([day] { return QDateTime(day, QTime(23, 59, 59, 900)); });
    ASSERT_TRUE(WriteLogLine(QStringLiteral("before midnight")));
    ASSERT_TRUE(WriteSQLLog(QStringLiteral("SELECT 'before'")));

    const QString dir = LogsDir();
    // Fifteen and thirteen days before the new day, on either side of the 14-day limit.
    const QDateTime old(next.addDays(-15), QTime(12, 0));
    const QDateTime recent(next.addDays(-13), QTime(12, 0));
    MakeFile(dir + "old.log", old);
    MakeFile(dir + "sub/old.log", old);
    MakeFile(dir + "recent.log", recent);
    MakeFile(dir + "old.sql", old);
    MakeFile(dir + "old.txt", old);

    // The next write, 200 ms later, falls on the new day.
    SetLogClock([next] { return QDateTime(next, QTime(0, 0, 0, 100)); });
    ASSERT_TRUE(WriteLogLine(QStringLiteral("after midnight")));

    EXPECT_EQ(Text(ReadLines(LogPath(QStringLiteral(".log"), day)).last()), QStringLiteral("before midnight"));
    const QStringList nextLines = ReadLines(LogPath(QStringLiteral(".log"), next));
    ASSERT_EQ(nextLines.size(), 1); // the banner belongs to the run's first file only
    EXPECT_TRUE(nextLines[0].startsWith(next.toString("dd.MM.yyyy") + " 00:00:00:100 - after midnight"));
    // The program log's day change deletes old ".log" files in subfolders too, keeps the
    // 13-day-old one and leaves other extensions alone.
    EXPECT_FALSE(QFileInfo::exists(dir + "old.log"));
    EXPECT_FALSE(QFileInfo::exists(dir + "sub/old.log"));
    EXPECT_TRUE(QFileInfo::exists(dir + "recent.log"));
    EXPECT_TRUE(QFileInfo::exists(dir + "old.sql")); // the SQL log has not changed day yet
    EXPECT_TRUE(QFileInfo::exists(dir + "old.txt"));
    EXPECT_TRUE(QFileInfo::exists(LogPath(QStringLiteral(".log"), day)));

    // The SQL log's own day change now removes the 15-day-old ".sql" file.
    ASSERT_TRUE(WriteSQLLog(QStringLiteral("SELECT 'after'")));
    EXPECT_FALSE(QFileInfo::exists(dir + "old.sql"));
}

TEST_F(LogFixture, StartUpDeletesLogsAfterFourteenDaysAndSqlLogsAfterSeven)
{
    const QString dir = LogsDir();
    const QDate today = QDate::currentDate();
    struct Case {
        QString name;
        int daysOld;
        bool kept;
    };
    // ".log" files older than 14 days go, and ".sql" files older than 7 days, subfolders included.
    // So logs 20 and 16 days old go while 10 stays, and SQL logs 10 and 8 days old go while 3
    // stays.
    const Case cases[] = {
        {"a.log", 20, false}, {"b.log", 10, true}, {"deep/c.log", 16, false},
        {"a.sql", 10, false}, {"b.sql", 3, true},  {"deep/c.sql", 8, false},
    };
    for (const Case& c : cases)
        MakeFile(dir + c.name, QDateTime(today.addDays(-c.daysOld), QTime(12, 0)));

    // The program path alone has no hidden word, so the verbose switch stays off.
    StartUpLogging({QStringLiteral("/usr/bin/brisklane")});
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir + c.name), c.kept) << c.name.toStdString();
    EXPECT_FALSE(VerboseLogEnabled.load());
}

TEST_F(LogFixture, ShutDownWritesTheClosingLinesThenTheFooter)
{
    ShutDownLogging();
    const QStringList lines = ReadLines(LogPath(QStringLiteral(".log")));
    // At least 15 lines: the eleven banner lines of a log first opened here, plus the four closing
    // ones.
    ASSERT_GE(lines.size(), 15);
    const int n = lines.size();
    // Spellings as written: "finalizing..." and "closed." for the program, then "finallizing..."
    // and the asterisks, as in the SQL log's footer.
    EXPECT_TRUE(Text(lines[n - 4]).endsWith(" finalizing..."));
    EXPECT_TRUE(Text(lines[n - 3]).endsWith(" closed."));
    EXPECT_TRUE(Text(lines[n - 2]).endsWith(" finallizing..."));
    EXPECT_EQ(Text(lines[n - 1]), QString(49, '*'));
}

TEST(LogBanner, MemoryIsShownInUnitsOf1024417Bytes)
{
    // Integer division truncates. 4294967295 / 1024417 is about 4192.6, giving 4192, and 1024416
    // falls one byte short of a unit, giving 0.
    EXPECT_EQ(FormatSystemMemoryLine(4294967295ull, 1024416ull), QStringLiteral("System memory: 4192 Mb, Available: 0 Mb"));
    // 16 GiB is 17179869184 bytes, which divided by 1024417 gives 16770; 2048834 is exactly two
    // units.
    EXPECT_EQ(FormatSystemMemoryLine(16ull * 1024 * 1024 * 1024, 2048834ull),
              QStringLiteral("System memory: 16770 Mb, Available: 2 Mb"));
}
