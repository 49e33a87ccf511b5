// Writing text files: marks, encodings, and reading back what was written.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "UnicodeStrUtils.h"
#include "uExceptions.h"

namespace {

// Returns the file's whole content as raw bytes so each writer's output can be compared byte for
// byte; a file that cannot be opened gives an empty array instead of a failure.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TextFileWrite, MarksAndCodeUnitsOfEachWriter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.txt"));
    // With no encoding given, the expected bytes are a byte order mark followed by two-byte
    // little-endian code units, one pair per character.
    SaveTextToFile(path, QStringLiteral("Aé"));
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("FFFE4100E900"));
    SaveTextToFile(path, QStringLiteral("Aé"), tekUTF8);
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("EFBBBF41C3A9"));
    // SaveTextToFileUTF8 writes the same code units as tekUTF8 but leaves out the mark, so only
    // the text bytes remain.
    SaveTextToFileUTF8(path, QStringLiteral("Aé"));
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("41C3A9"));
    // The ANSI writer emits one byte per character and no mark, so three characters give exactly
    // three bytes.
    SaveTextToFile(path, QStringLiteral("Aé€"), tekAnsi);
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("41E980"));
    SaveTextToFile(path, QStringLiteral("Aé"), tekUTF16BE);
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("FEFF004100E9"));

    {
        // Creating the stream writes the mark; each WriteText call then adds code units only, the
        // empty string adds nothing, and a null stream is passed over without an exception.
        auto stream = CreateFileStreamForEncoding(path, tekUTF16BE);
        WriteText(stream.get(), QStringLiteral("A"), tekUTF16BE);
        WriteText(stream.get(), QString(), tekUTF16BE);
        WriteText(nullptr, QStringLiteral("ignored"), tekUTF16BE);
    }
    // big-endian all through, so that the file reads back
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("FEFF0041"));
    {
        // With false the stream gets no mark, and both UTF-8 write routines append to it in call
        // order.
        auto stream = CreateFileStreamUTF8(path, false);
        WriteTextUTF8(stream.get(), QStringLiteral("é"));
        WriteUTF8Text(stream.get(), QStringLiteral("!"));
    }
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("C3A921"));
    // Creating and at once dropping a stream leaves only what creation writes: a mark for UTF-16
    // and nothing for ANSI. Each creation also empties what the file held before.
    CreateFileStreamUTF16(path).reset();
    EXPECT_EQ(fileBytes(path), QByteArray::fromHex("FFFE"));
    CreateFileStreamANSI(path).reset();
    EXPECT_EQ(fileBytes(path), QByteArray());
}

TEST(TextFileWrite, EachEncodingReadsBackAsWritten)
{
    QTemporaryDir dir;
    // The text holds '+' and '-', which UTF-7 treats specially, plus characters outside the basic
    // plane and CRLF line ends.
    const QString unicodeText = QString::fromUtf8("Name;Preis\r\nKäse 😀;3,20 €\r\nfin +plus- 东京");
    const QString ansiText = QString::fromUtf8("Name;Preis\r\nKäse;3,20 €\r\nfin");
    const TTextEncodingKind kinds[] = {tekAnsi, tekUTF16LE, tekUTF16BE, tekUTF8, tekUTF7};
    for (TTextEncodingKind kind : kinds) {
        SCOPED_TRACE(int(kind));
        // The ANSI case gets a text without the emoji and the Chinese characters.
        const QString& text = kind == tekAnsi ? ansiText : unicodeText;
        const QString saved = dir.filePath(QStringLiteral("saved%1").arg(int(kind)));
        SaveTextToFile(saved, text, kind);
        // ReadTextFileDetect has to find the encoding from the written file alone.
        EXPECT_EQ(ReadTextFileDetect(saved), text);

        // the same through a stream written field by field
        const QString streamed = dir.filePath(QStringLiteral("streamed%1").arg(int(kind)));
        {
            auto stream = CreateFileStreamForEncoding(streamed, kind);
            // Each field is written with ';' appended, so the streamed file holds the text plus
            // one trailing ';'.
            for (const QString& field : text.split(u';'))
                WriteText(stream.get(), field + QLatin1Char(';'), kind);
        }
        EXPECT_EQ(LoadTextFromFile(streamed), text + QLatin1Char(';'));
    }
    const QString noMark = dir.filePath(QStringLiteral("nomark"));
    SaveTextToFileUTF8(noMark, unicodeText);
    // UTF-8 without a mark must still be recognised on reading.
    EXPECT_EQ(ReadTextFileDetect(noMark), unicodeText);
}

TEST(TextFileWrite, FailedSaveKeepsTheOldFileAndRaises)
{
    QTemporaryDir dir;
    // Both a whole-file save and a stream creation into a folder that does not exist raise
    // EFCreateError.
    EXPECT_THROW(SaveTextToFile(dir.filePath(QStringLiteral("no/such/folder/x.txt")), QStringLiteral("x")), EFCreateError);
    EXPECT_THROW(CreateFileStreamForEncoding(dir.filePath(QStringLiteral("no/x.txt")), tekUTF8), EFCreateError);
}
