#pragma once
// Connections to the test server for the data layer tests.
#include "TestDatabase.h"
#include "uMyConnection.h"

#include <memory>

namespace DataSetTest {

// A connection to the run's server, by TCP or by the Unix socket, on the given database.
inline std::unique_ptr<TMyConnection> Connect(const QString& database, bool bySocket = false)
{
    const auto p = BlTest::TestServer();
    auto c = std::make_unique<TMyConnection>();
    c->Name = QStringLiteral("TestConnection");
    c->Server = p->host;
    c->Port = p->port;
    if (bySocket)
        c->UnixSocket = p->socket;
    c->Username = p->user;
    c->Password = p->password;
    c->Database = database;
    c->Connect();
    return c;
}

} // namespace DataSetTest
