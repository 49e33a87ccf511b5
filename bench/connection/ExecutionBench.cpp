// 10,000 single-row SELECTs and UPDATEs through the execution routines of the common data
// module, next to the same statements through bare client-library calls on the same
// connection. The *Overhead benchmarks run both ways alternately, statement by statement, so
// that a changing load of the machine meets both alike, and report the layer's overhead in
// per cent (counter overhead_pct; the goal is at most 10).
#include <benchmark/benchmark.h>

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uMainDataConnection.h"
#include "uMyConnection.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

namespace {

struct Store {
    QString db;
    std::unique_ptr<TMainDataConnection> main;
    bool ok = false;
    Store()
    {
        const auto server = BlTest::TestServer();
        if (!server)
            return;
        db = BlTest::CreateFreshDatabase("blbench");
        BlTest::ExecRoot("CREATE TABLE t (id INT PRIMARY KEY, qty INT) ENGINE=InnoDB", nullptr, db);
        BlTest::ExecRoot("INSERT INTO t VALUES (1, 1000000)", nullptr, db);
        TConfigItem* config = ManagerSettings()->AddConfigItem("bench");
        config->SetString("DatabaseUrl", server->host);
        config->SetInteger("DatabasePort", server->port);
        config->SetString("DatabaseUserName", server->user);
        config->SetString("DatabasePassword", server->password);
        config->SetString("DatabaseName", db);
        main = std::make_unique<TMainDataConnection>();
        main->SetConfig(config);
        main->CommonReconnectDataModule();
        ok = main->ZConnection1()->Connected();
    }
    ~Store()
    {
        main.reset();
        BlTest::DropDatabase(db);
    }
};

Store& TheStore()
{
    static Store s;
    return s;
}

const char* const kSelect = "SELECT qty FROM t WHERE id = 1";
const char* const kUpdate = "UPDATE t SET qty = qty - 1 WHERE id = 1";

void RunBareSelect()
{
    MYSQL* m = TheStore().main->ZConnection1()->Handle();
    mysql_real_query(m, kSelect, strlen(kSelect));
    MYSQL_RES* r = mysql_store_result(m);
    MYSQL_ROW row = mysql_fetch_row(r);
    benchmark::DoNotOptimize(row);
    mysql_free_result(r);
}

void RunBareUpdate()
{
    MYSQL* m = TheStore().main->ZConnection1()->Handle();
    mysql_real_query(m, kUpdate, strlen(kUpdate));
    benchmark::DoNotOptimize(mysql_affected_rows(m));
}

void BareSelect(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    for (auto _ : state)
        RunBareSelect();
}

void LayerSelect(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    for (auto _ : state)
        benchmark::DoNotOptimize(dmCommonData().GetSQLValue(kSelect));
}

void BareUpdate(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    for (auto _ : state)
        RunBareUpdate();
}

void LayerUpdate(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    for (auto _ : state)
        benchmark::DoNotOptimize(dmCommonData().ExecCustomSQL(kUpdate));
}

// 10,000 statements each way per iteration, alternating one by one. A busy machine delays
// single statements by milliseconds now and then: the medians of the statement times are
// compared (bare_us, layer_us, overhead_pct); the means are given too (overhead_mean_pct).
void Overhead(benchmark::State& state, void (*bare)(), void (*layer)())
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    using Clock = std::chrono::steady_clock;
    std::vector<double> bareTimes, layerTimes;
    bareTimes.reserve(10000);
    layerTimes.reserve(10000);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // the order within a pair alternates too
            const bool bareFirst = i % 2 == 0;
            const auto t0 = Clock::now();
            bareFirst ? bare() : layer();
            const auto t1 = Clock::now();
            bareFirst ? layer() : bare();
            const auto t2 = Clock::now();
            const double first = std::chrono::duration<double, std::micro>(t1 - t0).count();
            const double second = std::chrono::duration<double, std::micro>(t2 - t1).count();
            bareTimes.push_back(bareFirst ? first : second);
            layerTimes.push_back(bareFirst ? second : first);
        }
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); };
    const double bareUs = median(bareTimes);
    const double layerUs = median(layerTimes);
    state.counters["bare_us"] = bareUs;
    state.counters["layer_us"] = layerUs;
    state.counters["overhead_pct"] = (layerUs / bareUs - 1.0) * 100.0;
    state.counters["overhead_mean_pct"] = (mean(layerTimes) / mean(bareTimes) - 1.0) * 100.0;
}

void SelectOverhead(benchmark::State& state)
{
    Overhead(state, RunBareSelect, [] { benchmark::DoNotOptimize(dmCommonData().GetSQLValue(kSelect)); });
}

void UpdateOverhead(benchmark::State& state)
{
    Overhead(state, RunBareUpdate, [] { benchmark::DoNotOptimize(dmCommonData().ExecCustomSQL(kUpdate)); });
}

} // namespace

BENCHMARK(SelectOverhead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateOverhead)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSelect)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayerSelect)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareUpdate)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayerUpdate)->Iterations(10000)->Unit(benchmark::kMicrosecond);
