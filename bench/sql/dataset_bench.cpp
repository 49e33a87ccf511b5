// Opening a query into a data set and walking every field of every row, next to
// mysql_store_result and a plain walk of the same rows. The data set should stay within
// 1.5 times the time and 2 times the bytes of the raw result ("bytes" counters).
#include <benchmark/benchmark.h>

#include <QFile>

#include "TestDatabase.h"
#include "uDataSet.h"

#include <mysql.h>

namespace {

// The typed walks rely on this column order: the first five columns are read as integers and the
// sixth as text.
const char* const kSelect = "SELECT value_id, entity_type_id, attribute_id, store_id, entity_id, value "
                            "FROM catalog_product_entity_varchar";

// the populated store with catalog_product_entity_varchar copied up to more than 100,000 rows
struct BenchStore {
    std::unique_ptr<BlTest::FixtureDatabase> db;
    std::unique_ptr<TMyConnection> conn;
    QString error;
    qint64 rows = 0;

    // On any failure, error gets the reason and conn stays null; every benchmark checks conn and
    // skips with that reason.
    BenchStore()
    {
        const auto server = BlTest::TestServer(&error);
        if (!server || BlTest::FixturesDir().isEmpty()) {
            error = "no server or no fixtures: " + error;
            return;
        }
        // Loads the populated fixture dump into its own database; if loading fails, the benchmarks
        // are skipped.
        db = std::make_unique<BlTest::FixtureDatabase>("magento1-populated.sql.gz", "blbench");
        if (!db->ok()) {
            error = db->error();
            return;
        }
        conn = BlTest::ConnectTestServer(db->name(), true);
        // Turned off so the copied rows, whose entity ids are new, are not checked against foreign
        // keys.
        conn->ExecSQL("SET FOREIGN_KEY_CHECKS = 0");
        // copies under new entity ids keep the unique key (entity, attribute, store) intact
        for (int k = 1; k <= 29; ++k)
            conn->ExecSQL(QString("INSERT INTO catalog_product_entity_varchar "
                                  "(entity_type_id, attribute_id, store_id, entity_id, value) "
                                  "SELECT entity_type_id, attribute_id, store_id, entity_id + %1, value "
                                  "FROM catalog_product_entity_varchar WHERE entity_id < 1000")
                              .arg(k * 1000));
        // Copies get entity ids of 1000 or more, so each of the 29 passes copies only the original
        // rows below 1000. For example, with k = 3, entity 17 becomes 3017. The table ends up with
        // up to 30 times those rows.
        rows = conn->GetValue("SELECT COUNT(*) FROM catalog_product_entity_varchar").toLongLong();
    }
};

// The static store is built on first use and shared by all four benchmarks, so the fixture is
// loaded once per run.
BenchStore& Store()
{
    static BenchStore store;
    return store;
}

// the bytes mysql_store_result holds for a result: per row its list entry, the column
// pointers and the values with their terminators
qint64 RawResultBytes(MYSQL_RES* res)
{
    // Estimates the bytes a stored result holds. For a row of 6 columns whose values total 40
    // bytes on a 64-bit build, that is sizeof(MYSQL_ROWS) + 7 × 8 + 40 + 6.
    const unsigned int cols = mysql_num_fields(res);
    qint64 bytes = 0;
    // The timed walk has already fetched every row, so the cursor is moved back to the first row
    // before counting.
    mysql_data_seek(res, 0);
    while (mysql_fetch_row(res)) {
        const unsigned long* len = mysql_fetch_lengths(res);
        bytes += qint64(sizeof(MYSQL_ROWS)) + qint64(sizeof(char*)) * (cols + 1);
        for (unsigned int c = 0; c < cols; ++c)
            bytes += qint64(len[c]) + 1;
    }
    return bytes;
}

void BM_RawStoreResultWalk(benchmark::State& state)
{
    BenchStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    MYSQL* m = s.conn->Handle();
    qint64 bytes = 0;
    for (auto _ : state) {
        if (mysql_real_query(m, kSelect, strlen(kSelect)) != 0) {
            state.SkipWithError(mysql_error(m));
            return;
        }
        MYSQL_RES* res = mysql_store_result(m);
        const unsigned int cols = mysql_num_fields(res);
        size_t sum = 0;
        // NULL values are skipped. Adding each length and first byte makes the walk read every
        // value's data, so the loop cannot be left out.
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            const unsigned long* len = mysql_fetch_lengths(res);
            for (unsigned int c = 0; c < cols; ++c)
                if (row[c])
                    sum += len[c] + size_t(row[c][0]);
        }
        benchmark::DoNotOptimize(sum);
        // Measuring the bytes and freeing the result are left out of the time; the counter keeps
        // the last pass's value.
        state.PauseTiming();
        bytes = RawResultBytes(res);
        mysql_free_result(res);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(s.rows);
    state.counters["bytes"] = double(bytes);
}

void BM_DataSetOpenWalk(benchmark::State& state)
{
    BenchStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        TMyQuery q;
        q.Connection = s.conn.get();
        q.SQL = kSelect;
        // The timed part includes opening the query, just as the raw walk times the query and
        // mysql_store_result.
        q.Open();
        const int fields = q.FieldCount();
        // Field pointers are looked up once per pass, so the row loop does not include looking
        // fields up by index.
        std::vector<TField*> f(static_cast<size_t>(fields), nullptr);
        for (int i = 0; i < fields; ++i)
            f[size_t(i)] = q.Fields(i);
        size_t sum = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            for (TField* field : f) {
                const char* d;
                qsizetype n;
                // d[0] is read only when n is nonzero, to match the raw walk's use of the first
                // byte.
                if (field->GetData(&d, &n))
                    sum += size_t(n) + size_t(n ? d[0] : 0);
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        // Compared with the raw walk's bytes counter, against the goal of at most 2 times.
        bytes = q.MemoryUsage();
        q.Close();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(s.rows);
    state.counters["bytes"] = double(bytes);
}

// the same walk reading typed values (numbers parsed, text decoded) on both sides
void BM_RawStoreResultTypedWalk(benchmark::State& state)
{
    BenchStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    MYSQL* m = s.conn->Handle();
    for (auto _ : state) {
        mysql_real_query(m, kSelect, strlen(kSelect));
        MYSQL_RES* res = mysql_store_result(m);
        qint64 sum = 0;
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            const unsigned long* len = mysql_fetch_lengths(res);
            // Columns 0 to 4 are parsed as integers. Column 5 is decoded from UTF-8 and counted in
            // UTF-16 units, matching AsString().size() in the data-set walk.
            for (int c = 0; c < 5; ++c)
                sum += row[c] ? QByteArray::fromRawData(row[c], qsizetype(len[c])).toLongLong() : 0;
            sum += row[5] ? QString::fromUtf8(row[5], qsizetype(len[5])).size() : 0;
        }
        benchmark::DoNotOptimize(sum);
        mysql_free_result(res);
    }
}

void BM_DataSetOpenTypedWalk(benchmark::State& state)
{
    BenchStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        TMyQuery q;
        q.Connection = s.conn.get();
        q.SQL = kSelect;
        q.Open();
        qint64 sum = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            for (int c = 0; c < 5; ++c)
                sum += q.Fields(c)->AsLargeInt();
            sum += q.Fields(5)->AsString().size();
        }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(BM_RawStoreResultWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetOpenWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStoreResultTypedWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetOpenTypedWalk)->Unit(benchmark::kMillisecond);
