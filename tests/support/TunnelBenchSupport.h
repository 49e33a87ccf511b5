#pragma once
// What the tunnel benchmarks share: one 20 MB result fetched over a direct connection to the
// test server and over one through a tunnel, so the two times can be set side by side.
#include <benchmark/benchmark.h>

#include <QString>

#include "uMyConnection.h"

#include <memory>

namespace BlTest {

// 20,000 rows of about 1 KB each
inline const char* const kTunnelBenchSelect =
    "WITH d(n) AS (SELECT 0 UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
    "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9) "
    "SELECT a.n + 10 * b.n + 100 * c.n + 1000 * e.n + 10000 * f.n AS n, "
    "REPEAT(CHAR(65 + (a.n + b.n) % 26), 1000) FROM d a, d b, d c, d e, d f "
    "WHERE f.n < 2";

// The two connections of a tunnel benchmark; error says why they could not be made.
struct TunnelBenchConnections {
    std::unique_ptr<TMyConnection> direct, tunnelled;
    QString error;
};

// Fetches the result on every iteration over one of the connections; skips with
// "no <tunnelKind> tunnel: <error>" when the connections are missing.
inline void FetchTunnelBenchResult(benchmark::State& state, const TunnelBenchConnections& b, bool throughTunnel,
                                   const char* tunnelKind)
{
    if (!b.error.isEmpty() || !b.direct) {
        state.SkipWithError(("no " + QString::fromLatin1(tunnelKind) + " tunnel: " + b.error).toStdString().c_str());
        return;
    }
    TMyConnection& c = throughTunnel ? *b.tunnelled : *b.direct;
    qint64 bytes = 0;
    for (auto _ : state) {
        auto r = c.OpenSQL(QString::fromLatin1(kTunnelBenchSelect));
        bytes = 0;
        while (r->Next())
            bytes += r->Bytes(1).size() + r->Bytes(0).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["result_MB"] = double(bytes) / 1e6;
}

} // namespace BlTest
