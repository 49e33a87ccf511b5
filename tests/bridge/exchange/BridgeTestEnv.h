#pragma once
// The environment of the bridge tests: the populated store in the test MariaDB, our bridge
// script in a temporary document root served by "php -S" on a free loopback port, and the
// local database server in a temporary program data folder holding the local copy.
#include "TestDatabase.h"

#include <QFile>
#include <QStandardPaths>

#include <QString>
#include <QStringList>

#include <memory>

class TMyConnection;
class TBridgeController;

namespace BlBridgeTest {

struct TEnv {
    bool ok = false;
    QString why;
    std::unique_ptr<TMyConnection> store;   // the store database (test MariaDB)
    std::unique_ptr<TMyConnection> local;   // the local copy (local database server)
    QString login = QStringLiteral("shop owner");
    QString password = QStringLiteral("pa'ss\\word $x\"");

    // (Re)starts the PHP server with a fresh copy of the script; false when it does not answer.
    bool startBridge(bool gzip, int fragmentSize);
    void stopBridge();
    // The local copy fetched anew from the store (through the bridge), batch empty.
    bool freshCopy();
    // The program's controller set up for the bridge; resetController puts it back.
    TBridgeController& controller();
    void resetController();
    // The store tables a bridge dumps that exist in the store.
    QStringList dumpedTables();
    // Asks the bridge for a dump and returns its fragment count.
    int probeFragmentCount();
    QString bridgeAddress() const;
    // stops the PHP and local servers and drops the store database
    void shutdown();
};

TEnv& Env();

} // namespace BlBridgeTest

#define BL_REQUIRE_BRIDGE_ENV()                                                              \
    do {                                                                                     \
        BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");                                     \
        if (QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty())                \
            GTEST_SKIP() << "php is not installed";                                          \
        if (!::BlBridgeTest::Env().ok)                                                       \
            GTEST_FAIL() << "bridge test environment: " << ::BlBridgeTest::Env().why.toStdString(); \
    } while (0)
