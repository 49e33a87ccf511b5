// 10,000 single-row SELECTs and UPDATEs through the execution routines of the common data
// module, next to the same statements through bare client-library calls on the same
// connection.
#include <benchmark/benchmark.h>

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uMainDataConnection.h"
#include "uMyConnection.h"

#include <mysql.h>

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

void BareSelect(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    MYSQL* m = TheStore().main->ZConnection1()->Handle();
    for (auto _ : state) {
        mysql_real_query(m, kSelect, strlen(kSelect));
        MYSQL_RES* r = mysql_store_result(m);
        MYSQL_ROW row = mysql_fetch_row(r);
        benchmark::DoNotOptimize(row);
        mysql_free_result(r);
    }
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
    MYSQL* m = TheStore().main->ZConnection1()->Handle();
    for (auto _ : state) {
        mysql_real_query(m, kUpdate, strlen(kUpdate));
        benchmark::DoNotOptimize(mysql_affected_rows(m));
    }
}

void LayerUpdate(benchmark::State& state)
{
    if (!TheStore().ok)
        return state.SkipWithError("no test server");
    for (auto _ : state)
        benchmark::DoNotOptimize(dmCommonData().ExecCustomSQL(kUpdate));
}

} // namespace

BENCHMARK(BareSelect)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayerSelect)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareUpdate)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(LayerUpdate)->Iterations(10000)->Unit(benchmark::kMicrosecond);
