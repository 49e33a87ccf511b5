// Page 500 of 100 rows of a 100,000-row product table through the paging bar's pager and the
// grid model, next to the bare COUNT(*) and LIMIT/OFFSET statements through libmariadb.
// The paged path should stay within 1.5 times the bare one.
#include <benchmark/benchmark.h>

#include "TestDatabase.h"
#include "uDataSet.h"
#include "uDataSetModel.h"
#include "uFrameLimitQuery.h"

#include <mysql.h>

namespace {
// Holds the shared test database for both benchmarks. The constructor returns early when no test
// server is reachable, leaving conn null and error holding the reason; each benchmark then skips
// with that text. Otherwise it creates a fresh database and a 100,000-row table, filled in one
// INSERT … SELECT from the MariaDB sequence table seq_1_to_100000.
struct PagingStore {
    QString db, error;
    std::unique_ptr<TMyConnection> conn;
    PagingStore()
    {
        const auto server = BlTest::TestServer(&error);
        if (!server)
            return;
        db = BlTest::CreateFreshDatabase("blpaging");
        conn = BlTest::ConnectTestServer(db, true);
        conn->ExecSQL("CREATE TABLE catalog_product_entity (entity_id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                      "sku VARCHAR(64) NOT NULL, type_id VARCHAR(32) NOT NULL DEFAULT 'simple', "
                      "created_at DATETIME NULL, updated_at DATETIME NULL, KEY (sku))");
        conn->ExecSQL("INSERT INTO catalog_product_entity (sku, created_at, updated_at) "
                      "SELECT CONCAT('SKU-', seq), NOW(), NOW() FROM seq_1_to_100000");
    }
    // The connection is closed before the drop. The database is dropped only when the constructor
    // got far enough to name it.
    ~PagingStore()
    {
        conn.reset();
        if (!db.isEmpty())
            BlTest::DropDatabase(db);
    }
};

// A function-local static, so the table is built once on the first benchmark's first call and both
// benchmarks read the same rows.
PagingStore& Store()
{
    static PagingStore s;
    return s;
}

const char* const kSelect = "SELECT entity_id, sku, type_id, created_at, updated_at FROM catalog_product_entity";
const char* const kCount = "SELECT COUNT(*) FROM catalog_product_entity";

void BM_PageThroughPagerAndModel(benchmark::State& state)
{
    PagingStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    // Each iteration builds a new pager, query and model, so their setup cost is timed along with
    // the queries.
    for (auto _ : state) {
        TLimitQueryPager pager;
        pager.PageSize = 100;
        TMyQuery q;
        q.Connection = s.conn.get();
        TDataSetModel model(&q);
        // The pager's refresh hook closes q, rebuilds its SQL as the base SELECT plus the pager's
        // limit clause, and reopens it. The model reads q, so it shows whatever page the pager
        // asked for.
        pager.OnRefresh = [&] {
            q.Close();
            q.SQL = QString::fromLatin1(kSelect) + pager.GetLimitSQL();
            q.Open();
        };
        // The total comes from the same COUNT(*) that the bare benchmark sends, so both paths pay
        // for a count and one page read.
        pager.SetTotalRecords(s.conn->GetValue(QString::fromLatin1(kCount)).toInt());
        pager.GoToPage(500);
        qint64 chars = 0;
        // Every cell is read back as a string through the model, so the model's per-cell
        // conversion is part of the cost. The character total is kept alive so the reads are not
        // optimised away.
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                chars += model.data(model.index(r, c)).toString().size();
        benchmark::DoNotOptimize(chars);
        if (model.rowCount() != 100)
            state.SkipWithError("page 500 does not hold 100 rows");
    }
}
BENCHMARK(BM_PageThroughPagerAndModel)->Unit(benchmark::kMillisecond);

void BM_PageBareLibmariadb(benchmark::State& state)
{
    PagingStore& s = Store();
    if (!s.conn) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    MYSQL* m = s.conn->Handle();
    // Page 500 of 100 rows starts at offset (500 − 1) × 100 = 49900, so it returns rows 49901 to
    // 50000, the same window as the pager's page.
    const QByteArray page = QByteArray(kSelect) + " LIMIT 100 OFFSET 49900";
    for (auto _ : state) {
        // The count result is stored, fetched and freed before the page query, because libmariadb
        // needs a stored result released before the next statement on the same handle.
        mysql_query(m, kCount);
        MYSQL_RES* count = mysql_store_result(m);
        benchmark::DoNotOptimize(mysql_fetch_row(count));
        mysql_free_result(count);
        mysql_real_query(m, page.constData(), page.size());
        MYSQL_RES* res = mysql_store_result(m);
        qint64 chars = 0;
        const unsigned int cols = mysql_num_fields(res);
        // Each non-NULL cell is turned into a QString using its reported length, matching the
        // string work the model path does.
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            const unsigned long* len = mysql_fetch_lengths(res);
            for (unsigned int c = 0; c < cols; ++c)
                chars += row[c] ? QString::fromUtf8(row[c], qsizetype(len[c])).size() : 0;
        }
        benchmark::DoNotOptimize(chars);
        mysql_free_result(res);
    }
}
BENCHMARK(BM_PageBareLibmariadb)->Unit(benchmark::kMillisecond);
} // namespace
