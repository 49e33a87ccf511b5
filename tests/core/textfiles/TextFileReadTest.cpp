// Reading text files: encoding detection, the chunk decoder's push-back, whole-file reads.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "UnicodeStrUtils.h"
#include "uExceptions.h"

namespace {

class TextFileRead : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Truncate lets a test reuse one file name across loop iterations.
    QString writeBytes(const QByteArray& bytes, const QString& name = QStringLiteral("t.txt"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
};

// A null wholeText skips the whole-file check for that row, except for the empty file.
struct DetectCase {
    const char* name;
    QByteArray bytes;
    TTextEncodingKind kind;
    QString wholeText;   // ReadTextFileDetect
};

QByteArray utf16le(const QString& s)
{
    // The QString's code units are copied as raw bytes, two per unit, without a mark.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

} // namespace

// A byte-order mark decides the encoding first. Otherwise only the first non-ASCII sequence within
// the first 16384 bytes is judged: a valid UTF-8 sequence means UTF-8, and anything else means
// ANSI. Overlong forms, surrogates, values beyond U+10FFFF, a C0 lead, a lone continuation byte
// and a sequence cut by the end of the file all count as invalid. A sequence that starts just
// inside the limit still counts, while one wholly past it is never seen. A lone CR LF is kept by
// the whole read.
TEST_F(TextFileRead, DetectsMarksAndFirstNonAsciiSequence)
{
    const QByteArray ascii16k(16384, 'a');
    const QByteArray ascii16383(16383, 'a');
    const DetectCase cases[] = {
        {"utf16le mark, final break cut", QByteArray::fromHex("FFFE41000D000A00"), tekUTF16LE, QStringLiteral("A")},
        {"utf16be mark", QByteArray::fromHex("FEFF0041000D000A"), tekUTF16BE, QStringLiteral("A")},
        {"utf16be with a nul inside", QByteArray::fromHex("FEFF004100000042"), tekUTF16BE,
         QString::fromUtf16(u"A\0B", 3)},
        {"utf8 mark", QByteArray::fromHex("EFBBBF41"), tekUTF8, QStringLiteral("A")},
        {"utf8 e-acute among ascii", QByteArray("caf\xC3\xA9 au lait"), tekUTF8, QString::fromUtf8("café au lait")},
        {"single E9 byte", QByteArray("caf\xE9 au lait"), tekAnsi, QString::fromUtf8("café au lait")},
        {"continuation run too long", QByteArray("x\xC3\xA9\xA9"), tekAnsi, QString::fromUtf8("xÃ©©")},
        {"three-byte euro", QByteArray("price \xE2\x82\xAC 5"), tekUTF8, QString::fromUtf8("price € 5")},
        {"four-byte emoji", QByteArray("a \xF0\x9F\x98\x80 b"), tekUTF8, QString::fromUtf8("a 😀 b")},
        {"overlong E0 80 80", QByteArray("a\xE0\x80\x80"), tekAnsi, QString()},
        {"surrogate ED A0 80", QByteArray("a\xED\xA0\x80"), tekAnsi, QString()},
        {"beyond U+10FFFF", QByteArray("a\xF4\x90\x80\x80"), tekAnsi, QString()},
        {"C0 lead", QByteArray("a\xC0\x80"), tekAnsi, QString()},
        {"lone continuation", QByteArray("a\x80"), tekAnsi, QString()},
        {"sequence cut by end of file", QByteArray("ab\xC3"), tekAnsi, QString()},
        {"only CR LF", QByteArray("\r\n"), tekAnsi, QStringLiteral("\r\n")},
        {"empty file", QByteArray(), tekAnsi, QString()},
        {"one byte", QByteArray("a"), tekAnsi, QStringLiteral("a")},
        {"utf7 signature", QByteArray("+/v8-Hi +AOk-"), tekUTF7, QString::fromUtf8("Hi é")},
        {"utf7 signature sharing its last group", QByteArray("+/v9OHA-x"), tekUTF7, QString::fromUtf8("东x")},
        {"non-ascii beyond 16 KB", ascii16k + "\xC3\xA9", tekAnsi, QString()},
        {"sequence straddling 16 KB", ascii16383 + "\xC3\xA9", tekUTF8, QString()},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBytes(c.bytes);
        // The kind goes in as tekDetect and comes back as the detected encoding.
        TTextEncodingKind kind = tekDetect;
        auto file = OpenTextFile(path, kind);
        EXPECT_EQ(int(kind), int(c.kind));
        // Comparing a null QString with empty text succeeds, so the empty-file row checks for an
        // empty read.
        if (!c.wholeText.isNull() || c.bytes.isEmpty()) {
            EXPECT_EQ(ReadTextFileDetect(path), c.wholeText);
        }
    }
}

TEST_F(TextFileRead, DetectionLeavesStreamAfterMarkAndNeverConsumesHeuristicBytes)
{
    auto file = OpenFileStreamRead(writeBytes(QByteArray("\xEF\xBB\xBFxyz")));
    EXPECT_EQ(DetectStreamEncoding(*file), tekUTF8);
    // A mark is consumed, which leaves the stream after it.
    EXPECT_EQ(file->pos(), 3);
    auto plain = OpenFileStreamRead(writeBytes(QByteArray("caf\xC3\xA9"), QStringLiteral("p.txt")));
    EXPECT_EQ(DetectStreamEncoding(*plain), tekUTF8);
    // Heuristic detection rewinds to 0, so no text bytes are lost.
    EXPECT_EQ(plain->pos(), 0);
}

TEST_F(TextFileRead, WholeUtf8ReadKeepsFinalNonAsciiCharacters)
{
    // A multi-byte character at the very end survives, while trailing line breaks are removed.
    EXPECT_EQ(ReadTextFileDetect(writeBytes(QByteArray("abc\xC3\xA9"))), QString::fromUtf8("abcé"));
    EXPECT_EQ(ReadTextFileDetect(writeBytes(QByteArray("\xEF\xBB\xBF\xD0\xB4\xD0\xB0\r\n"))), QString::fromUtf8("да"));
    EXPECT_EQ(ReadTextFileDetect(writeBytes(QByteArray("line \xE2\x82\xAC\n\n"))), QString::fromUtf8("line €"));
}

TEST_F(TextFileRead, LineBreaksAndCharactersMoveToTheNextChunk)
{
    auto file = OpenFileStreamRead(writeBytes(QByteArray("ab\r\ncd")));
    // The third argument is a byte count. A line break at the end of a chunk is pushed back to
    // start the next chunk, even when both bytes of the pair fit. The third call, at the end of
    // the file, returns empty text.
    EXPECT_EQ(DecodeStreamText(*file, tekAnsi, 4), QStringLiteral("ab"));
    EXPECT_EQ(DecodeStreamText(*file, tekAnsi, 4), QStringLiteral("\r\ncd"));
    EXPECT_EQ(DecodeStreamText(*file, tekAnsi, 4), QString());

    auto utf8 = OpenFileStreamRead(writeBytes(QByteArray("ab\xC3\xA9z"), QStringLiteral("u.txt")));
    // Three bytes would end inside 'é', so its lead byte is pushed back.
    EXPECT_EQ(DecodeStreamText(*utf8, tekUTF8, 3), QStringLiteral("ab"));
    EXPECT_EQ(DecodeStreamText(*utf8, tekUTF8, 3), QString::fromUtf8("éz"));
}

TEST_F(TextFileRead, ChunksMadeOnlyOfBreaksOrOfOneCharacterNeverSplitIt)
{
    // chunks too small to hold back anything grow to the end of the pair or the character
    auto file = OpenFileStreamRead(writeBytes(QByteArray("\r\n\r\n")));
    // A one-byte chunk that could only split the pair grows to take the whole pair.
    EXPECT_EQ(DecodeStreamText(*file, tekAnsi, 1), QStringLiteral("\r\n"));
    EXPECT_EQ(DecodeStreamText(*file, tekAnsi, 3), QStringLiteral("\r\n"));

    auto utf8 = OpenFileStreamRead(writeBytes(QByteArray("\xE2\x82\xAC\xE2\x82\xAC"), QStringLiteral("e.txt")));
    // Two bytes of a three-byte character grow to three. The next call finds only three bytes left
    // and reaches the end of the file.
    EXPECT_EQ(DecodeStreamText(*utf8, tekUTF8, 2), QString::fromUtf8("€"));
    EXPECT_EQ(DecodeStreamText(*utf8, tekUTF8, 4), QString::fromUtf8("€"));
    EXPECT_TRUE(utf8->atEnd());

    auto utf16 = OpenFileStreamRead(writeBytes(utf16le(QString::fromUtf8("😀😀")), QStringLiteral("s.txt")));
    // A surrogate pair takes four bytes, so both a 2-byte and a 3-byte chunk grow to four.
    EXPECT_EQ(DecodeStreamText(*utf16, tekUTF16LE, 2), QString::fromUtf8("😀"));
    // an odd count never swallows half a code unit
    EXPECT_EQ(DecodeStreamText(*utf16, tekUTF16LE, 3), QString::fromUtf8("😀"));
}

namespace {

// Reads the file in chunks of `chunk` bytes and checks that no chunk splits a CR LF pair,
// a UTF-8 sequence or a surrogate pair.
QString readInChunks(const QString& path, qint64 chunk)
{
    TTextEncodingKind kind = tekDetect;
    auto file = OpenTextFile(path, kind);
    QString all;
    // The guard ends the loop if a call keeps returning without moving the stream forward.
    int guard = 0;
    while (!file->atEnd()) {
        const QString part = DecodeStreamText(*file, kind, chunk);
        EXPECT_FALSE(part.contains(QChar::ReplacementCharacter)) << "chunk " << chunk;
        // Seams are checked only when both sides hold text.
        if (!part.isEmpty() && !all.isEmpty()) {
            EXPECT_FALSE(all.endsWith(u'\r') && part.startsWith(u'\n')) << "chunk " << chunk;
            EXPECT_FALSE(part.front().isLowSurrogate()) << "chunk " << chunk;
        }
        all += part;
        if (++guard > 100000) {
            ADD_FAILURE() << "no progress with chunk " << chunk;
            break;
        }
    }
    return all;
}

} // namespace

TEST_F(TextFileRead, ChunkedReadEqualsWholeReadForEveryBoundary)
{
    // The texts mix CR LF, a blank line, a lone CR before CR LF, a bare LF, multi-byte characters,
    // a surrogate pair and a run of euros. The ANSI text keeps only characters a single-byte code
    // page can hold.
    const QString unicodeText = QString::fromUtf8(
        "id;name;price\r\n1;Crème brûlée;5,50 €\r\n\r\n2;Ärger 😀 für 东京;7\r\n3;\r\r\n4;ok\n€€€\r\n");
    const QString ansiText = QString::fromUtf8("id;name\r\n1;Crème brûlée €\r\n\r\n2;Ärger\r\r\n3;ok\r\n");
    struct Case {
        const char* name;
        TTextEncodingKind kind;
        bool withMark;
        QString text;
    };
    const Case cases[] = {
        {"ansi", tekAnsi, false, ansiText},
        {"utf8 without mark", tekUTF8, false, unicodeText},
        {"utf8 with mark", tekUTF8, true, unicodeText},
        {"utf16le", tekUTF16LE, true, unicodeText},
        {"utf16be", tekUTF16BE, true, unicodeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Only the unmarked UTF-8 case goes through SaveTextToFileUTF8; every other case uses
        // SaveTextToFile with its kind.
        if (c.withMark)
            SaveTextToFile(path, c.text, c.kind);
        else if (c.kind == tekUTF8)
            SaveTextToFileUTF8(path, c.text);
        else
            SaveTextToFile(path, c.text, c.kind);
        // a whole read drops the final line breaks only
        const QString whole = ReadTextFileDetect(path);
        // Every text ends in CR LF, so the whole read equals the text without its last two
        // characters.
        EXPECT_EQ(whole, c.text.left(c.text.size() - 2));
        // Every chunk size from 1 to 40 bytes must rebuild the text exactly, final breaks
        // included, which puts a seam at every position of the short lines.
        for (qint64 chunk = 1; chunk <= 40; ++chunk)
            EXPECT_EQ(readInChunks(path, chunk), c.text) << "chunk " << chunk;
    }
}

TEST_F(TextFileRead, LoadTextFromFileReplacesNulBytes)
{
    const QString path = writeBytes(QByteArray("a\0b\0c", 5));
    // LoadTextFromFile turns each NUL into a blank, but ReadTextFileDetect keeps the NULs.
    EXPECT_EQ(LoadTextFromFile(path), QStringLiteral("a b c"));
    EXPECT_TRUE(HasNulChar(ReadTextFileDetect(path)));
    EXPECT_FALSE(HasNulChar(ReplaceNulChars(QString::fromUtf16(u"x\0y", 3))));
}

TEST_F(TextFileRead, ReadEncodedTextSkipsOnlyItsOwnMark)
{
    auto file = OpenFileStreamRead(writeBytes(QByteArray("\xEF\xBB\xBFok\r\n")));
    // Reading as UTF-8 skips the UTF-8 mark.
    EXPECT_EQ(ReadEncodedText(*file, tekUTF8), QStringLiteral("ok\r\n"));
    // The first read ran to the end of the file, so the stream is rewound.
    file->seek(0);
    // Reading as ANSI turns the same three mark bytes into ordinary characters. The third argument
    // limits the read to those 3 bytes.
    EXPECT_EQ(ReadEncodedText(*file, tekAnsi, 3), QString::fromUtf8("ï»¿"));
}

TEST_F(TextFileRead, MissingFileRaisesOpenError)
{
    // Opening the stream directly and loading the text both throw EFOpenError for a missing file.
    EXPECT_THROW(OpenFileStreamRead(dir.filePath(QStringLiteral("missing.txt"))), EFOpenError);
    EXPECT_THROW(LoadTextFromFile(dir.filePath(QStringLiteral("missing.txt"))), EFOpenError);
}
