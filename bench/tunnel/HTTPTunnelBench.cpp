// A 20 MB result through the HTTP tunnel (our relay, bl_tunnel.php behind "php -S") next to
// the same result over direct TCP on loopback. The tunnel should stay within 4 times the
// direct time.
#include <benchmark/benchmark.h>

#include "TestDatabase.h"
#include "TunnelBenchSupport.h"
#include "TestTunnelServer.h"
#include "uHTTPTunnel.h"
#include "uMyConnection.h"

#include <memory>

namespace HTTPTunnelBench_detail {

struct TBench : BlTest::TunnelBenchConnections {
    std::unique_ptr<BlTest::TunnelServer> php;
    std::unique_ptr<THTTPTunnelRelay> relay;

    TBench()
    {
        const auto server = BlTest::TestServer(&error);
        if (!server)
            return;
        // Starts the PHP relay server for the test server; if it fails, its reason becomes the
        // skip error.
        php = std::make_unique<BlTest::TunnelServer>(*server);
        if (!php->ok()) {
            error = php->why();
            return;
        }
        // The relay gets the relay server's URL plus the database credentials and the target host
        // and port.
        THTTPTunnelParams p;
        p.URL = php->url();
        p.UserName = server->user;
        p.Password = server->password;
        p.DatabaseHost = server->host;
        p.DatabasePort = server->port;
        try {
            // Start comes before connecting, since the tunnelled connection uses the port the
            // relay reports.
            relay = std::make_unique<THTTPTunnelRelay>(p);
            relay->Start();
            direct = BlTest::ConnectTestServerAt(server->port);
            // Both connections reach the same server: one directly, one through the relay's local
            // port.
            tunnelled = BlTest::ConnectTestServerAt(relay->Port());
        } catch (const std::exception& e) {
            // If anything fails here, error gets the reason and the connections stay unset.
            error = QString::fromUtf8(e.what());
        }
    }
    ~TBench()
    {
        // The connections are closed before the relay is destroyed, so none is still using the
        // tunnel when it closes.
        direct.reset();
        tunnelled.reset();
        relay.reset();
    }
};

TBench& Bench()
{
    // The static instance is built on the first fetch and shared by both benchmarks, so the relay
    // starts once per run.
    static TBench bench;
    return bench;
}

void Fetch(benchmark::State& state, bool throughTunnel)
{
    BlTest::FetchTunnelBenchResult(state, Bench(), throughTunnel, "HTTP");
}

void BM_ResultDirectTcp(benchmark::State& state) { Fetch(state, false); }
void BM_ResultThroughHttpTunnel(benchmark::State& state) { Fetch(state, true); }

BENCHMARK(BM_ResultDirectTcp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResultThroughHttpTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace HTTPTunnelBench_detail
