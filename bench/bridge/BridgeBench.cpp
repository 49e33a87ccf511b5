// Fetching the populated store through the bridge (php -S on loopback, gzip on, 1 MB
// fragments) and restoring it into the local copy, next to "mariadb-dump | mariadb" of the same
// database into a database of the same local server.
#include <benchmark/benchmark.h>

#include "../../tests/bridge/exchange/BridgeTestEnv.h"

#include "uBridgeController.h"
#include "uChangeBatch.h"
#include "uLocalDatabaseServer.h"
#include "uMyConnection.h"

#include <QProcess>

namespace {

// Skips the benchmark with a reason instead of failing when the fixtures, php or the environment
// are unavailable.
bool ready(benchmark::State& state)
{
    if (BlTest::FixturesDir().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("php")).isEmpty()) {
        state.SkipWithError("the Magento fixtures or php are absent");
        return false;
    }
    if (!BlBridgeTest::Env().ok) {
        state.SkipWithError(BlBridgeTest::Env().why.toStdString().c_str());
        return false;
    }
    return true;
}

void BM_BridgeGetAndRestore(benchmark::State& state)
{
    if (!ready(state))
        return;
    auto& env = BlBridgeTest::Env();
    // The bridge is started once, outside the timed loop, so its start-up is not measured.
    if (!env.startBridge(true, 1048576)) {
        state.SkipWithError("php -S does not start");
        return;
    }
    // Each iteration times one freshCopy; a failure ends the run with the environment's reason.
    for (auto _ : state) {
        if (!env.freshCopy()) {
            state.SkipWithError(env.why.toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_BridgeGetAndRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DumpPipeRestore(benchmark::State& state)
{
    if (!ready(state))
        return;
    auto& env = BlBridgeTest::Env();
    const auto p = BlTest::TestServer();
    // Only the tables that dumpedTables names are dumped.
    QStringList tables = env.dumpedTables();
    // The database is created once, before timing, and IF NOT EXISTS lets repeated runs reuse it.
    env.local->ExecSQL(QStringLiteral("CREATE DATABASE IF NOT EXISTS pipecopy"));
    const QString dump = QStringLiteral("mariadb-dump --host=%1 --port=%2 --user=%3 --password=%4 %5 %6")
                             .arg(p->host)
                             .arg(p->port)
                             .arg(p->user, p->password, env.store->Database, tables.join(QLatin1Char(' ')));
    const QString load = QStringLiteral("mariadb --socket=%1 --user=%2 pipecopy").arg(env.local->UnixSocket, env.local->Username);
    for (auto _ : state) {
        QProcess sh;
        // The shell pipe streams the dump straight into the loader. The exit code checked is sh's,
        // and the wait is limited to 600000 ms.
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), dump + QStringLiteral(" | ") + load});
        if (!sh.waitForFinished(600000) || sh.exitCode() != 0) {
            state.SkipWithError(sh.readAllStandardError().constData());
            return;
        }
    }
}
BENCHMARK(BM_DumpPipeRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
