// The registry store: typed values, names, order, binary data, atomic saves, two writers at
// once, a writer killed in the middle of a save, and damaged files.
#include <gtest/gtest.h>

#include "uRegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

// Builds reproducible bytes where byte i is (i*31 + seed) & 0xFF. For example, seed 7 and i = 2
// give 69. Different seeds give different contents, so a blob written in one save round can be
// told apart from another round's blob. The array starts uninitialised because every byte is
// overwritten.
QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed) & 0xFF);
    return b;
}

// Lists the files in the store's folder whose names are the store's file name followed by
// ".damaged-". Clean runs are expected to leave none, and a damaged file is expected to leave
// exactly one.
QStringList damagedCopies(const QString& fileName)
{
    const QFileInfo fi(fileName);
    return QDir(fi.absolutePath()).entryList({fi.fileName() + ".damaged-*"}, QDir::Files);
}

// Starts this same test program again, filtered to RegistryChild.Run, and passes the mode, file
// and tag through environment variables. The process is only started, not waited for. The caller
// owns it and must wait for it or kill it.
QProcess* startChild(const QString& mode, const QString& file, const QString& tag)
{
    auto* p = new QProcess;
    // Starts from the whole current environment so the child runs under the same settings, with
    // the three variables added on top.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BL_REG_CHILD_MODE", mode);
    env.insert("BL_REG_CHILD_FILE", file);
    env.insert("BL_REG_CHILD_TAG", tag);
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryChild.Run"});
    return p;
}

} // namespace

// Not a test of its own: the body of the child processes the tests below start.
TEST(RegistryChild, Run)
{
    // When the test runs directly as part of the suite, the mode variable is unset, so the test
    // skips instead of writing to an empty path.
    const QString mode = qEnvironmentVariable("BL_REG_CHILD_MODE");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as a child of another test";
    const QString file = qEnvironmentVariable("BL_REG_CHILD_FILE");
    const QString tag = qEnvironmentVariable("BL_REG_CHILD_TAG");
    // Each child opens its own store on the shared file, so two children are two independent
    // writers.
    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Shared", true));
    // Writes 40 values named after the tag, for example "A_0" to "A_39". Each value is flushed by
    // itself, so the saves of two writers interleave many times.
    if (mode == "writer") {
        for (int i = 0; i < 40; ++i) {
            reg.WriteInteger(QStringLiteral("%1_%2").arg(tag).arg(i), i);
            ASSERT_TRUE(reg.Flush());
        }
    } else { // "big": saves a large value again and again until it is killed
        // This loop has no end, so the process only stops when it is killed. "Round" and "Blob" go
        // into the same save, so a reader can check that the blob matches the pattern for the
        // round number it reads.
        for (int i = 1;; ++i) {
            reg.WriteInteger("Round", i);
            reg.WriteBinaryData("Blob", pattern(8 * 1024 * 1024, i));
            ASSERT_TRUE(reg.Flush());
        }
    }
}

TEST(RegistryStore, TypedValuesNamesOrderAndBinaryDataRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("hive.blreg");
    // The size is one byte more than 100 * 1024.
    const QByteArray chunk = pattern(102401, 7);
    {
        TRegistryStore reg(file);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Oruvane Brisklane for Magento\\Settings", true));
        reg.WriteString("Zeta", "multi\r\nline\ttext \\ with escapes");
        reg.WriteInteger("Alpha", -42);
        reg.WriteBinaryData("Chunk", chunk);
        reg.WriteBinaryData("Empty", QByteArray());
        reg.WriteString("MixedCase", "first");
        reg.WriteString("mixedcase", "second"); // same value: spelling of the first kept
        ASSERT_TRUE(reg.OpenKey("Sub\\Deeper", true)); // relative to the open key
        // The empty name stands for the key's default value.
        reg.WriteString("", "default value");
        ASSERT_TRUE(reg.Flush());
    }
    TRegistryStore reg(file);
    // The path is spelled in other letter cases than when it was written, so key lookups must
    // ignore letter case.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\oruvane brisklane for magento\\settings"));
    // Names come back in the order they were first written, not sorted. The case-only duplicate
    // keeps its first spelling, "MixedCase".
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Zeta", "Alpha", "Chunk", "Empty", "MixedCase"}));
    EXPECT_EQ(reg.ReadString("zeta"), "multi\r\nline\ttext \\ with escapes");
    EXPECT_EQ(reg.ReadInteger("ALPHA"), -42);
    EXPECT_EQ(reg.GetDataType("Alpha"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.ReadBinaryData("Chunk"), chunk);
    EXPECT_TRUE(reg.ValueExists("Empty"));
    EXPECT_EQ(reg.ReadString("MixedCase"), "second");
    // Only direct child keys are listed: "Sub", not "Deeper".
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Sub"}));
    EXPECT_THROW(reg.WriteString("x", "y"), ERegistryException); // opened read-only
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Oruvane Brisklane for Magento\\Settings\\Sub\\Deeper"));
    EXPECT_EQ(reg.ReadString(""), "default value");
    EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Missing"));

    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    // Deleting the key takes its whole subtree with it. The check after the reload expects the
    // parent "\Software" to remain.
    EXPECT_TRUE(reg.DeleteKey("Oruvane Brisklane for Magento"));
    ASSERT_TRUE(reg.Flush());
    TRegistryStore again(file);
    EXPECT_FALSE(again.KeyExists("\\Software\\Oruvane Brisklane for Magento"));
    EXPECT_TRUE(again.KeyExists("\\Software"));
    // A normal save leaves no damaged copy behind.
    EXPECT_TRUE(damagedCopies(file).isEmpty());
}

TEST(RegistryStore, FailedSaveKeepsThePreviousFileAndTheChanges)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("hive.blreg");
    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKey("\\Software\\App", true));
    reg.WriteString("Value", "old");
    ASSERT_TRUE(reg.Flush());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    reg.WriteString("Value", "new");
    // The hook is static and makes the save fail. It is cleared right after this one Flush so that
    // it does not affect any other save in the process.
    TRegistryStore::SaveFaultHook() = [](const QString&) { return false; }; // as a full disk would
    EXPECT_FALSE(reg.Flush());
    TRegistryStore::SaveFaultHook() = nullptr;
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file on disk still holds exactly the bytes of the last good save.
    EXPECT_EQ(f.readAll(), before);
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"hive.blreg"})); // no temporary left

    // The unsaved change stays in memory after the failure, so a plain retry writes it.
    EXPECT_TRUE(reg.Flush()); // the change was kept for the next save
    TRegistryStore other(file);
    ASSERT_TRUE(other.OpenKeyReadOnly("\\Software\\App"));
    EXPECT_EQ(other.ReadString("Value"), "new");
}

TEST(RegistryStore, TwoProcessesSavingAtOnceKeepEachOthersValues)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("hive.blreg");
    std::unique_ptr<QProcess> a(startChild("writer", file, "A"));
    std::unique_ptr<QProcess> b(startChild("writer", file, "B"));
    // Both children are waited for up to 120 s. An exit code of 0 means none of the ASSERTs inside
    // RegistryChild.Run failed.
    ASSERT_TRUE(a->waitForFinished(120000));
    ASSERT_TRUE(b->waitForFinished(120000));
    ASSERT_EQ(a->exitCode(), 0) << a->readAllStandardOutput().toStdString();
    ASSERT_EQ(b->exitCode(), 0) << b->readAllStandardOutput().toStdString();

    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Shared"));
    // 80 is 40 values from each writer. A save by one process must not drop values that the other
    // process had already saved.
    EXPECT_EQ(reg.GetValueNames().size(), 80);
    EXPECT_EQ(reg.ReadInteger("A_39", -1), 39);
    EXPECT_EQ(reg.ReadInteger("B_39", -1), 39);
    EXPECT_TRUE(damagedCopies(file).isEmpty());
}

TEST(RegistryStore, ProcessKilledDuringSavesLeavesACompleteFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("hive.blreg");
    // All three rounds reuse the same file, so each later round starts from whatever the killed
    // round left behind.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<QProcess> child(startChild("big", file, "K"));
        ASSERT_TRUE(child->waitForStarted(10000));
        // let it save a few times, then kill it wherever it is
        for (int i = 0; i < 200 && !QFile::exists(file); ++i)
            QThread::msleep(20);
        // The delay grows by 97 ms per round (150, 247 and 344 ms), so the kill lands at different
        // points of a save.
        QThread::msleep(150 + round * 97);
        child->kill();
        ASSERT_TRUE(child->waitForFinished(10000));

        TRegistryStore reg(file);
        ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Shared"));
        // The default is 0, so a value above 0 proves at least one save completed.
        const int saved = reg.ReadInteger("Round", 0);
        ASSERT_GT(saved, 0);
        // The blob must match the pattern for the round it was saved with, so "Round" and "Blob"
        // always come from the same save and never from a mix of two.
        EXPECT_EQ(reg.ReadBinaryData("Blob"), pattern(8 * 1024 * 1024, saved)) << "round " << saved;
        EXPECT_TRUE(damagedCopies(file).isEmpty());
    }
}

TEST(RegistryStore, DamagedFileKeepsWhatCanBeReadAndACopy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("hive.blreg");
    {
        TRegistryStore reg(file);
        ASSERT_TRUE(reg.OpenKey("\\Good", true));
        reg.WriteString("Kept", "yes");
        reg.WriteString("Broken", "this value gets damaged");
        reg.WriteString("AlsoKept", "yes too");
        ASSERT_TRUE(reg.OpenKey("\\Lost", true));
        reg.WriteString("Orphan", "its key record is damaged");
        ASSERT_TRUE(reg.OpenKey("\\Later", true));
        reg.WriteString("Fine", "1");
        ASSERT_TRUE(reg.Flush());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    // The replacement has the same length, 12 bytes, so the stored value changes without moving
    // any other byte.
    bytes.replace("gets damaged", "got damaged!");
    // Changes the letters of the text that names the key \Lost, again without changing the length.
    // The key and its value are expected to be gone afterwards.
    bytes.replace("K\tLost", "K\tLOST");
    bytes.chop(10); // and the end is cut off
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();

    TRegistryStore reg(file);
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Good"));
    EXPECT_EQ(reg.ReadString("Kept"), "yes");
    EXPECT_EQ(reg.ReadString("AlsoKept"), "yes too");
    // Only the damaged value is dropped. Its neighbours in the same key are still read.
    EXPECT_FALSE(reg.ValueExists("Broken"));
    EXPECT_FALSE(reg.KeyExists("\\Lost"));
    // The key after the damaged one is still read, even though the file's end was cut off.
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Later"));
    EXPECT_EQ(reg.ReadString("Fine"), "1");
    const QStringList copies = damagedCopies(file);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(dir.filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy holds the damaged bytes exactly as they were before the store read them.
    EXPECT_EQ(copy.readAll(), bytes);
}
