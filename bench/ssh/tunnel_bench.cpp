// A 20 MB result through an SSH tunnel next to the same result over direct TCP on loopback.
// The tunnel should stay within 3 times the direct time.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "TestDatabase.h"
#include "TestSshServer.h"
#include "uMyConnection.h"
#include "uSSHUtils.h"

#include <memory>

namespace {

// 20,000 rows of about 1 KB each
const char* const kSelect = "WITH d(n) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
                            "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9) "
                            "SELECT a.n + 10 * b.n + 100 * c.n + 1000 * e.n + 10000 * f.n AS n, "
                            "REPEAT(CHAR(65 + (a.n + b.n) % 26), 1000) FROM d a, d b, d c, d e, d f "
                            "WHERE f.n < 2";

struct TunnelBench {
    QTemporaryDir config;   // the registry store (accepted host keys) of this run
    std::unique_ptr<BlTest::SshServer> ssh;
    std::unique_ptr<TMyConnection> direct, tunnelled;
    QString error;

    TunnelBench()
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto server = BlTest::TestServer(&error);
        if (!server)
            return;
        ssh = std::make_unique<BlTest::SshServer>();
        if (!ssh->ok()) {
            error = ssh->why();
            return;
        }
        SetSSHHostKeyPrompt([](const TSSHHostKeyInfo&) { return true; });
        const int local = GetFreeTunnelPort(server->port, QStringLiteral("127.0.0.1"));
        try {
            RunSSHClient(ssh->user(), ssh->password(), local, true, QString(), ssh->port(), 10000,
                         QStringLiteral("127.0.0.1"), server->port);
            direct = open(*server, server->port);
            tunnelled = open(*server, local);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    ~TunnelBench()
    {
        direct.reset();
        tunnelled.reset();
        StopAllSSHClients();
    }
    static std::unique_ptr<TMyConnection> open(const BlTest::DbParams& p, int port)
    {
        auto c = std::make_unique<TMyConnection>();
        c->Server = QStringLiteral("127.0.0.1");
        c->Port = port;
        c->Username = p.user;
        c->Password = p.password;
        c->Connect();
        return c;
    }
};

TunnelBench& Bench()
{
    static TunnelBench bench;
    return bench;
}

void Fetch(benchmark::State& state, bool throughTunnel)
{
    TunnelBench& b = Bench();
    if (!b.error.isEmpty() || !b.direct) {
        state.SkipWithError(("no SSH tunnel: " + b.error).toStdString().c_str());
        return;
    }
    TMyConnection& c = throughTunnel ? *b.tunnelled : *b.direct;
    qint64 bytes = 0;
    for (auto _ : state) {
        auto r = c.OpenSQL(QString::fromLatin1(kSelect));
        bytes = 0;
        while (r->Next())
            bytes += r->Bytes(1).size() + r->Bytes(0).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["result_MB"] = double(bytes) / 1e6;
}

void BM_ResultDirectTcp(benchmark::State& state) { Fetch(state, false); }
void BM_ResultThroughSshTunnel(benchmark::State& state) { Fetch(state, true); }

BENCHMARK(BM_ResultDirectTcp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResultThroughSshTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
