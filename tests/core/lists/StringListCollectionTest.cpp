// Named string lists and their stream format, and the length-prefixed stream helpers.
#include <gtest/gtest.h>

#include <QBuffer>

#include "uStringListCollection.h"
#include "uUtilsStreams.h"

namespace {

// Builds the four little-endian bytes of a 32-bit integer, the layout the streams use for counts
// and lengths; le32(6), for example, is 06 00 00 00.
QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(v) >> (8 * i)) & 0xFF);
    return b;
}

// Saves the collection into an in-memory buffer and returns the bytes; ansi selects the 8-bit
// flavour or the UTF-16 one.
QByteArray saved(const TStringListCollection& c, bool ansi)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    c.SaveToStream(buffer, ansi);
    return buffer.data();
}

// Feeds the given bytes back through a read-only buffer in the flavour selected by ansi.
void load(TStringListCollection& c, const QByteArray& bytes, bool ansi)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    c.LoadFromStream(buffer, ansi);
}

} // namespace

// Names are keyed after trimming and lower-casing, so " fields " and "FIELDS" reach one list.
// GetList creates a missing list unless RaiseOnMissing is set; then it throws and adds nothing.
// DeleteList returns how many lists it removed, 0 for an unknown name.
TEST(StringListCollection, NamesAreTrimmedAndLowerCased)
{
    TStringListCollection c;
    c.GetList("Fields") << "sku";
    EXPECT_EQ(&c.GetList(" fields "), &c.GetList("FIELDS"));
    EXPECT_EQ(c.GetList("fields"), QStringList({"sku"}));
    EXPECT_EQ(c.DeleteList("never used"), 0);
    EXPECT_EQ(c.DeleteList("Fields"), 1);
    EXPECT_EQ(c.Count(), 0);
    c.RaiseOnMissing = true;
    EXPECT_THROW(c.GetList("missing"), EStringListNotFound);
    EXPECT_EQ(c.Count(), 0);
}

// The layout is the list count, then for each list a length-prefixed name and a length-prefixed
// text in which every line ends with CRLF. Names are saved lower-cased and in sorted order: "a"
// comes before "b" although "b" was made first. The empty list stores a zero length.
TEST(StringListCollection, EightBitStreamIsExactlyTheStoredLayout)
{
    TStringListCollection c;
    c.GetList("b");
    c.GetList("A") << "x" << "y";
    const QByteArray expected = le32(2) + le32(1) + "a" + le32(6) + "x\r\ny\r\n" + le32(1) + "b" + le32(0);
    EXPECT_EQ(saved(c, true), expected);
    // UTF-16 flavour: lengths count characters
    const QByteArray utf16 = saved(c, false);
    // The offsets are 4 bytes of count, 4 bytes of name length and 2 bytes for "a" in UTF-16, so
    // the text length begins at byte 10.
    EXPECT_EQ(utf16.left(8), le32(2) + le32(1));
    EXPECT_EQ(utf16.mid(8, 2), QByteArray("a\0", 2));
    EXPECT_EQ(utf16.mid(10, 4), le32(6));
}

// Empty lines in the middle and at the end of a list survive, and so do empty lists; both flavours
// must give back the same names and contents.
TEST(StringListCollection, StreamsReadBackEqualInBothFlavours)
{
    TStringListCollection c;
    c.GetList("Mapping") << QString::fromUtf8("name=Käse") << "" << "price=€5";
    c.GetList("empty");
    c.GetList("blank lines") << "" << "";
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi);
        TStringListCollection back;
        back.GetList("stale") << "old";   // loading first removes what was there
        load(back, saved(c, ansi), ansi);
        EXPECT_EQ(back.Names(), c.Names());
        for (const QString& name : c.Names())
            EXPECT_EQ(back.GetList(name), c.GetList(name)) << name.toStdString();
        EXPECT_FALSE(back.HasList("stale"));
    }
    // The UTF-16 flavour must carry a name outside any 8-bit code page and a character stored as a
    // surrogate pair.
    TStringListCollection wide;
    wide.GetList("东京") << QString::fromUtf8("😀 line");
    TStringListCollection back;
    load(back, saved(wide, false), false);
    EXPECT_EQ(back.GetList("东京"), QStringList({QString::fromUtf8("😀 line")}));
}

// Cutting the 8-bit stream at every length short of the whole must raise EReadError and never
// leave a partial result.
TEST(StringListCollection, DamagedStreamsRaiseReadError)
{
    TStringListCollection c;
    c.GetList("a") << "x";
    const QByteArray good = saved(c, true);
    for (qsizetype cut = 1; cut < good.size(); ++cut) {
        TStringListCollection back;
        EXPECT_THROW(load(back, good.left(cut), true), EReadError) << cut;
    }
    TStringListCollection back;
    // A negative text length, a length far beyond the data, and a huge list count with no data
    // behind it all raise EReadError.
    EXPECT_THROW(load(back, le32(1) + le32(-3), true), EReadError);
    EXPECT_THROW(load(back, le32(1) + le32(0x7FFFFFF0), false), EReadError);
    EXPECT_THROW(load(back, le32(0x7FFFFFFF), true), EReadError);
}

// Ansi strings are written as Windows-1252 bytes after a byte count. Unicode strings are written
// as UTF-16LE code units after a character count, so "东京" is 2 followed by four bytes. An empty
// string is only a zero length.
TEST(StreamHelpers, LengthPrefixedStringsAndBlocks)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    WriteAnsiStringToStream(buffer, QString::fromUtf8("Käse"));
    WriteUnicodeStringToStream(buffer, QString::fromUtf8("东京"));
    WriteAnsiStringToStream(buffer, QString());
    EXPECT_EQ(buffer.data(), le32(4) + "K\xE4se" + le32(2) + QByteArray("\x1C\x4E\xAC\x4E") + le32(0));
    buffer.seek(0);
    EXPECT_EQ(ReadAnsiStringFromStream(buffer), QString::fromUtf8("Käse"));
    EXPECT_EQ(ReadUnicodeStringFromStream(buffer), QString::fromUtf8("东京"));
    EXPECT_EQ(ReadAnsiStringFromStream(buffer), QString());

    // Each block read replaces the target. A length of -1 gives an empty block and returns 0, just
    // like a zero length. Reading with no length left throws.
    QBuffer blocks;
    blocks.setData(le32(3) + "abc" + le32(-1) + le32(0));
    blocks.open(QIODevice::ReadOnly);
    QByteArray target("old");
    EXPECT_EQ(ReadLengthPrefixedBlock(blocks, target), 3);
    EXPECT_EQ(target, QByteArray("abc"));
    EXPECT_EQ(ReadLengthPrefixedBlock(blocks, target), 0);
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(ReadLengthPrefixedBlock(blocks, target), 0);
    EXPECT_THROW(ReadLengthPrefixedBlock(blocks, target), EReadError);
}

// The stream reads over borrowed bytes. write returns 0 and leaves the data as it was, and reads
// stop at the size of 5 even after a seek.
TEST(StreamHelpers, TemplateMemoryStreamReadsAndRefusesWrites)
{
    const char data[] = "hello";
    TemplateMemoryStream stream(data, 5);
    EXPECT_EQ(stream.size(), 5);
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(stream.read(3), QByteArray("hel"));
    EXPECT_EQ(stream.write("XY", 2), 0);
    EXPECT_EQ(stream.readAll(), QByteArray("lo"));
    EXPECT_TRUE(stream.seek(1));
    EXPECT_EQ(stream.read(10), QByteArray("ello"));
    EXPECT_STREQ(data, "hello");
}

// JoinListLines ends every line with CRLF. SplitListLines accepts CRLF, LF or CR, and a final
// break adds no empty item, so "a\r\n\r\n" gives "a" and "".
TEST(StreamHelpers, ListLinesLikeTheStoredText)
{
    EXPECT_EQ(JoinListLines({"x", "y"}), QStringLiteral("x\r\ny\r\n"));
    EXPECT_EQ(JoinListLines({}), QString());
    EXPECT_EQ(SplitListLines("a\r\nb\nc\rd"), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(SplitListLines("a\r\n\r\n"), QStringList({"a", ""}));
    std::map<int, int> m{{1, 2}};
    // IterNotAtEnd is true exactly when the iterator differs from end.
    EXPECT_TRUE(IterNotAtEnd(m.begin(), m.end()));
    EXPECT_FALSE(IterNotAtEnd(m.end(), m.end()));
}
