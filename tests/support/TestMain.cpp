// Entry point of every test executable: fresh XDG folders for the process (tests never see
// the user's settings or data), offscreen Qt, one QApplication, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

#include "TestDatabase.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QTemporaryDir home(QDir::tempPath() + "/bltest-XXXXXX");
    if (!std::getenv("BL_TEST_KEEP_XDG")) {
        const QByteArray base = home.path().toLocal8Bit();
        setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
        setenv("TMPDIR", (base + "/tmp").constData(), 1);
        setenv("XDG_RUNTIME_DIR", (base + "/run").constData(), 1);
        QDir().mkpath(home.path() + "/tmp");
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    BlTest::LoadDatabaseEnvironment();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Brisklane");
    QApplication::setOrganizationName("Oruvane");
    return RUN_ALL_TESTS();
}
