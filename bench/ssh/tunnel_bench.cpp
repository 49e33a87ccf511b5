// A 20 MB result through an SSH tunnel next to the same result over direct TCP on loopback.
// The tunnel should stay within 3 times the direct time.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "TestDatabase.h"
#include "TunnelBenchSupport.h"
#include "TestSshServer.h"
#include "uMyConnection.h"
#include "uSSHUtils.h"

#include <memory>

namespace {

// Takes error, direct and tunnelled from TunnelBenchConnections; FetchTunnelBenchResult reads them
// from there.
struct TunnelBench : BlTest::TunnelBenchConnections {
    QTemporaryDir config;   // the registry store (accepted host keys) of this run
    std::unique_ptr<BlTest::SshServer> ssh;

    TunnelBench()
    {
        // Set first, before any SSH client starts, so host keys accepted in this run are not
        // stored in the user's settings.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto server = BlTest::TestServer(&error);
        if (!server)
            return;
        ssh = std::make_unique<BlTest::SshServer>();
        if (!ssh->ok()) {
            error = ssh->why();
            return;
        }
        // Accepts any host key without asking, so the run needs no user.
        SetSSHHostKeyPrompt([](const TSSHHostKeyInfo&) { return true; });
        // Picks a free local port for the tunnel's listening end.
        const int local = GetFreeTunnelPort(server->port, QStringLiteral("127.0.0.1"));
        try {
            RunSSHClient(ssh->user(), ssh->password(), local, true, QString(), ssh->port(), 10000,
                         QStringLiteral("127.0.0.1"), server->port);
            // Both connections reach the same server: one at its own port, one at the tunnel's
            // local port.
            direct = BlTest::ConnectTestServerAt(server->port);
            tunnelled = BlTest::ConnectTestServerAt(local);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    ~TunnelBench()
    {
        // The connections are closed before the SSH clients stop, so no connection is still using
        // a tunnel when it closes.
        direct.reset();
        tunnelled.reset();
        StopAllSSHClients();
    }
};

TunnelBench& Bench()
{
    // The static instance is built on the first fetch and shared by both benchmarks, so the tunnel
    // is set up once per run.
    static TunnelBench bench;
    return bench;
}

void Fetch(benchmark::State& state, bool throughTunnel)
{
    BlTest::FetchTunnelBenchResult(state, Bench(), throughTunnel, "SSH");
}

void BM_ResultDirectTcp(benchmark::State& state) { Fetch(state, false); }
void BM_ResultThroughSshTunnel(benchmark::State& state) { Fetch(state, true); }

BENCHMARK(BM_ResultDirectTcp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResultThroughSshTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
