// File and folder routines, resources and the XML-to-text transformation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "UnicodeStrUtils.h"
#include "uMessageUtils.h"
#include "uUtilsFiles.h"

namespace {

void touch(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    // Parent folders are made first, so nested paths such as "s/t/d.csv" can be written. The
    // ASSERT returns from this helper only, not from the calling test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A missing file gives an empty array, so the comparison fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the user-interface hooks for one test and counts what they were asked.
class RecordingUI {
public:
    explicit RecordingUI(bool answer) : saved_(FileRoutinesUI())
    {
        // Confirm records each question and always returns the fixed answer. The lambdas capture
        // `this`, so the hooks must be restored before the lists die; the destructor body runs
        // before members are destroyed, which ensures this.
        FileRoutinesUI().Confirm = [this, answer](const QString& q) { questions << q; return answer; };
        FileRoutinesUI().Info = [this](const QString& t) { infos << t; };
        FileRoutinesUI().Error = [this](const QString& t) { errors << t; };
    }
    ~RecordingUI() { FileRoutinesUI() = saved_; }
    QStringList questions, infos, errors;

private:
    TFileRoutinesUI saved_;
};

class FileRoutines : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root;
    // Each test gets a fresh temporary tree, removed when `dir` is destroyed. The root holds two
    // csv names that differ in case and one txt; nested folders s and s/t hold one csv each; a
    // hidden folder holds one more.
    void SetUp() override
    {
        root = dir.path();
        touch(root + "/a.csv");
        touch(root + "/B.CSV");
        touch(root + "/b.txt");
        touch(root + "/s/c.csv");
        touch(root + "/s/t/d.csv");
        touch(root + "/.hidden/e.csv");
    }
};

} // namespace

TEST_F(FileRoutines, FileListsFollowMaskRecursionAndHiddenFolders)
{
    // The mask ignores case, since B.CSV matches. The last argument selects full paths over bare
    // names. Recursion goes into s and s/t but skips the hidden folder.
    EXPECT_EQ(GetFileList("*.csv", root, false, true), QStringList({root + "/a.csv", root + "/B.CSV"}));
    EXPECT_EQ(GetFileList("*.csv", root, true, false), QStringList({"a.csv", "B.CSV", "c.csv", "d.csv"}));
    // "*.*" lists files only, so folder t is not included.
    EXPECT_EQ(GetFileList("*.*", root + "/s", false, false), QStringList({"c.csv"}));
    EXPECT_EQ(GetFileList("*.csv", root + "/missing", true, true), QStringList());
    EXPECT_EQ(GetFolderList(root, false, false), QStringList({"s"}));
    // Folder lists also skip the hidden folder. Recursion adds s/t.
    EXPECT_EQ(GetFolderList(root, true, true), QStringList({root + "/s", root + "/s/t"}));
}

TEST_F(FileRoutines, DeleteOldFilesCountsWhatWentAndSparesNewerFiles)
{
    // Every file was written just now, so none is older than two weeks and nothing is deleted.
    const QDateTime twoWeeksAgo = QDateTime::currentDateTime().addDays(-14);
    EXPECT_TRUE(GetFilesOlderThan("*.csv", root, true, twoWeeksAgo).isEmpty());
    EXPECT_EQ(DeleteOldFiles("*.csv", root, true, twoWeeksAgo), 0);
    // A cutoff one minute ahead makes every file old. The first call clears the two root csv
    // files; the recursive call then finds only c.csv and d.csv left. Files in the hidden folder
    // and the txt file are spared.
    const QDateTime soon = QDateTime::currentDateTime().addSecs(60);
    EXPECT_EQ(DeleteOldFiles("*.csv", root, false, soon), 2);
    EXPECT_EQ(DeleteOldFiles("*.csv", root, true, soon), 2);
    EXPECT_TRUE(QFile::exists(root + "/b.txt"));
    EXPECT_TRUE(QFile::exists(root + "/.hidden/e.csv"));
    // Deletion by mask ignores age.
    EXPECT_EQ(DeleteFilesByMask("*.txt", root, true), 1);
}

TEST_F(FileRoutines, FolderDeletion)
{
    EXPECT_FALSE(DeleteFolderContents(root + "/missing", false));
    // An empty path is refused instead of resolving to the working folder.
    EXPECT_FALSE(DeleteFolderContents(QString(), false));   // never the current folder by accident
    EXPECT_FALSE(DeleteFolderTree(QString()));
    EXPECT_FALSE(DeleteFolderTree(root + "/missing"));

    // With false, the contents go, including hidden entries, but the folder itself stays.
    EXPECT_TRUE(DeleteFolderContents(root + "/s", false));
    EXPECT_TRUE(QDir(root + "/s").exists());
    EXPECT_TRUE(QDir(root + "/s").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // With true, the contents are moved to the trash in the user's data folder. The wildcard also
    // matches a renamed copy of the file there.
    touch(root + "/bin/old.csv");
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(dataHome);   // the trash lives in the user's data folder
    EXPECT_TRUE(DeleteFolderContents(root + "/bin", true));
    EXPECT_FALSE(QFile::exists(root + "/bin/old.csv"));
    const QString trash = dataHome + "/Trash/files";
    EXPECT_FALSE(QDir(trash).entryList({"old*.csv"}, QDir::Files).isEmpty());

    EXPECT_TRUE(DeleteFolderTree(root + "/s"));
    EXPECT_FALSE(QDir(root + "/s").exists());
}

TEST_F(FileRoutines, TempFilesAndCreatableFiles)
{
    // The file is created empty with the given prefix. Because it now exists, a second call must
    // return a different name.
    const QString temp = GetTempFileNameEx("blx");
    EXPECT_TRUE(QFileInfo(temp).fileName().startsWith("blx"));
    EXPECT_TRUE(QFileInfo(temp).exists());
    EXPECT_EQ(QFileInfo(temp).size(), 0);
    EXPECT_NE(GetTempFileNameEx("blx"), temp);
    QFile::remove(temp);

    const QString fresh = root + "/fresh.csv";
    // The check leaves no file behind. An existing file also counts as creatable, but a path with
    // a missing parent folder does not.
    EXPECT_TRUE(FileCanBeCreated(fresh));
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(FileCanBeCreated(root + "/a.csv"));
    EXPECT_FALSE(FileCanBeCreated(root + "/missing/x.csv"));
}

TEST_F(FileRoutines, CheckCreateFilePathAsksOnceAndCreatesTheFolders)
{
    {
        // Answering no means one question is asked and no folder is made.
        RecordingUI ui(false);
        EXPECT_FALSE(CheckCreateFilePath(root + "/out/deep/export.csv"));
        EXPECT_EQ(ui.questions.size(), 1);
        EXPECT_FALSE(QDir(root + "/out").exists());
    }
    {
        RecordingUI ui(true);
        // Answering yes makes the folders but not the file. A path whose folder already exists
        // asks nothing, so the count stays at 1.
        EXPECT_TRUE(CheckCreateFilePath(root + "/out/deep/export.csv"));
        EXPECT_EQ(ui.questions.size(), 1);
        EXPECT_TRUE(QDir(root + "/out/deep").exists());
        EXPECT_FALSE(QFile::exists(root + "/out/deep/export.csv"));
        EXPECT_TRUE(CheckCreateFilePath(root + "/a.csv"));
        EXPECT_EQ(ui.questions.size(), 1);
    }
    {
        // a folder that cannot be made: a file stands where it should be
        RecordingUI ui(true);
        // A file stands in the folder path, so creating the folders fails and is reported once
        // through Info.
        EXPECT_FALSE(CheckCreateFilePath(root + "/a.csv/sub/x.csv"));
        EXPECT_EQ(ui.infos.size(), 1);
    }
}

TEST(FileRoutinesText, ReadTextFileAndLoadFileAsString)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    // tekUTF8 writes a byte-order mark. ReadTextFile drops the mark and the final line break.
    // LoadFileAsString turns each byte into one character, so the mark and the two bytes of 'ä'
    // show up as separate characters.
    SaveTextToFile(path, QString::fromUtf8("Käse\r\n"), tekUTF8);
    EXPECT_EQ(ReadTextFile(path), QString::fromUtf8("Käse"));
    EXPECT_EQ(LoadFileAsString(path), QString::fromUtf8("ï»¿KÃ¤se\r\n"));
}

TEST(FileRoutinesResources, ResourcesByNameWithTheirMarks)
{
    // Resource names are matched without regard to case (res_ansi against RES_ANSI). A missing
    // name throws EResNotFound.
    EXPECT_EQ(LoadResourceStrings("RES_UTF16"), QStringList({"first line", QString::fromUtf8("zweite Zeile ä")}));
    EXPECT_EQ(LoadResourceText("res_ansi"), QString::fromUtf8("Käse\r\n5 €"));
    EXPECT_THROW(LoadResourceText("NO_SUCH_RESOURCE"), EResNotFound);

    QTemporaryDir dir;
    SaveResourceToFile("RES_ANSI", dir.filePath("copy.txt"));
    // The copy holds the stored bytes, not the decoded text that LoadResourceText returns.
    EXPECT_EQ(fileBytes(dir.filePath("copy.txt")), QByteArray("K\xE4se\r\n5 \x80"));

    QImage image;
    // A blank name leaves the image null without throwing.
    LoadBitmapResource(image, "  ");
    EXPECT_TRUE(image.isNull());
    LoadBitmapResource(image, "PIXEL");
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
}

TEST(FileRoutinesXslt, FeedBecomesCsvText)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath("feed.xml");
    const QString xsl = dir.filePath("feed.xsl");
    const QString out = dir.filePath("feed.csv");
    // The stylesheet declares ISO-8859-1 output, yet the expected file is UTF-8 with a mark and
    // keeps characters outside Latin-1, so the declared encoding is not used for the file.
    SaveTextToFileUTF8(xml, QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<products><product sku=\"A-1\"><name>Crème &amp; Co</name><price>5.50</price></product>"
        "<product sku=\"B-2\"><name>东京 tea</name><price>7</price></product></products>"));
    SaveTextToFileUTF8(xsl, QString::fromUtf8(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\" encoding=\"ISO-8859-1\"/>"
        "<xsl:template match=\"/\">sku;name;price&#10;"
        "<xsl:for-each select=\"products/product\"><xsl:value-of select=\"@sku\"/>;<xsl:value-of select=\"name\"/>;"
        "<xsl:value-of select=\"price\"/><xsl:text>&#10;</xsl:text></xsl:for-each></xsl:template></xsl:stylesheet>"));
    // Error reports are recorded instead of shown, and none may occur.
    RecordingUI ui(true);
    ASSERT_TRUE(TransformXMLWithXSLT(xml, xsl, out));
    EXPECT_TRUE(ui.errors.isEmpty());
    EXPECT_EQ(fileBytes(out).toStdString(), std::string(
        "\xEF\xBB\xBFsku;name;price\nA-1;Crème & Co;5.50\nB-2;东京 tea;7\n"));
}

TEST(FileRoutinesXslt, BrokenTemplateOrFeedIsReportedAndWritesNothing)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath("feed.xml");
    const QString out = dir.filePath("out.csv");
    SaveTextToFileUTF8(xml, "<products><product/></products>");
    const QString broken = dir.filePath("broken.xsl");
    SaveTextToFileUTF8(broken, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                               "<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template></xsl:stylesheet>");
    const QString notXml = dir.filePath("notxml.xsl");
    SaveTextToFileUTF8(notXml, "<xsl:stylesheet");
    const QString writer = dir.filePath("writer.xsl");
    SaveTextToFileUTF8(writer, "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                               "<xsl:template match=\"/\"><xsl:document href=\"" + dir.filePath("sneaky.txt") +
                               "\">x</xsl:document></xsl:template></xsl:stylesheet>");
    // Four stylesheets are tried: a bad XPath expression, one that is not XML, one asking for an
    // extra output file through xsl:document, and a missing file. Each must report exactly one
    // error and leave no output file. The extra file must never appear.
    for (const QString& xsl : {broken, notXml, writer, dir.filePath("missing.xsl")}) {
        SCOPED_TRACE(xsl.toStdString());
        RecordingUI ui(true);
        EXPECT_FALSE(TransformXMLWithXSLT(xml, xsl, out));
        EXPECT_EQ(ui.errors.size(), 1);
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("sneaky.txt")));
    RecordingUI ui(true);
    // A feed cut short fails as well, and still leaves no output behind.
    SaveTextToFileUTF8(xml, "<products><product>");
    EXPECT_FALSE(TransformXMLWithXSLT(xml, broken, out));
    EXPECT_FALSE(QFile::exists(out));
}

TEST(FileRoutinesBoxes, CheckCreateFilePathAsksThroughTheProgramsMessageBox)
{
    QTemporaryDir dir;
    QStringList texts;
    // The hook sees each box before it is shown. singleShot(0) queues the click on "Yes" until the
    // box's event loop is running, so the modal call returns.
    SetMessageBoxShowHook([&texts](TMessageDlg* box) {
        texts << box->Text();
        QTimer::singleShot(0, box, [box] { box->ButtonByName(QStringLiteral("Yes"))->click(); });
    });
    const QString target = dir.filePath("new/folder/export.csv");
    const bool ok = CheckCreateFilePath(target);
    // The hook is cleared straight after the call, so no later box is answered on its own.
    SetMessageBoxShowHook(nullptr);
    EXPECT_TRUE(ok);
    ASSERT_EQ(texts.size(), 1);
    // The question names the full target path.
    EXPECT_TRUE(texts.front().contains(target));
    EXPECT_TRUE(QDir(dir.filePath("new/folder")).exists());
}
