#pragma once
// Connections to the test server for the data layer tests.
#include "TestDatabase.h"
#include "uMyConnection.h"

#include <memory>

namespace DataSetTest {

// A connection to the run's server, by TCP or by the Unix socket, on the given database.
inline std::unique_ptr<TMyConnection> Connect(const QString& database, bool bySocket = false)
{
    auto c = BlTest::TestServerConnection(database, bySocket);
    c->Name = QStringLiteral("TestConnection");
    c->Connect();
    return c;
}

} // namespace DataSetTest
