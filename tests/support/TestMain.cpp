// Entry point of every test executable: fresh XDG folders for the process (tests never see
// the user's settings or data), offscreen Qt, one QApplication, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "TestDatabase.h"

namespace {

// A test that leaves a modal window open with nobody to answer it would wait for the ctest
// time-out. The watchdog ends such a test within a minute and names the window.
void InstallModalWatchdog(QApplication& app)
{
    auto* timer = new QTimer(&app);
    auto* since = new QElapsedTimer;
    auto* current = new QPointer<QWidget>;
    QObject::connect(timer, &QTimer::timeout, [since, current] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != current->data()) {
            *current = modal;
            since->restart();
            return;
        }
        if (modal && since->elapsed() > 60000) {
            QString text;
            for (QLabel* label : modal->findChildren<QLabel*>())
                text += label->text() + u' ';
            std::fprintf(stderr, "\nA modal window was left open with nobody to answer it: %s \"%s\" %s\n",
                         modal->metaObject()->className(), qPrintable(modal->windowTitle()), qPrintable(text.left(300)));
            std::fflush(stderr);
            std::abort();
        }
    });
    since->start();
    timer->start(1000);
}

} // namespace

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
    InstallModalWatchdog(app);
    return RUN_ALL_TESTS();
}
