// A 20 MB result through the HTTP tunnel (our relay, bl_tunnel.php behind "php -S") next to
// the same result over direct TCP on loopback. The tunnel should stay within 4 times the
// direct time.
#include <benchmark/benchmark.h>

#include "TestDatabase.h"
#include "TestTunnelServer.h"
#include "uHTTPTunnel.h"
#include "uMyConnection.h"

#include <memory>

namespace HTTPTunnelBench_detail {

// 20,000 rows of about 1 KB each
const char* const kSelect = "WITH d(n) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
                            "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9) "
                            "SELECT a.n + 10 * b.n + 100 * c.n + 1000 * e.n + 10000 * f.n AS n, "
                            "REPEAT(CHAR(65 + (a.n + b.n) % 26), 1000) FROM d a, d b, d c, d e, d f "
                            "WHERE f.n < 2";

struct TBench {
    std::unique_ptr<BlTest::TunnelServer> php;
    std::unique_ptr<THTTPTunnelRelay> relay;
    std::unique_ptr<TMyConnection> direct, tunnelled;
    QString error;

    TBench()
    {
        const auto server = BlTest::TestServer(&error);
        if (!server)
            return;
        php = std::make_unique<BlTest::TunnelServer>(*server);
        if (!php->ok()) {
            error = php->why();
            return;
        }
        THTTPTunnelParams p;
        p.URL = php->url();
        p.UserName = server->user;
        p.Password = server->password;
        p.DatabaseHost = server->host;
        p.DatabasePort = server->port;
        try {
            relay = std::make_unique<THTTPTunnelRelay>(p);
            relay->Start();
            direct = open(*server, server->port);
            tunnelled = open(*server, relay->Port());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    ~TBench()
    {
        direct.reset();
        tunnelled.reset();
        relay.reset();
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

TBench& Bench()
{
    static TBench bench;
    return bench;
}

void Fetch(benchmark::State& state, bool throughTunnel)
{
    TBench& b = Bench();
    if (!b.error.isEmpty() || !b.direct) {
        state.SkipWithError(("no HTTP tunnel: " + b.error).toStdString().c_str());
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
void BM_ResultThroughHttpTunnel(benchmark::State& state) { Fetch(state, true); }

BENCHMARK(BM_ResultDirectTcp)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ResultThroughHttpTunnel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace HTTPTunnelBench_detail
