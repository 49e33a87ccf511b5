// Value conversion and validation: variants, numbers in any locale, e-mail and file names,
// similarity, word permutations and the store's salted password hash.
#include "QtTestPrinters.h"
#include "uExceptions.h"
#include "uUtils.h"

#include <QCryptographicHash>
#include <QSize>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The program's separators for the length of one test.
class LocaleSeparators {
public:
    // The constructor copies the whole current settings into saved_ before changing the two
    // separators. FormatSettings() hands out the program-wide settings by reference, so every
    // conversion the test calls reads these separators.
    LocaleSeparators(QChar dec, QChar thou) : saved_(FormatSettings())
    {
        FormatSettings().DecimalSeparator = dec;
        FormatSettings().ThousandSeparator = thou;
    }
    // Restoring in the destructor undoes the change even when an ASSERT ends the test early, so no
    // later test inherits this test's separators.
    ~LocaleSeparators() { FormatSettings() = saved_; }

private:
    // A full copy, so fields the test never touches come back unchanged as well.
    TFormatSettings saved_;
};

TEST(Variants, NullEmptyAndConversions)
{
    // The default is used only for an invalid or null variant. A null QString still converts to
    // "", and a type with no text form, such as QSize, also gives "" rather than the default.
    EXPECT_EQ(VarToStrSafe(QVariant(), "d"), "d");
    EXPECT_EQ(VarToStrSafe(QVariant::fromValue(nullptr), "d"), "d");
    EXPECT_EQ(VarToStrSafe(QVariant(QString()), "d"), "");
    EXPECT_EQ(VarToStrSafe(42), "42");
    EXPECT_EQ(VarToStrSafe(true), "True");
    EXPECT_EQ(VarToStrSafe(QVariant::fromValue(QSize(1, 2))), "");

    EXPECT_EQ(VarToIntDef(QVariant(), 7), 7);
    // Surrounding blanks are trimmed, but trailing letters and a fractional double both fall back
    // to the default instead of being truncated.
    EXPECT_EQ(VarToIntDef(" 12 ", 7), 12);
    EXPECT_EQ(VarToIntDef("12abc", 7), 7);
    EXPECT_EQ(VarToIntDef(3.5, 7), 7);
    EXPECT_EQ(VarToIntDef(qint64(-5), 7), -5);

    // Each row holds the value, the default and the expected result. Any non-zero number is true,
    // including 0.5 and "3". "yes" is not recognised, so it yields the default. Case does not
    // matter for "TRUE" and "False", and a type that cannot convert yields the default.
    struct { QVariant v; bool def; bool out; } bools[] = {
        {2, false, true},         {0, true, false},        {QVariant(), true, true},
        {"yes", false, false},    {"yes", true, true},     {"TRUE", false, true},
        {"False", true, false},   {"0", true, false},      {"3", false, true},
        {true, false, true},      {0.5, false, true},      {QVariant::fromValue(QSize()), true, true},
    };
    // Streaming the value's text names the failing row in the report.
    for (const auto& c : bools)
        EXPECT_EQ(VarToBoolDef(c.v, c.def), c.out) << c.v.toString().toStdString();

    // VarCoalesce returns its second argument only when the first is null.
    EXPECT_EQ(VarCoalesce(QVariant(), 5), QVariant(5));
    EXPECT_EQ(VarCoalesce(3, 5), QVariant(3));
    // Two nulls are equal, but a null never equals a value, not even 0 or "". Non-null values
    // compare across types, so "1" equals 1 and an int equals a qint64.
    EXPECT_TRUE(VarEquals(QVariant(), QVariant()));
    EXPECT_FALSE(VarEquals(QVariant(), 0));
    EXPECT_FALSE(VarEquals("", QVariant()));
    EXPECT_TRUE(VarEquals(1, qint64(1)));
    EXPECT_TRUE(VarEquals("1", 1));
    EXPECT_FALSE(VarEquals("a", "b"));
}

TEST(Numbers, FormatThousandsAndNormalising)
{
    // '.' as the decimal separator and ',' for thousands, so groups of three are joined by commas.
    LocaleSeparators seps(u'.', u',');
    EXPECT_EQ(FormatThousands(1234567), "1,234,567");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(0), "0");
    EXPECT_EQ(FormatThousands(1000), "1,000");
    // This value is past the 32-bit range, which checks that grouping works on 64-bit input.
    EXPECT_EQ(FormatThousands(17179869184ull), "17,179,869,184"); // memory sizes above 4 GB

    // `dropped` reports whether characters other than digits and separators were removed, such as
    // the '$' here. The second call turns it back to false, so it is written on every call rather
    // than only raised.
    bool dropped = false;
    EXPECT_EQ(NormalizeNumberStr("$1,234.50", dropped), "1234.50");
    EXPECT_TRUE(dropped);
    EXPECT_EQ(NormalizeNumberStr("-12.5", dropped), "-12.5");
    EXPECT_FALSE(dropped);
    // Blanks between digit groups are removed.
    EXPECT_EQ(CleanNumberStr("1 000"), "1000");
}

TEST(Numbers, NumberStrToIntReadsEitherDecimalSeparator)
{
    // ',' is the decimal separator and '.' the thousands separator for the rest of this test.
    LocaleSeparators seps(u',', u'.');
    bool dropped = false;
    // The blank and the currency code are dropped, and 1234.56 is floored to 1234.
    EXPECT_EQ(NumberStrToIntEx("1 234,56 EUR", dropped), 1234);
    EXPECT_TRUE(dropped);
    // '.' is this locale's thousands separator, so it is removed before parsing: "12.9" becomes
    // "129".
    EXPECT_EQ(NumberStrToInt("12.9"), 129); // the locale's thousands separator goes first
    EXPECT_EQ(NumberStrToInt("12,9"), 12);
    // This is a floor, not a truncation: -2.5 becomes -3, where truncation would give -2.
    EXPECT_EQ(NumberStrToInt("-2,5"), -3); // floor
    // Text with no number gives 0 rather than throwing.
    EXPECT_EQ(NumberStrToInt("abc"), 0);
    // The same integer result, returned as text.
    EXPECT_EQ(NumberStrToIntStr("7,9"), "7");
}

// Each case gives the input text, the locale separators set for the test, the separators handed to
// TryConvertToFloat, and the expected value.
struct FloatCase {
    const char* text;
    char16_t localeDec;
    char16_t localeThou;
    char16_t dec;
    char16_t thou;
    double expected;
};

class TryConvertToFloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(TryConvertToFloatTest, NeverScalesAPrice)
{
    const FloatCase& c = GetParam();
    // A zero field becomes a null QChar, which leaves that separator unset.
    LocaleSeparators seps(c.localeDec ? QChar(c.localeDec) : QChar(), c.localeThou ? QChar(c.localeThou) : QChar());
    const double v = TryConvertToFloat(QString::fromUtf8(c.text), QChar(c.dec), c.thou ? QChar(c.thou) : QChar());
    // EXPECT_DOUBLE_EQ allows a few units of rounding, so a parsed 1234.56 matches the literal.
    EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
}

// Example: with ',' as the caller's decimal separator, "12,50" must read 12.5; taking ',' as a
// thousands mark would give 1250. With '.' as the caller's thousands separator, "1.234" has a full
// three-digit group and reads 1234, while "12.50" has only two digits after it and reads 12.5. For
// "1.234,5", the caller's '.'/',' does not read, so the locale's ','/'.' is used and the result is
// 1234.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TryConvertToFloatTest,
    ::testing::Values(
        // the caller's separators come first
        FloatCase{"12,50", u'.', u',', u',', u'.', 12.5},   // the factor-100 fault
        FloatCase{"12,5", u'.', u',', u',', u'.', 12.5},
        FloatCase{"1.234,56", u'.', u',', u',', u'.', 1234.56},
        FloatCase{"1.234", u'.', u',', u',', u'.', 1234},   // whole groups are thousands
        FloatCase{"12.5", u',', u' ', u'.', u',', 12.5},
        FloatCase{"1,234.56", u',', u'.', u'.', u',', 1234.56},
        // the caller's thousands separator in a wrong place is not a thousands separator
        FloatCase{"12.50", u',', u'.', u',', u'.', 12.5},
        FloatCase{"12,5", u'.', u',', u'.', u',', 12.5},
        FloatCase{"1,25", u'.', u',', u'.', u',', 1.25},
        // the locale when the caller's separators do not read
        FloatCase{"1.234,5", u',', u'.', u'.', u',', 1234.5},
        // blanks, signs, currency and exponents
        FloatCase{"1 234,56 EUR", u',', u'.', u',', u'.', 1234.56},
        FloatCase{" -0,99 ", u'.', u',', u',', u'.', -0.99},
        FloatCase{"+3", u'.', u',', u'.', u',', 3},
        FloatCase{"1e3", u'.', u',', u'.', u',', 1000},
        FloatCase{"$1,000,000.25", u'.', u',', u'.', u',', 1000000.25},
        FloatCase{"5.", u'.', u',', u'.', u',', 5},
        FloatCase{",5", u'.', u',', u',', u'.', 0.5}));

// Each text must throw EConvertError with the input quoted in the message. ADD_FAILURE fires only
// if no exception comes. The bad texts cover an empty string, two decimal marks, a doubled sign,
// groups that are not three digits, and mixed separators.
TEST(TryConvertToFloat, RaisesWithTheTextWhenNothingReads)
{
    LocaleSeparators seps(u'.', u',');
    for (const char* bad : {"abc", "", "1.2.3", "--1", "1,2,3", "1.2,3.4"}) {
        try {
            TryConvertToFloat(bad, u'.', u',');
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Cannot convert \"%1\" to float").arg(QString(bad)));
        }
    }
}

TEST(Separators, SavedListAndMap)
{
    LocaleSeparators seps(u',', u'.');
    QStringList list{"x=1"};
    // Three entries are appended after the existing one. The list separator's value comes from the
    // program's settings, so only its key prefix is checked.
    SaveFormatSettingsToList(list);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list[1], "Current_DecimalSeparator=,");
    EXPECT_EQ(list[2], "Current_ThousandSeparator=.");
    EXPECT_TRUE(list[3].startsWith("Current_ListSeparator="));

    // Keys and values are trimmed. An entry with an empty key, an empty value or no '=' is
    // skipped, which leaves two keys. Only the first '=' splits, so "d=x=y" keeps "x=y".
    const auto map = StringListToMap({" a = 1 ", "b=", "=c", "noequals", "d=x=y", "a=2"});
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value("a"), "2"); // the later line wins
    EXPECT_EQ(map.value("d"), "x=y");
}

TEST(Validation, EmailAddresses)
{
    struct { const char* text; bool invalid; } cases[] = {
        {"a@bc.de", false}, {"a@bc.de.", false}, {"first.last@shop.example.com", false},
        {"a@b", true},      {"@bc.de", true},     {"a@.de", true},  {"a b@bc.de", true},
        {"", true},         {"   ", true},        {"abc", true},    {"a@", true},
        {"a@b@c.de", true}, {"a@bcde.", true},    {"a(b)@c.de", true}, {"a@c:d.de", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInvalidEmail(c.text), c.invalid) << c.text;
}

TEST(Validation, FileNames)
{
    // Each forbidden character becomes '_', and a run of them becomes one underscore, as with "//"
    // and the closing ">|*?".
    EXPECT_EQ(NormalizeFileName("a/b:c"), "a_b_c");
    EXPECT_EQ(NormalizeFileName("a//b"), "a_b");
    EXPECT_EQ(NormalizeFileName("it's \"x\" <y>|*?"), "it_s _x_ _y_");
    // Both slash styles are accepted as folder separators. An empty or blank name, '?' and an
    // apostrophe make the name invalid.
    EXPECT_TRUE(ValidateFileName("/tmp/export.csv"));
    EXPECT_TRUE(ValidateFileName("C:\\data\\export.csv"));
    EXPECT_FALSE(ValidateFileName("/tmp/"));
    EXPECT_FALSE(ValidateFileName("/tmp/  "));
    EXPECT_FALSE(ValidateFileName("/tmp/a?b"));
    EXPECT_FALSE(ValidateFileName("/tmp/o'neil.csv"));
}

TEST(TextAlgorithms, Similarity)
{
    // The result is a percentage from 0 to 100, and case does not matter. An empty text, or 0 as
    // the third argument, gives 0.
    EXPECT_EQ(GetStringSimilarity("product_name", "product_name", 3), 100);
    EXPECT_EQ(GetStringSimilarity("Name", "nAME", 2), 100);
    EXPECT_EQ(GetStringSimilarity("abc", "xyz", 2), 0);
    EXPECT_EQ(GetStringSimilarity("abc", "", 2), 0);
    EXPECT_EQ(GetStringSimilarity("abc", "abc", 0), 0);
    const int partial = GetStringSimilarity("price", "special_price", 3);
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, 100);
    // long texts: the counters do not wrap
    const QString longA = QString("abcdefghij").repeated(2000);
    EXPECT_EQ(GetStringSimilarity(longA, longA, 3), 100);
}

TEST(TextAlgorithms, WordPermutations)
{
    // Words are split at commas and trimmed. With true, the full permutations come first, then
    // every ordered pair. Single words are never listed when there are two or more words.
    // EXPECT_EQ compares the lists in order.
    EXPECT_EQ(GetWordPermutations("red, big, car", true),
              (QStringList{"red big car", "red car big", "big red car", "big car red", "car big red",
                           "car red big", "red big", "big red", "red car", "car red", "big car", "car big"}));
    EXPECT_EQ(GetWordPermutations("a", true), QStringList{"a"});
    // Only blanks and commas give no words, and so an empty list.
    EXPECT_EQ(GetWordPermutations(" , ", true), QStringList{});
    EXPECT_EQ(GetWordPermutations("a, b", false), (QStringList{"a b", "b a"}));
    EXPECT_EQ(GetWordPermutations("a,b,c,d", false).size(), 24);
    // For four words: 24 full orders, plus 4 three-word subsets × 6 orders, plus 6 pairs × 2
    // orders, which is 60 in total.
    EXPECT_EQ(GetWordPermutations("a,b,c,d", true).size(), 24 + 4 * 6 + 6 * 2);
}

TEST(TextAlgorithms, SaltedPasswordHashMatchesTheStore)
{
    // admin_user.password of the Magento 1 sample store for the password "admin123456"
    EXPECT_EQ(MakeSaltedPasswordHash("admin123456", "Z2"), "6d7f241a378fbd5e61d1cbe08d91d95d:Z2");
    // Without a salt one is generated; its two characters make the length 32 + 1 + 2 = 35.
    const QString h = MakeSaltedPasswordHash("secret");
    ASSERT_EQ(h.size(), 35);
    EXPECT_EQ(h[32], u':');
    const QString salt = h.mid(33);
    // Passing the salt back reproduces the hash, so a stored value can be checked against a typed
    // password.
    EXPECT_EQ(MakeSaltedPasswordHash("secret", salt), h);
    // non-ASCII passwords hash their UTF-8 bytes, as the store's PHP does
    EXPECT_EQ(MakeSaltedPasswordHash(QString::fromUtf8("pässwört"), "ab"),
              QString::fromLatin1(QCryptographicHash::hash(QByteArray("ab") + QString::fromUtf8("pässwört").toUtf8(),
                                                           QCryptographicHash::Md5).toHex()) + ":ab");
}

} // namespace
