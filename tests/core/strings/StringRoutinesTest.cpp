// Text routines: replacement, trimming, searching, splitting and the three Base64 flavours.
#include "QtTestPrinters.h"
#include "uExceptions.h"
#include "uUtils.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// One table row holds the input text, the pattern, the replacement, the expected output and
// whether ReplaceAllEx reports a hit.
struct ReplaceCase {
    const char* text;
    const char* oldText;
    const char* newText;
    const char* expected;
    bool found;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesLeftToRightWithoutOverlap)
{
    const ReplaceCase& c = GetParam();
    // found starts out opposite to the expected value, so the test proves that ReplaceAllEx sets
    // it both ways and does not just leave it alone.
    bool found = !c.found;
    const QString out = ReplaceAllEx(QString::fromUtf8(c.text), QString::fromUtf8(c.oldText),
                                     QString::fromUtf8(c.newText), found);
    EXPECT_EQ(out, QString::fromUtf8(c.expected));
    EXPECT_EQ(found, c.found);
    // The plain ReplaceAll must give the same text as the Ex form.
    EXPECT_EQ(ReplaceAll(QString::fromUtf8(c.text), QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText)), out);
}

// The rows show a single pass from left to right: "aaaa" with "aa"→"a" gives "aa", not "a". An
// empty pattern returns the text unchanged with found false, and a pattern equal to its
// replacement still counts as found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(ReplaceCase{"aaa", "aa", "b", "ba", true},           // no overlap
                      ReplaceCase{"aaaa", "aa", "a", "aa", true},          // one pass only
                      ReplaceCase{"abab", "ab", "ab", "abab", true},       // old equal to new
                      ReplaceCase{"a-b-c", "-", "", "abc", true},          // empty new deletes
                      ReplaceCase{"", "x", "y", "", false},                // empty text
                      ReplaceCase{"abc", "", "y", "abc", false},           // empty old
                      ReplaceCase{"abc", "abcd", "y", "abc", false},       // old longer than text
                      ReplaceCase{"xyz", "q", "r", "xyz", false},          // no hit
                      ReplaceCase{"ab", "ab", "", "", true},               // result empty
                      ReplaceCase{"Ab ab", "ab", "X", "Ab X", true},       // case-sensitive
                      ReplaceCase{"/*PREFIX*/t, /*PREFIX*/u", "/*PREFIX*/", "mg_", "mg_t, mg_u", true},
                      ReplaceCase{"é€é", "é", "ee", "ee€ee", true},
                      ReplaceCase{"a.b.c", ".", "<long replacement text>", "a<long replacement text>b<long replacement text>c", true}));

// ReplaceAllRepeated repeats passes until nothing is found, so "a////b" becomes "a//b" and then
// "a/b".
TEST(ReplaceAllRepeated, CollapsesRunsAndStopsOnSelfContainingReplacement)
{
    EXPECT_EQ(ReplaceAllRepeated("a////b", "//", "/"), "a/b");
    EXPECT_EQ(ReplaceAllRepeated("a_____b", "__", "_"), "a_b");
    // the replacement holds the pattern: one pass, no endless loop
    EXPECT_EQ(ReplaceAllRepeated("ab", "a", "aa"), "aab");
}

// CRLF counts as one break, but LF followed by CR counts as two, so "\n\r" gives "||".
TEST(ReplaceLineBreaks, EachBreakBecomesOneReplacement)
{
    EXPECT_EQ(ReplaceLineBreaks("a\r\nb\nc\rd", "|"), "a|b|c|d");
    EXPECT_EQ(ReplaceLineBreaks("\n\r", "|"), "||");
}

// "a,b,,c" holds three commas. EscapeLikeWildcards turns each % into _ and leaves _ as it is, so
// "50%_off%" gives "50__off_".
TEST(Counting, CountCharPosAndLikeWildcards)
{
    EXPECT_EQ(CountCharPos("a,b,,c", u','), 3);
    EXPECT_EQ(CountCharPos("", u','), 0);
    EXPECT_EQ(EscapeLikeWildcards("50%_off%"), "50__off_");
}

// TrimStr also strips control characters such as \x01. IsNilOrEmpty does not trim, while
// DefaultIfEmpty tests the trimmed text but returns the original untrimmed value.
TEST(Trimming, ControlCharactersAndCase)
{
    EXPECT_EQ(TrimStr(QString("\t\x01 abc \r\n")), "abc");
    EXPECT_EQ(LowerTrim("  ÄBC Def "), "Äbc def"); // ASCII case only
    EXPECT_EQ(UpperTrim(" abc "), "ABC");
    EXPECT_EQ(LowerTrimA(QByteArray(" ABC\t")), QByteArray("abc"));
    EXPECT_TRUE(IsEmptyStr(" \t\r\n"));
    EXPECT_FALSE(IsEmptyStr(" x "));
    EXPECT_FALSE(IsNilOrEmpty(" "));
    EXPECT_TRUE(IsNilOrEmpty(QString()));
    EXPECT_TRUE(IsNilOrEmptyA(QByteArray()));
    EXPECT_EQ(TrimChar("xxaxx", u'x'), "a");
    EXPECT_EQ(TrimChar("xxx", u'x'), "");
    EXPECT_EQ(DefaultIfEmpty("  ", "d"), "d");
    EXPECT_EQ(DefaultIfEmpty(" v ", "d"), " v ");
}

// DeleteLastChar returns false on an empty string. ClearStringBuilder also gives memory back:
// after 1000 characters the capacity drops to 64 or less.
TEST(Trimming, VariablesAndIncludes)
{
    QString s = "ab";
    EXPECT_TRUE(DeleteLastChar(s));
    EXPECT_EQ(s, "a");
    QString empty;
    EXPECT_FALSE(DeleteLastChar(empty));
    ClearStr(s);
    EXPECT_TRUE(s.isEmpty());
    QString builder(1000, u'x');
    ClearStringBuilder(builder);
    EXPECT_TRUE(builder.isEmpty());
    EXPECT_LE(builder.capacity(), 64);

    EXPECT_EQ(StripLeadingChar("/a", u'/'), "a");
    EXPECT_EQ(StripLeadingChar("a", u'/'), "a");
    EXPECT_EQ(IncludeTrailingChar("", u'/'), "");
    EXPECT_EQ(IncludeTrailingChar("a", u'/'), "a/");
    EXPECT_EQ(IncludeTrailingChar("a/", u'/'), "a/");
    EXPECT_EQ(IncludeLeadingChar("", u'/'), "");
    EXPECT_EQ(IncludeLeadingChar("a", u'/'), "/a");
    // IncludeTrailingSlash trims first, and for blank input it returns an empty string rather than
    // "/".
    EXPECT_EQ(IncludeTrailingSlash(""), "");
    EXPECT_EQ(IncludeTrailingSlash(" dir "), "dir/");
    EXPECT_EQ(IncludeTrailingSlash("dir/"), "dir/");
    EXPECT_EQ(IncludeTrailingSlash("dir/ "), "dir/");
    EXPECT_EQ(IncludeTrailingSlash("   "), ""); // never the root
    EXPECT_EQ(IncludeLeadingSlashOrEmpty(""), "");
    EXPECT_EQ(IncludeLeadingSlashOrEmpty("a"), "/a");
    EXPECT_EQ(IncludeLeadingSlashOrEmpty("/a"), "/a");
}

// In "a/b/c" the slashes sit at indexes 1 and 3, and the result is the index just after the chosen
// slash, 2 or 4. A negative n counts slashes from the end and a positive n from the start, and n =
// 0 acts like 1. The result is 0 when there are too few slashes.
TEST(Searching, LastCharPosFromBothEnds)
{
    struct { int n; qsizetype pos; } cases[] = {{-1, 4}, {-2, 2}, {-3, 0}, {1, 2}, {0, 2}, {2, 4}, {3, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LastCharPos(u'/', "a/b/c", c.n), c.pos) << "n=" << c.n;
    EXPECT_EQ(LastCharPos(u'/', "", -1), 0);
}

// RPosA returns the 1-based start of the last match whose final character lies before the 1-based
// index. In "abcabc", "bc" sits at 2–3 and 5–6: index 7 gives 5, index 6 gives 2, and index 3
// gives 0. An empty pattern gives 0.
TEST(Searching, RPosAFindsMatchesWhollyBeforeIndex)
{
    struct { const char* sub; const char* text; qsizetype index; qsizetype pos; } cases[] = {
        {"bc", "abcabc", 7, 5}, {"bc", "abcabc", 6, 2}, {"bc", "abcabc", 3, 0}, {"bc", "abcabc", 4, 2},
        {"bc", "abcabc", 1, 0}, {"", "abc", 3, 0},      {"bc", "abcabc", 100, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(RPosA(QString(c.sub), QString(c.text), c.index), c.pos) << c.sub << " " << c.index;
        EXPECT_EQ(RPosA(QByteArray(c.sub), QByteArray(c.text), c.index), c.pos);
    }
}

// An empty start marker means the beginning and an empty end marker means the end. A missing
// marker gives an empty result, and the end marker is searched only after the start marker, so
// equal markers work.
TEST(Searching, TextBetweenMarkers)
{
    struct { const char* text; const char* s; const char* e; const char* out; } cases[] = {
        {"a[b]c", "[", "]", "b"},
        {"a[b]c", "[", "", "b]c"},
        {"a[b]c", "", "]", "a[b"},
        {"a[b]c", "", "", "a[b]c"},
        {"abcdef", "<", ">", ""},          // start marker absent: nothing, not the text's tail
        {"a[b", "[", "]", ""},             // end marker absent
        {"say \"hi\" now", "\"", "\"", "hi"}, // equal markers
        {"[]", "[", "]", ""},
        {"<<x>>", "<<", ">>", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.s, c.e), c.out) << c.text << " " << c.s << " " << c.e;
    // StartsWithStr is case-sensitive. ExtractFileNameNoExt accepts both kinds of separator and
    // removes only the last extension.
    EXPECT_TRUE(StartsWithStr("abc", "ab"));
    EXPECT_FALSE(StartsWithStr("ab", "abc"));
    EXPECT_FALSE(StartsWithStr("abc", "AB"));
    EXPECT_EQ(ExtractFileNameNoExt("/tmp/dir.x/file.tar.gz"), "file.tar");
    EXPECT_EQ(ExtractFileNameNoExt("C:\\x\\name"), "name");
}

// With both flags true, the old content is replaced, the items are trimmed and the empty item
// after the last comma is kept. With both false, "c" is appended, giving 4 items.
TEST(Lists, SplitJoinTrimAndMRU)
{
    QStringList list{"old"};
    SplitToStrings(" a , b ,", u',', list, true, true);
    EXPECT_EQ(list, (QStringList{"a", "b", ""}));
    SplitToStrings("c", u',', list, false, false);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(JoinLines(QStringList{"a", "b"}, ", "), "a, b");
    EXPECT_EQ(JoinLines(QStringList{}, ", "), "");
    EXPECT_EQ(JoinLinesFormat(QStringList{"a", "b"}, "`%s`", ","), "`a`,`b`");

    // TrimListItems trims every item and drops the blank ones. TrimTrailingEmptyItems removes only
    // blank items at the end and keeps the inner "".
    QStringList t{" a ", "  ", "b", "\t"};
    TrimListItems(t);
    EXPECT_EQ(t, (QStringList{"a", "b"}));
    QStringList tail{"a", "", "b", " ", "\t"};
    TrimTrailingEmptyItems(tail);
    EXPECT_EQ(tail, (QStringList{"a", "", "b"}));

    // AddToMRUList drops blank items and matches ignoring case and surrounding spaces, leaving the
    // trimmed value at the end. When the list is longer than the limit, the oldest items at the
    // front go: with a limit of 2, "one" is dropped.
    QStringList mru{"one", " ", "two"};
    EXPECT_TRUE(AddToMRUList(mru, " TWO ", 5)); // present, letter case ignored
    EXPECT_EQ(mru, (QStringList{"one", "two"}));
    EXPECT_TRUE(AddToMRUList(mru, "three", 2));
    EXPECT_EQ(mru, (QStringList{"two", "three"}));
}

TEST(Captions, CapitalizeEncodeRandom)
{
    // The caption is split on the separator and each word is capitalized, with "ip" and "id"
    // written fully upper-case; "SKU" becomes "Sku".
    EXPECT_EQ(CapitalizeFieldCaption("order_ip_address", "_"), "Order IP Address");
    EXPECT_EQ(CapitalizeFieldCaption("customer_id", "_"), "Customer ID");
    EXPECT_EQ(CapitalizeFieldCaption("SKU", "_"), "Sku");
    EXPECT_EQ(EncodeCharCodes("Aé"), "\\u65a\\u233a");
    EXPECT_EQ(RandomUpperString(0), "");
    const QString r = RandomUpperString(200);
    ASSERT_EQ(r.size(), 200);
    for (QChar c : r)
        ASSERT_TRUE(c >= u'A' && c <= u'Z');
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Base64, Utf16FlavourEncodesLittleEndianCodeUnits)
{
    // Base64Encode encodes the UTF-16LE bytes: "A" is 41 00, giving "QQA=", and "€" (U+20AC) is AC
    // 20, giving "rCA=". The length check rounds 2n bytes up to groups of three, four characters
    // each: "ABC" is 6 bytes and gives 8 characters.
    struct { QString text; const char* b64; } cases[] = {
        {"A", "QQA="}, {"", ""}, {"AB", "QQBCAA=="}, {"ABC", "QQBCAEMA"}, {QString::fromUtf8("€"), "rCA="}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.text), c.b64);
        EXPECT_EQ(Base64Decode(c.b64), c.text);
        EXPECT_EQ(Base64Encode(c.text).size(), (2 * c.text.size() + 2) / 3 * 4);
    }
    // every code unit survives, lone surrogates included
    QString all;
    // A step of 7 samples code units across the whole 16-bit range, surrogates included.
    for (int u = 0; u < 0x10000; u += 7)
        all += QChar(char16_t(u));
    EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
    // an odd last byte is dropped
    EXPECT_EQ(Base64Decode("QQBC"), "A");
}

TEST(Base64, EightBitFlavour)
{
    // The 8-bit encoder takes a QString as Windows-1252 bytes or takes raw bytes, and it matches
    // Qt's toBase64 for all 256 byte values.
    EXPECT_EQ(Base64EncodeA(QString("A")), QByteArray("QQ=="));
    EXPECT_EQ(Base64EncodeA(QByteArray("Man")), QByteArray("TWFu"));
    EXPECT_EQ(Base64EncodeA(QString::fromUtf8("é")), QByteArray("6Q==")); // Windows-1252 byte E9
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    EXPECT_EQ(Base64EncodeA(bytes), bytes.toBase64());
    EXPECT_EQ(Base64DecodeA(bytes.toBase64()), bytes);
    EXPECT_EQ(Base64DecodeA(QString::fromLatin1(bytes.toBase64())), bytes);
    EXPECT_EQ(Base64DecodeA(QByteArray()), QByteArray());
    // characters outside the alphabet count as 0
    EXPECT_EQ(Base64DecodeA(QByteArray("T!Fu")), Base64DecodeA(QByteArray("TAFu")));
    // "=" ends a group wherever it stands
    EXPECT_EQ(Base64DecodeA(QByteArray("QQ==QUI=")), QByteArray("AAB"));

    // Base64ToStream writes the decoded bytes at the current position, here after "xy".
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("xy");
    Base64ToStream("TWFu", stream);
    EXPECT_EQ(stream.data(), QByteArray("xyMan"));
}

// A length that is not a multiple of four, such as 3, 1 or 5 characters, raises EConvertError with
// a fixed message text. An empty input decodes to empty.
TEST(Base64, BadLengthRaisesConversionErrorWithItsText)
{
    const QString message = QString::fromUtf8("Формат строки не соответствует способу кодирования Base64.");
    for (const char* bad : {"QQA", "Q", "QQA=Q"}) {
        try {
            Base64Decode(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), message);
            EXPECT_STREQ(e.ClassName(), "EConvertError");
        }
        EXPECT_THROW(Base64DecodeA(QByteArray(bad)), EConvertError);
    }
    EXPECT_EQ(Base64Decode(""), "");
}

TEST(Base64, LineWrappedFlavour)
{
    const QString sixty(60, u'a');
    // 60 characters are 60 bytes here, so the flat form is 80 characters. The wrapped form puts a
    // CRLF after the first 76 characters, 82 in all.
    const QString flat = Base64EncodeStr(sixty, false);
    EXPECT_EQ(flat.size(), 80);
    EXPECT_FALSE(flat.contains(u'\r'));
    const QString wrapped = Base64EncodeStr(sixty, true);
    EXPECT_EQ(wrapped.size(), 82);
    EXPECT_EQ(wrapped.indexOf("\r\n"), 76);
    EXPECT_EQ(ReplaceAll(wrapped, "\r\n", ""), flat);
    EXPECT_EQ(Base64DecodeStr(wrapped), sixty);

    // exactly one full line gets no trailing break; longer texts break after every line
    EXPECT_FALSE(Base64EncodeStr(QString(57, u'b'), true).contains(u'\n'));
    const QString longText = QString::fromUtf8("Größe ").repeated(100);
    const QString w = Base64EncodeStr(longText, true);
    // Every line except the last holds exactly 76 characters.
    for (const QString& line : w.split("\r\n").mid(0, w.count("\r\n")))
        EXPECT_EQ(line.size(), 76);
    EXPECT_EQ(Base64DecodeStr(w), longText);
    // lenient: a short last group decodes as far as it goes
    EXPECT_EQ(Base64DecodeStr("TWFu\r\nTW"), "ManM");
}

} // namespace
