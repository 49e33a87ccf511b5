// The bridge protocol's text routines, without any server: the get_sql reply, the normalisation
// of posted blocks, the statement framing, the capture rule and the PHP literals the connection
// wizard writes into the bridge script.
#include <gtest/gtest.h>

#include "uChangeBatch.h"
#include "uDBUtils.h"
#include "uPHPBridge.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// One expected parse per reply: the header fields are compared only when ok is true, otherwise
// only fileOrError is compared against the parser's Error text.
struct TReplyCase {
    const char* name;
    QByteArray reply;
    bool ok;
    bool fragmented;
    bool gzip;
    int fragments;
    qint64 size;
    const char* charset;
    const char* fileOrError;   // the dump name when ok, else the error text
};

// Google Test picks this overload up by argument-dependent lookup, so a failing case prints its
// name instead of the raw bytes of the struct.
void PrintTo(const TReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyParsing : public ::testing::TestWithParam<TReplyCase> {};

TEST_P(ReplyParsing, ReadsStatusHeaderAndName)
{
    const TReplyCase& c = GetParam();
    const TBridgeSqlReply r = ParseBridgeSqlReply(c.reply);
    // The parser's own error text is streamed on, so a wrong Ok shows why the reply was refused.
    EXPECT_EQ(r.Ok, c.ok) << r.Error.toStdString();
    // Fragmented, Gzip, Fragments, Size, Charset and FileName are only meaningful on success, so a
    // failed reply is judged by its error text alone.
    if (c.ok) {
        EXPECT_EQ(r.Fragmented, c.fragmented);
        EXPECT_EQ(r.Gzip, c.gzip);
        EXPECT_EQ(r.Fragments, c.fragments);
        EXPECT_EQ(r.Size, c.size);
        EXPECT_EQ(r.Charset.toStdString(), c.charset);
        EXPECT_EQ(r.FileName.toStdString(), c.fileOrError);
    } else {
        EXPECT_EQ(r.Error.toStdString(), c.fileOrError);
    }
}

// The cases trace the parser's rules. Lines before the status line are skipped. In
// "1|3|3000000|UTF8" the fields are the gzip flag, the fragment count, the size and the charset.
// The charset is trimmed and lowercased. A gzip flag that is not a number still reads as gzip. A
// size of 8589934592 needs 64 bits. A one-field header is an undivided dump with no name. Status 1
// makes the rest the error, cut at the first <br>. A header with no line feed, or an empty reply,
// fails.
INSTANTIATE_TEST_SUITE_P(
    Bridge, ReplyParsing,
    ::testing::Values(
        TReplyCase{"ThreeGzipFragments", "0\n1|3|3000000|UTF8\nbl_dump_A.sql.gz\n", true, true, true, 3, 3000000, "utf8",
                   "bl_dump_A.sql.gz"},
        TReplyCase{"NoticesBeforeStatus", "Notice: x in y\nWarning: z\n0\n0|2|10| latin1 \nname.sql\n", true, true, false, 2,
                   10, "latin1", "name.sql"},
        TReplyCase{"GzipFlagNotANumber", "0\nyes|1|5|utf8\nn.sql\n", true, true, true, 1, 5, "utf8", "n.sql"},
        TReplyCase{"SizeBeyond32Bits", "0\n1|9000|8589934592|utf8\nbig\n", true, true, true, 9000, 8589934592LL, "utf8", "big"},
        TReplyCase{"OutputMarkerRemoved", "{2C6ADA679885438688E6C9329B347146}0\n0|1|7|utf8\nm.sql\n", true, true, false, 1, 7,
                   "utf8", "m.sql"},
        TReplyCase{"UndividedDump", "0\n1\n\x1f\x8b\x08rest", true, false, true, 0, 0, "", ""},
        TReplyCase{"ErrorStatus", "1\nAccess denied", false, false, false, 0, 0, "", "Access denied"},
        TReplyCase{"ErrorWithLineBreaks", "1\nfirst<br>second", false, false, false, 0, 0, "", "first"},
        TReplyCase{"HeaderWithoutLineFeed", "0\n1|3|5|utf8", false, false, false, 0, 0, "", "1|3|5|utf8"},
        TReplyCase{"Empty", "", false, false, false, 0, 0, "", "Empty resultset"}),
    [](const ::testing::TestParamInfo<TReplyCase>& i) { return std::string(i.param.name); });

// In "Notice\n0\n0\n…", the notice is skipped, the first 0 is the status and the second is a
// one-field header. DataOffset therefore lands just past that header's line feed, where the dump
// text begins.
TEST(ReplyParsing, UndividedDumpStartsAfterTheHeaderLine)
{
    const QByteArray reply = "Notice\n0\n0\nSET A = 1;\n";
    const TBridgeSqlReply r = ParseBridgeSqlReply(reply);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(reply.mid(r.DataOffset), QByteArray("SET A = 1;\n"));
}

struct TNormalizeCase {
    const char* name;
    const char* text;
    bool allRules;
    const char* expected;
};

void PrintTo(const TNormalizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockNormalisation : public ::testing::TestWithParam<TNormalizeCase> {};

TEST_P(BlockNormalisation, LeavesOneDelimiterBetweenStatements)
{
    const TNormalizeCase& c = GetParam();
    // The block is compared as a whole string, so any leftover or missing line break in the result
    // fails the case.
    EXPECT_EQ(NormalizeBridgeBlock(QString::fromUtf8(c.text), c.allRules).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BlockNormalisation,
    ::testing::Values(
        TNormalizeCase{"DoubleDelimiter", "A;/*DELIMITER*/;/*DELIMITER*/B", true, "A/*DELIMITER*/B"},
        TNormalizeCase{"DelimiterOnNextLine", "A;/*DELIMITER*/\n;/*DELIMITER*/\nB;/*DELIMITER*/", true,
                       "A/*DELIMITER*/\nB/*DELIMITER*/"},
        TNormalizeCase{"DelimiterOnNextLineCrLf", "A/*DELIMITER*/\r\n;/*DELIMITER*/B", true, "A/*DELIMITER*/B"},
        TNormalizeCase{"RepeatedUntilGone", "A/*DELIMITER*/;/*DELIMITER*/;/*DELIMITER*/;/*DELIMITER*/B", true,
                       "A/*DELIMITER*/B"},
        TNormalizeCase{"SemicolonKeptWithoutAllRules", "A;/*DELIMITER*/\n;/*DELIMITER*/\nB;/*DELIMITER*/", false,
                       "A;/*DELIMITER*/\nB;/*DELIMITER*/"},
        TNormalizeCase{"NoDelimiter", "SELECT ';'", true, "SELECT ';'"}),
    [](const ::testing::TestParamInfo<TNormalizeCase>& i) { return std::string(i.param.name); });

struct TSplitCase {
    const char* name;
    const char* script;
    QStringList statements;
};

void PrintTo(const TSplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScriptSplitting : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(ScriptSplitting, CutsOnlyAtDelimitersOutsideTexts)
{
    const TSplitCase& c = GetParam();
    QStringList got;
    for (const TDelimitedStatement& s : SplitDelimitedScript(QString::fromUtf8(c.script)))
        got << s.Text;
    // Both lists are joined with " | ", so a failure prints every statement of the split in one
    // line.
    EXPECT_EQ(got.join(QLatin1String(" | ")).toStdString(), c.statements.join(QLatin1String(" | ")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, ScriptSplitting,
    ::testing::Values(
        TSplitCase{"Plain", "UPDATE a SET x=1;/*DELIMITER*/\nDELETE FROM b;/*DELIMITER*/\n",
                   {"UPDATE a SET x=1", "DELETE FROM b"}},
        TSplitCase{"DelimiterInText", "UPDATE t SET v='a /*DELIMITER*/ b;/*DELIMITER*/';/*DELIMITER*/\nDELETE FROM b;/*DELIMITER*/\n",
                   {"UPDATE t SET v='a /*DELIMITER*/ b;/*DELIMITER*/'", "DELETE FROM b"}},
        TSplitCase{"DelimiterAtLineEndInText", "UPDATE t SET v='one;/*DELIMITER*/\ntwo';/*DELIMITER*/\n",
                   {"UPDATE t SET v='one;/*DELIMITER*/\ntwo'"}},
        TSplitCase{"EscapedQuoteBeforeDelimiter", "UPDATE t SET v='it\\'s /*DELIMITER*/';/*DELIMITER*/\n",
                   {"UPDATE t SET v='it\\'s /*DELIMITER*/'"}},
        TSplitCase{"DoubledQuoteAndDoubleQuotes", "INSERT INTO t VALUES ('a''/*DELIMITER*/', \"/*DELIMITER*/\");/*DELIMITER*/",
                   {"INSERT INTO t VALUES ('a''/*DELIMITER*/', \"/*DELIMITER*/\")"}},
        TSplitCase{"DelimiterInQuotedName", "UPDATE `x/*DELIMITER*/y` SET a=1;/*DELIMITER*/", {"UPDATE `x/*DELIMITER*/y` SET a=1"}},
        TSplitCase{"LineCommentEndsStatement", "UPDATE a SET x=1 -- note;/*DELIMITER*/\nDELETE FROM b;/*DELIMITER*/",
                   {"UPDATE a SET x=1 -- note", "DELETE FROM b"}},
        TSplitCase{"EmptyStatementsDropped", "A;/*DELIMITER*/\n;/*DELIMITER*/\n/*DELIMITER*/B;/*DELIMITER*/", {"A", "B"}},
        TSplitCase{"LastWithoutDelimiter", "A;/*DELIMITER*/\nB", {"A", "B"}},
        TSplitCase{"OpenLiteralCutAtEveryDelimiter", "A;/*DELIMITER*/\nB 'x/*DELIMITER*/C", {"A", "B 'x", "C"}}),
    [](const ::testing::TestParamInfo<TSplitCase>& i) { return std::string(i.param.name); });

// The three statements come from the delimiter inside the quoted value not counting as a cut.
// Start skips the two leading spaces, and End is the offset just past that statement's own
// delimiter, before the line break.
TEST(ScriptSplitting, StatementStartsLeadBackToTheirText)
{
    const QString script = QStringLiteral("A;/*DELIMITER*/\n  UPDATE t SET v='/*DELIMITER*/';/*DELIMITER*/\nC;/*DELIMITER*/\n");
    const auto statements = SplitDelimitedScript(script);
    ASSERT_EQ(statements.size(), 3);
    // what follows a statement's start is that statement and all after it, as in the script
    EXPECT_TRUE(script.mid(statements[1].Start).startsWith(QLatin1String("UPDATE t SET v='/*DELIMITER*/';/*DELIMITER*/\nC")));
    EXPECT_EQ(statements[1].End, script.indexOf(QLatin1String("\nC")));
}

TEST(ScriptSplitting, WholeStatementAtTheEnd)
{
    EXPECT_TRUE(EndsWithWholeStatement(QStringLiteral("A;/*DELIMITER*/\n")));
    EXPECT_FALSE(EndsWithWholeStatement(QStringLiteral("UPDATE t SET v='x;/*DELIMITER*/\n")));
    EXPECT_FALSE(EndsWithWholeStatement(QStringLiteral("UPDATE t SET v='x")));
    EXPECT_TRUE(EndsWithWholeStatement(QStringLiteral("UPDATE t SET v='x;/*DELIMITER*/\ny';/*DELIMITER*/\n")));
    EXPECT_FALSE(EndsWithWholeStatement(QString()));
}

TEST(BlockFraming, MarkerAndLengthsFrameEachStatement)
{
    const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QByteArray text = QStringLiteral("UPDATE t SET v='é /*DELIMITER*/'").toUtf8();
    const QByteArray block = FrameBridgeBlock(token, 42, {text, "DELETE FROM b"});
    EXPECT_EQ(block, "/*BRIDGEBLOCK:" + token.toUtf8() + ":42*/;/*DELIMITER*/\n/*LEN:" + QByteArray::number(text.size()) +
                         "*/" + text + "/*DELIMITER*/\n/*LEN:13*/DELETE FROM b/*DELIMITER*/\n");
    QString got;
    qint64 first = -1;
    // The marker followed by ';' parses back to the token and the first index 42.
    EXPECT_TRUE(ParseBridgeBlockMarker(BridgeBlockMarker(token, 42) + QLatin1Char(';'), &got, &first));
    EXPECT_EQ(got, token);
    EXPECT_EQ(first, 42);
    // A marker without the ":first" part parses with first set to 0.
    EXPECT_TRUE(ParseBridgeBlockMarker(QStringLiteral("/*BRIDGEBLOCK:%1*/").arg(token), &got, &first));
    EXPECT_EQ(first, 0);
    EXPECT_FALSE(ParseBridgeBlockMarker(QStringLiteral("/*BRIDGEBLOCK:short:1*/"), nullptr, nullptr));
    EXPECT_FALSE(ParseBridgeBlockMarker(QStringLiteral("/*BRIDGEBLOCK:%1*/ DROP TABLE x").arg(token), nullptr, nullptr));
}

// database is the store's schema name, whose qualifier is removed from captured statements.
struct TCaptureCase {
    const char* name;
    const char* sql;
    const char* database;
    const char* batchText;   // the lines joined by line breaks; empty when not captured
};

void PrintTo(const TCaptureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureRule : public ::testing::TestWithParam<TCaptureCase> {};

TEST_P(CaptureRule, CapturesWritesInTheirBatchForm)
{
    const TCaptureCase& c = GetParam();
    // CaptureLines returns the batch lines of one statement; joining them gives "" when nothing
    // was captured.
    EXPECT_EQ(TChangeBatch::CaptureLines(QString::fromUtf8(c.sql), QString::fromUtf8(c.database)).join(QLatin1Char('\n')).toStdString(),
              c.batchText);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, CaptureRule,
    ::testing::Values(
        TCaptureCase{"Update", "UPDATE t SET a = 1", "", "UPDATE t SET a = 1;/*DELIMITER*/"},
        TCaptureCase{"InsertWithSemicolon", "insert into t values (1);", "", "insert into t values (1);/*DELIMITER*/"},
        TCaptureCase{"ReplaceAndCall", "REPLACE INTO t VALUES (2)", "", "REPLACE INTO t VALUES (2);/*DELIMITER*/"},
        TCaptureCase{"Call", "CALL bl_reindex(5)", "", "CALL bl_reindex(5);/*DELIMITER*/"},
        TCaptureCase{"SetVariable", "SET @x = 1", "", "SET @x = 1;/*DELIMITER*/"},
        TCaptureCase{"CreateTableGetsIfNotExists", "CREATE TABLE t (a int)\n\n", "", "CREATE TABLE IF NOT EXISTS t (a int);/*DELIMITER*/"},
        TCaptureCase{"DropTableGetsIfExists", "DROP TABLE t", "", "DROP TABLE IF EXISTS t;/*DELIMITER*/"},
        TCaptureCase{"MultiLineTrailingBlanks", "UPDATE t\nSET a = 'x'\n  \n", "", "UPDATE t\nSET a = 'x';/*DELIMITER*/"},
        TCaptureCase{"StoreDatabaseQualifierRemoved", "UPDATE shop.t SET a = 1", "shop", "UPDATE t SET a = 1;/*DELIMITER*/"},
        TCaptureCase{"BridgeLog", "/*BRIDGELOG: step*/", "", "/*BRIDGELOG: step*/;/*DELIMITER*/"},
        TCaptureCase{"LongTextLiteral",
                     "UPDATE catalog_product_entity_text SET value = 'A long description that runs well past the first hundred characters of the statement' WHERE value_id = 1",
                     "",
                     "UPDATE catalog_product_entity_text SET value = 'A long description that runs well past the first hundred characters of the statement' WHERE value_id = 1;/*DELIMITER*/"},
        TCaptureCase{"CommentBeforeKind", "/* note */ DELETE FROM t", "", "/* note */ DELETE FROM t;/*DELIMITER*/"},
        TCaptureCase{"Select", "SELECT * FROM t", "", ""},
        TCaptureCase{"Show", "SHOW TABLES", "", ""},
        TCaptureCase{"Truncate", "TRUNCATE TABLE t", "", ""},
        TCaptureCase{"Transaction", "START TRANSACTION", "", ""}),
    [](const ::testing::TestParamInfo<TCaptureCase>& i) { return std::string(i.param.name); });

class PhpLiteral : public ::testing::TestWithParam<const char*> {};

// PHP itself reads each literal back: no login or password can end the string or run code
TEST_P(PhpLiteral, PhpReadsBackTheValue)
{
    // Without a php binary on the PATH the case is skipped rather than failed.
    const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
    if (php.isEmpty())
        GTEST_SKIP() << "php is not installed";
    const QString value = QString::fromUtf8(GetParam());
    QProcess p;
    // The literal is spliced straight into PHP source run by php -r. A value that escaped its
    // quotes would change the echoed text or raise a parse error, which shows on stderr.
    p.start(php, {QStringLiteral("-r"), QStringLiteral("$password = %1; echo $password;").arg(PhpQuotedLiteral(value))});
    // The wait is capped at 20000 ms so a stuck interpreter fails the case instead of hanging the
    // run.
    ASSERT_TRUE(p.waitForFinished(20000));
    QString expected = value;
    // Control characters 0x00-0x1f and 0x7f do not survive the literal, so "line\nbreak\r\ttab" is
    // expected back as "linebreaktab".
    expected.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(), expected.toStdString())
        << QString::fromUtf8(p.readAllStandardError()).toStdString();
}

// The values cover quotes, backslashes (including a trailing one), PHP variable interpolation
// forms, a closing ?> tag, control characters and non-ASCII text.
INSTANTIATE_TEST_SUITE_P(Bridge, PhpLiteral,
                         ::testing::Values("plain", "it's", "back\\slash", "ends with \\", "\\'", "'; system('id'); '",
                                           "$x {$y} ${z}", "\"double\"", "?> <?php echo 1;", "line\nbreak\r\ttab",
                                           "пароль ü €", ""));

} // namespace
