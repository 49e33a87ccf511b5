// The script splitter: statements keep their source text (no blank is put before "("),
// comments go, executable comments stay, DELIMITER works, and reading in pieces of any size
// gives what one read of the whole gives.
#include <gtest/gtest.h>

#include "uDBUtils.h"
#include "uSQLTokenizer.h"
#include "TextTestPrint.h"

#include <QBuffer>

namespace {

// SplitSQLScript appends each finished statement to the list and puts the unfinished tail into
// `rest`.
QStringList split(const QString& script, QString* remainder = nullptr)
{
    QStringList out;
    QString rest;
    SplitSQLScript(script, rest, &out);
    if (remainder)
        *remainder = rest;
    return out;
}

// splits text fed in pieces of `step` characters, then finishes
QStringList splitInPieces(const QString& script, qsizetype step)
{
    // Feeds the script in pieces of `step` characters, the last one possibly shorter (10
    // characters at step 4 gives 4, 4 and 2). Finish then emits any statement still pending.
    TSQLScriptSplitter splitter;
    QStringList out;
    for (qsizetype i = 0; i < script.size(); i += step)
        splitter.Feed(QStringView(script).mid(i, step), out);
    splitter.Finish(out);
    return out;
}

// The same splitter fed the whole script at once, as the reference for the piece-wise runs.
QStringList splitWhole(const QString& script)
{
    TSQLScriptSplitter splitter;
    QStringList out;
    splitter.Feed(script, out);
    splitter.Finish(out);
    return out;
}

} // namespace

// One script with the statements it must yield and the text left unfinished after the last
// delimiter.
struct SplitCase {
    const char* name;
    const char* script;
    std::vector<const char*> statements;
    const char* remainder;
};

// Lets gtest print a failing case by its name.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitSQLScriptCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSQLScriptCases, GivesStatementsAndRemainder)
{
    const SplitCase& c = GetParam();
    QString rest;
    const QStringList got = split(QString::fromUtf8(c.script), &rest);
    QStringList want;
    for (const char* s : c.statements)
        want << QString::fromUtf8(s);
    EXPECT_EQ(got, want);
    EXPECT_EQ(rest, QString::fromUtf8(c.remainder));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitSQLScriptCases,
    ::testing::Values(
        SplitCase{"TwoStatements", "SELECT 1; SELECT 2", {"SELECT 1"}, " SELECT 2"},
        SplitCase{"ClosedScript", "SELECT 1;", {"SELECT 1"}, ""},
        SplitCase{"EmptyStatements", ";;", {"", ""}, ""},
        SplitCase{"NoBlankBeforeParenthesis", "SELECT COUNT(*), NOW(), CAST(1 AS CHAR) FROM t;",
                  {"SELECT COUNT(*), NOW(), CAST(1 AS CHAR) FROM t"}, ""},
        SplitCase{"SourceTextKept", "INSERT INTO t VALUES (1, 'a b');", {"INSERT INTO t VALUES (1, 'a b')"}, ""},
        SplitCase{"DelimiterInLiterals", "INSERT INTO t VALUES ('a;b', \"c;--d\", 'it''s', 'x\\';y');SELECT `a;b` FROM t;",
                  {"INSERT INTO t VALUES ('a;b', \"c;--d\", 'it''s', 'x\\';y')", "SELECT `a;b` FROM t"}, ""},
        SplitCase{"CommentsGo", "-- head\n# hash\nSELECT /* inner; */ 1 -- tail;\n;\n/* only a comment */;",
                  {"SELECT 1", ""}, ""},
        SplitCase{"CommentBetweenWords", "SELECT/*x*/1;", {"SELECT 1"}, ""},
        SplitCase{"DashWithoutBlankIsMinus", "SELECT 5--1;", {"SELECT 5--1"}, ""},
        SplitCase{"ExecutableCommentsKept", "/*!40101 SET NAMES utf8mb4 */;\n/*M!100100 SET @a=1 */;",
                  {"/*!40101 SET NAMES utf8mb4 */", "/*M!100100 SET @a=1 */"}, ""},
        SplitCase{"ClientCommandIsAComment", "/*M!999999\\- enable the sandbox mode */ \nSELECT 1;", {"SELECT 1"}, ""},
        SplitCase{"MultiLineLiteralKeepsItsLines", "INSERT INTO t VALUES ('a\n-- not a comment\n#nor this');",
                  {"INSERT INTO t VALUES ('a\n-- not a comment\n#nor this')"}, ""},
        SplitCase{"Delimiter",
                  "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END;;\nDELIMITER ;\nCALL p();",
                  {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", "CALL p()"}, ""},
        SplitCase{"DelimiterCarriedInRemainder", "DELIMITER $$\nCREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END$$\nSELECT 1",
                  {"CREATE FUNCTION f() RETURNS INT BEGIN RETURN 1; END"}, "DELIMITER $$\n\nSELECT 1"},
        SplitCase{"OpenLiteralPending", "SELECT 1; INSERT INTO t VALUES ('abc;", {"SELECT 1"}, " INSERT INTO t VALUES ('abc;"},
        SplitCase{"OpenCommentPending", "SELECT 1; /* a; b", {"SELECT 1"}, " /* a; b"}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing no statement list is refused with EAssertionFailed.
TEST(SplitSQLScript, RequiresAStatementList)
{
    QString rest;
    EXPECT_THROW(SplitSQLScript("SELECT 1;", rest, nullptr), EAssertionFailed);
}

// This is the shape a dump writes. The ";;" inside 'x;;y' does not end the trigger. The comment
// inside the procedure goes but its line stays, and lowercase "delimiter" is recognised. That
// yields five statements: SET, trigger, SET, procedure and SELECT.
TEST(SplitSQLScript, MysqldumpTriggerAndRoutineSurvive)
{
    const QString script = QStringLiteral(
        "/*!50003 SET @saved_sql_mode       = @@sql_mode */ ;\n"
        "DELIMITER ;;\n"
        "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER trg BEFORE INSERT ON t "
        "FOR EACH ROW BEGIN SET NEW.a = COUNT(1); SET NEW.b = 'x;;y'; END */;;\n"
        "DELIMITER ;\n"
        "/*!50003 SET sql_mode              = @saved_sql_mode */ ;\n"
        "DELIMITER //\n"
        "CREATE PROCEDURE q()\nBEGIN\n  -- a comment; inside\n  SELECT NOW();\nEND //\n"
        "delimiter ;\n"
        "SELECT COUNT(*) FROM t;\n");
    const QStringList got = splitWhole(script);
    ASSERT_EQ(got.size(), 5) << got.join("\n|").toStdString();
    EXPECT_EQ(got[1], "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER trg BEFORE INSERT ON t "
                      "FOR EACH ROW BEGIN SET NEW.a = COUNT(1); SET NEW.b = 'x;;y'; END */");
    EXPECT_EQ(got[3], "CREATE PROCEDURE q()\nBEGIN\n  \n  SELECT NOW();\nEND");
    EXPECT_EQ(got[4], "SELECT COUNT(*) FROM t");
}

// Every piece size from 1 character to the whole script must give the same nine statements. The
// script covers quotes, escapes, comments cut across pieces, and 'DELIMITER x' inside a literal,
// which is not a command.
TEST(SplitSQLScript, PiecesOfAnySizeSplitAsTheWhole)
{
    const QString script = QStringLiteral(
        "/*M!999999\\- enable the sandbox mode */ \n-- head\n/*!40101 SET NAMES utf8mb4 */;\n"
        "INSERT INTO `t` VALUES (1,'a\\'b;c','x\ny'),(2,\"q\"\"r\",'--z');\n"
        "# note\nSELECT 1--2;\nSELECT 5 - -3 /* c;\n; */ ;\nSELECT/*x*/1;\n"
        "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\n"
        "DELETE FROM t WHERE a='DELIMITER x';\nSELECT `a``b` FROM t; SELECT 'tail'");
    const QStringList whole = splitWhole(script);
    ASSERT_EQ(whole.size(), 9) << whole.join("\n|").toStdString();
    for (qsizetype step = 1; step <= script.size(); ++step)
        ASSERT_EQ(splitInPieces(script, step), whole) << "pieces of " << step;
}

// Finish returns false when only comments and blanks were left, and true when it emitted a last
// statement. The splitter keeps working after a Finish.
TEST(SplitSQLScript, FinishRunsTheLastStatementOnly)
{
    TSQLScriptSplitter splitter;
    QStringList out;
    splitter.Feed(u"SELECT 1;\n-- Dump completed\n", out);
    EXPECT_FALSE(splitter.Finish(out));
    EXPECT_EQ(out, QStringList{"SELECT 1"});
    splitter.Feed(u"SELECT 2", out);
    EXPECT_TRUE(splitter.Finish(out));
    EXPECT_EQ(out, (QStringList{"SELECT 1", "SELECT 2"}));
}

// The script is UTF-8 with a byte-order mark. The first read finds the encoding from the mark, and
// later reads are told kEncodingUTF8. The mark never reaches the text, as `all` == script shows.
// 300 inserts plus the final SELECT give 301 statements.
TEST(SplitSQLScript, ChunkedReaderSplitsAsAWholeRead)
{
    // statements straddle the chunk limits; every chunk ends at a line end
    QString script;
    for (int i = 0; i < 300; ++i)
        script += QStringLiteral("INSERT INTO t VALUES (%1,'line\n-- kept;\nline'),\n(%2, NOW());\n").arg(i).arg(i + 1);
    script += QStringLiteral("SELECT 'ü€😀'");
    QByteArray bytes = QByteArray("\xEF\xBB\xBF") + script.toUtf8();
    for (qint64 chunk : {7, 64, 1000, 100000}) {
        QBuffer buf(&bytes);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        TSQLScriptSplitter splitter;
        QStringList out;
        QString all;
        for (QString part = LoadTextFromStream(&buf, chunk); !part.isEmpty(); part = LoadTextFromStream(&buf, chunk, kEncodingUTF8)) {
            // A chunk may end only at a line end, except at the end of the stream.
            EXPECT_TRUE(part.endsWith(u'\n') || buf.atEnd());
            all += part;
            splitter.Feed(part, out);
        }
        splitter.Finish(out);
        EXPECT_EQ(all, script);
        EXPECT_EQ(out, splitWhole(script)) << "chunk " << chunk;
        EXPECT_EQ(out.size(), 301);
    }
}

TEST(LoadStringsFromStream, ChunksEndAtLineEnds)
{
    // A 4-byte request reads on to the next line end: "ab\ncd\r\n" gives "ab" and "cd", with the
    // CRLF removed. The next call returns the rest, and one at the end returns nothing.
    QByteArray bytes("ab\ncd\r\nef\ngh");
    QBuffer buf(&bytes);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    EXPECT_EQ(LoadStringsFromStream(&buf, 4), (QStringList{"ab", "cd"}));
    EXPECT_EQ(LoadStringsFromStream(&buf, 100), (QStringList{"ef", "gh"}));
    EXPECT_TRUE(LoadStringsFromStream(&buf, 100).isEmpty());
}

TEST(LoadStringsFromStream, WideTextEndsAtWholeCharacters)
{
    // U+010A has the byte 0x0A in it; a chunk must not end there
    const QString text = QStringLiteral("a\u010Ab\ncd\n");
    // UTF-16LE with its byte-order mark. U+010A is written as bytes 0A 01, and its 0A must not be
    // taken for a line end.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    QBuffer buf(&bytes);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    // The reading stops at the real newline after "b" and not inside the two-byte character. The
    // second call names the encoding itself, because the mark was already consumed.
    EXPECT_EQ(LoadTextFromStream(&buf, 4), QStringLiteral("a\u010Ab\n"));
    EXPECT_EQ(LoadTextFromStream(&buf, 1, kEncodingUTF16LE), QStringLiteral("cd\n"));
}

TEST(RemoveSQLCommentLines, DropsCommentLinesOnly)
{
    // Lines whose first non-blank text is # or -- are dropped. Each kept line comes back ending in
    // "\r\n", whatever line end it had.
    EXPECT_EQ(RemoveSQLCommentLines("SELECT 1;\n  # x\n-- y\nSELECT 2;\r\n-- end"), "SELECT 1;\r\nSELECT 2;\r\n");
}
