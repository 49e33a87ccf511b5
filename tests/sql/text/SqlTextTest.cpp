// Prefix expansion, value forms and the small SQL text routines.
#include <gtest/gtest.h>

#include "uDBUtils.h"
#include "uSQLTokenizer.h"
#include "TextTestPrint.h"

#include <QDataStream>
#include <QDate>

#include "uAppConstants.h"
#include "uRegistryStore.h"

namespace {

// gives "$def$" the prefix of a pretend configuration for the test's lifetime
struct PrefixSetting {
    explicit PrefixSetting(std::optional<QString> value)
    {
        SetCommonTablePrefixSource([value] { return value; });
    }
    ~PrefixSetting() { SetCommonTablePrefixSource(nullptr); }
};

} // namespace

TEST(PrepareSQL, LiteralPrefix)
{
    // When a marker is replaced, the leading blanks and the trailing CRLF are trimmed away, and
    // every marker in the text gets the literal prefix "mg_".
    EXPECT_EQ(PrepareSQL("  SELECT * FROM /*PREFIX*/core_store JOIN /*PREFIX*/core_website w\r\n", nullptr, "mg_"),
              "SELECT * FROM mg_core_store JOIN mg_core_website w");
    // An empty literal prefix only drops the marker, which leaves the bare table name.
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/core_store", nullptr, ""), "SELECT * FROM core_store");
}

TEST(PrepareSQL, DefaultPrefixFromTheConfiguration)
{
    {
        // The configured value is surrounded by blanks, tabs and a newline, and the expectations
        // below show that it is trimmed to "shop_" before use.
        PrefixSetting setting(QStringLiteral(" \tshop_ \n"));
        EXPECT_EQ(PrepareSQL("SELECT 1 FROM /*PREFIX*/sales_flat_order"), "SELECT 1 FROM shop_sales_flat_order");
        // "$def$" asks for the configured prefix explicitly; the next line shows that the match is
        // case-sensitive, so "$DEF$" is inserted literally.
        EXPECT_EQ(PrepareSQL("SELECT 1 FROM /*PREFIX*/t", nullptr, "$def$"), "SELECT 1 FROM shop_t");
        EXPECT_EQ(PrepareSQL("SELECT 1 FROM /*PREFIX*/t", nullptr, "$DEF$"), "SELECT 1 FROM $DEF$t");
    }
    // The inner block ends first, so the earlier setting is reset before this one is installed;
    // with no configured value the marker just disappears.
    PrefixSetting unknown(std::nullopt);
    EXPECT_EQ(PrepareSQL("SELECT 1 FROM /*PREFIX*/t"), "SELECT 1 FROM t");
}

TEST(PrepareSQL, Remapping)
{
    const TTableRemappingMap map{{"sales_flat_order", "orders_copy"}, {"catalog_product_entity", "cpe"}};
    PrefixSetting setting(QStringLiteral("mg_"));
    // With a map passed, the expected text contains no "mg_" at all: the mapped name replaces both
    // the marker and the name, and the longer unmapped name is written bare.
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/sales_flat_order JOIN /*PREFIX*/sales_flat_order_item i", &map),
              "SELECT * FROM orders_copy JOIN sales_flat_order_item i");
    // a longer name that begins with a mapped one keeps its own name
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/catalog_product_entity e JOIN /*PREFIX*/catalog_product_entity_int v", &map),
              "SELECT * FROM cpe e JOIN catalog_product_entity_int v");
    // no marker: the text as given, blanks included
    EXPECT_EQ(PrepareSQL("  SELECT 1  ", &map), "  SELECT 1  ");
    // two spellings of one name: the first met is replaced, the other keeps its marker
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/Foo, /*PREFIX*/foo", &map), "SELECT * FROM Foo, /*PREFIX*/foo");
    // A marker with nothing after it is its own error type.
    EXPECT_THROW(PrepareSQL("SELECT * FROM /*PREFIX*/", &map), EPrepareSQLError);
    // An unterminated quote surfaces as the tokenizer's exception rather than as EPrepareSQLError.
    EXPECT_THROW(PrepareSQL("SELECT 'x FROM /*PREFIX*/t", &map), ESQLTokenizerError);
}

TEST(PrepareSQL, GlobalRemappingMapIsUsedWhenNoneIsGiven)
{
    // The global map is consulted when the map argument is nullptr, and a mapped name wins over
    // the literal prefix "x_".
    TableRemappingMap().insert("core_store", "stores2");
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/core_store", nullptr, "x_"), "SELECT * FROM stores2");
    // Clearing the global map restores plain prefixing and keeps this entry from reaching later
    // tests.
    TableRemappingMap().clear();
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/core_store", nullptr, "x_"), "SELECT * FROM x_core_store");
}

TEST(MySQLEscapeString, EscapesExactlyEightCharacters)
{
    // The backslash and the quote each gain a backslash, so two characters become four.
    EXPECT_EQ(MySQLEscapeString(QStringLiteral("\\'")), QStringLiteral("\\\\\\'"));
    EXPECT_EQ(MySQLEscapeString(QString()), QString());
    // Character 26 is passed through unchanged.
    EXPECT_EQ(MySQLEscapeString(QString(QChar(26))), QString(QChar(26)));
    // The eight escaped characters are NUL, backspace, tab, newline, carriage return, double
    // quote, single quote and backslash; %, _ and non-ASCII text are left as they are.
    const QString all = QString(QChar(0)) + QStringLiteral("\b\t\n\r\"'\\%_a\u00e9");
    EXPECT_EQ(MySQLEscapeString(all), QStringLiteral("\\0\\b\\t\\n\\r\\\"\\'\\\\%_a\u00e9"));
}

TEST(SQLValueForms, FloatsAndDates)
{
    EXPECT_EQ(FloatToSQLStr(1234.5), "1234.5");
    EXPECT_EQ(FloatToSQLStr(-0.125), "-0.125");
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the expected "0.3" shows the value is rounded
    // rather than printed with every digit; 1e20 switches to an upper-case exponent while a
    // 15-digit integer stays plain.
    EXPECT_EQ(FloatToSQLStr(0.1 + 0.2), "0.3");
    EXPECT_EQ(FloatToSQLStr(1e20), "1E20");
    EXPECT_EQ(FloatToSQLStr(123456789012345.0), "123456789012345");
    // Values below one, fractions of day 0 and negatives alike, all give the zero date.
    for (double v : {0.0, 0.5, -3.25})
        EXPECT_EQ(DateTimeToSQLStr(v), "0000-00-00 00:00:00") << v;
    // Days are counted from 1899-12-30, so 1.5 is one day later plus half a day: 1899-12-31
    // 12:00:00.
    EXPECT_EQ(DateTimeToSQLStr(1.5), "1899-12-31 12:00:00");
    const double d = QDate(1899, 12, 30).daysTo(QDate(2012, 11, 21));
    // 13:14:15 is 47655 seconds, and 47655 / 86400 is the fraction added to the day count d.
    EXPECT_EQ(DateTimeToSQLStr(d + (13 * 3600 + 14 * 60 + 15) / 86400.0), "2012-11-21 13:14:15");
    EXPECT_DOUBLE_EQ(SQLStrToDateTime("2012-11-21 13:14:15"), d + (13 * 3600 + 14 * 60 + 15) / 86400.0);
    EXPECT_EQ(SQLStrToDateTime("0000-00-00 00:00:00"), 0.0);
    // A time-only string yields just the day fraction: 12:00:00 gives 0.5.
    EXPECT_DOUBLE_EQ(SQLStrToDateTime("12:00:00"), 0.5);
    // Month 13 is invalid, so the result is 0.
    EXPECT_EQ(SQLStrToDateTime("2012-13-45"), 0.0);
    EXPECT_EQ(SQLDateStrToDateTime("2012-11-21"), d);
    EXPECT_EQ(SQLDateStrToDateTime("12:30:00"), 0.0);
    EXPECT_EQ(SQLDateStrToDateTime("CURRENT_TIMESTAMP"), 0.0);
    EXPECT_EQ(SQLDateStrToDateTime("2012/11/21"), d);
    EXPECT_DOUBLE_EQ(SQLDateStrToDateTime("2012\\11\\21 12:30:00"), d + (12 * 3600 + 30 * 60) / 86400.0);
}

TEST(SqlTextRoutines, FormatAndCommandKind)
{
    // In the log form each token sits on its own CRLF-terminated line and comments are gone, while
    // ">=" and "1.5e3" each stay a single token.
    EXPECT_EQ(FormatSQLForLog("SELECT a,b /* c */ FROM `t` -- x\nWHERE n>=1.5e3"),
              "SELECT\r\na\r\n,\r\nb\r\nFROM\r\n`t`\r\nWHERE\r\nn\r\n>=\r\n1.5e3\r\n");
    EXPECT_TRUE(IsKnownSQLCommand("  show tables"));
    EXPECT_TRUE(IsKnownSQLCommand("/* x */ DESC t"));
    EXPECT_FALSE(IsKnownSQLCommand("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(IsKnownSQLCommand(""));
}

TEST(SqlTextRoutines, TableNames)
{
    // The expected list has no backquotes; "b" after the comma and the subquery's "A" are not in
    // it.
    EXPECT_EQ(GetSQLTableNames("SELECT * FROM a, b JOIN `c` ON 1 WHERE x IN (SELECT y FROM A)"), (QStringList{"a", "c"}));
    EXPECT_EQ(GetSQLTableNames("DROP TABLE IF EXISTS x"), QStringList{"x"});
    // Both the INSERT target and the SELECT source are listed, in the order they appear.
    EXPECT_EQ(GetSQLTableNames("INSERT INTO t (a) SELECT a FROM u"), (QStringList{"t", "u"}));
    EXPECT_EQ(GetSQLTableNames("RENAME TABLE old_t TO new_t"), QStringList{"old_t"});
}

TEST(SqlTextRoutines, StripComments)
{
    // Each comment goes away, a single space stays between "SELECT" and "1", and the run of blank
    // CRLF lines collapses into one.
    EXPECT_EQ(StripSQLComments("SELECT /* a */1/* b */\r\n\r\n\r\nFROM t"), "SELECT 1\r\nFROM t");
    // A close marker before an open one matches nothing, so the text is unchanged.
    EXPECT_EQ(StripSQLComments("a */ b /* c"), "a */ b /* c");
}

TEST(SqlTextRoutines, LimitRoundTrip)
{
    const QStringList withLimit{"SELECT *", "FROM t", "LIMIT 100", ""};
    QStringList lines = withLimit;
    // The old LIMIT line is turned into a comment, the new limit is added after it followed by a
    // marker line, and the trailing empty line is dropped.
    SetSQLLimit(lines, 0, 0);
    EXPECT_EQ(lines, (QStringList{"SELECT *", "FROM t", "/*LIMIT 100*/", "LIMIT 0", "/*REST_OLD_LIMIT*/"}));
    // Restoring removes the two added lines and uncomments the original; the dropped empty line
    // does not come back.
    RestoreSQLLimit(lines);
    EXPECT_EQ(lines, (QStringList{"SELECT *", "FROM t", "LIMIT 100"}));

    lines = QStringList{"SELECT *", "FROM t"};
    SetSQLLimit(lines, 50, 0);
    EXPECT_EQ(lines.at(2), "LIMIT 50");
    RestoreSQLLimit(lines);
    EXPECT_EQ(lines, (QStringList{"SELECT *", "FROM t"}));
    // A nonzero second argument gives the two-number form.
    SetSQLLimit(lines, 10, 20);
    EXPECT_EQ(lines.at(2), "LIMIT 10, 20");
}

TEST(SqlTextRoutines, RangeConditions)
{
    // The ids are 1 and 3 followed by 10 through 40, a run of 31 consecutive numbers.
    QStringList ids{"1", "3"};
    for (int i = 10; i <= 40; ++i)
        ids << QString::number(i);
    // With a threshold of 20, the run of 31 becomes BETWEEN while the isolated values stay in IN,
    // joined by OR.
    EXPECT_EQ(BuildRangeCondition(ids.join(","), "product_id", "", 20), "(product_id IN (1,3) OR (product_id BETWEEN 10 AND 40))");
    // "NOT" negates each part, and the parts are then joined with AND.
    EXPECT_EQ(BuildRangeCondition(ids.join(","), "product_id", "NOT", 20),
              "(product_id NOT IN (1,3) AND (product_id NOT BETWEEN 10 AND 40))");
    // Five consecutive values are below the threshold, so they stay in IN in their given order.
    EXPECT_EQ(BuildRangeCondition("5,4,3,2,1", "f", "", 20), "(f IN (5,4,3,2,1))");
    EXPECT_EQ(BuildRangeCondition("", "f", "", 20), "");
    // When no token is a non-negative integer, the result is an empty string, the same as for
    // empty input.
    EXPECT_EQ(BuildRangeCondition(" x, -4 ,", "f", "", 20), "");
    // Only the integer variants are kept; the string "x" is skipped.
    EXPECT_EQ(BuildGridSelectionFilter({QVariant(3), QVariant("x"), QVariant(7)}, ","), "3,7");
    // The qualifier is trimmed first, and only a bare "shop." is removed; the backquoted and
    // three-part forms stay.
    EXPECT_EQ(RemoveDatabaseQualifier("SELECT * FROM shop.t JOIN `shop`.u, x.shop.v", " shop "),
              "SELECT * FROM t JOIN `shop`.u, x.shop.v");
}

TEST(LoadTableRemapping, ReadsTheListOfTheSettingsKey)
{
    // With the key not yet written, loading leaves the global map empty.
    LoadTableRemapping();
    EXPECT_TRUE(TableRemappingMap().isEmpty());
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // The stream holds a count followed by key/value pairs, and the key appears twice on
        // purpose.
        out << quint32(2) << QString("core_store") << QString("stores_a") << QString("core_store") << QString("stores_b");
    }
    {
        TRegistryStore reg(TRegistryHive::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(Constants()->GetSettingsListRegistryKey(), true));
        reg.WriteBinaryData("RemapingTableList_List", data);
    }
    LoadTableRemapping();
    // For the duplicate key the later value wins.
    EXPECT_EQ(TableRemappingMap(), (TTableRemappingMap{{"core_store", "stores_b"}}));
    EXPECT_EQ(PrepareSQL("SELECT * FROM /*PREFIX*/core_store", nullptr, "x_"), "SELECT * FROM stores_b");
    // Clearing keeps the loaded entry from affecting other tests.
    TableRemappingMap().clear();
}
