// Splitting a 100 MB dump into statements: the populated Magento dump repeated to 100 MB.
// SplitText splits text already in memory; ReadAndSplit is the restorer's path (chunks of
// UTF-8 read from a stream, decoded, split). Both must pass 100 MB of input per second on
// one core.
#include <benchmark/benchmark.h>

#include "TestDatabase.h"
#include "uDBUtils.h"
#include "uSQLTokenizer.h"

#include <QBuffer>
#include <QFile>

#include <zlib.h>

namespace {

// the dump's UTF-8 bytes repeated to at least 100 MB; empty when the fixture is absent
const QByteArray& dumpBytes()
{
    static const QByteArray bytes = [] {
        QByteArray one;
        const QString path = BlTest::FixturePath("magento1-populated.sql.gz");
        gzFile in = path.isEmpty() ? nullptr : gzopen(QFile::encodeName(path).constData(), "rb");
        if (!in)
            return QByteArray();
        char buf[1 << 16];
        int got = 0;
        while ((got = gzread(in, buf, sizeof buf)) > 0)
            one.append(buf, got);
        gzclose(in);
        if (!one.endsWith('\n'))
            one.append('\n');
        QByteArray all;
        all.reserve(100 * 1024 * 1024 + one.size());
        while (all.size() < 100 * 1024 * 1024)
            all.append(one);
        return all;
    }();
    return bytes;
}

void SplitText(benchmark::State& state)
{
    const QByteArray& bytes = dumpBytes();
    if (bytes.isEmpty()) {
        state.SkipWithError("the Magento fixtures are absent");
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    qsizetype statements = 0;
    for (auto _ : state) {
        TSQLScriptSplitter splitter;
        QStringList out;
        // in pieces of 2 MiB characters as the restorer feeds them, statements straddling
        for (qsizetype i = 0; i < text.size(); i += 0x200000) {
            out.clear();
            splitter.Feed(QStringView(text).mid(i, 0x200000), out);
            statements += out.size();
        }
        splitter.Finish(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    state.counters["statements"] = double(statements) / double(state.iterations());
}
BENCHMARK(SplitText)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReadAndSplit(benchmark::State& state)
{
    QByteArray bytes = dumpBytes();
    if (bytes.isEmpty()) {
        state.SkipWithError("the Magento fixtures are absent");
        return;
    }
    for (auto _ : state) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        TSQLScriptSplitter splitter;
        QStringList out;
        for (QString chunk = LoadTextFromStream(&buf, 0x200000, kEncodingUTF8); !chunk.isEmpty();
             chunk = LoadTextFromStream(&buf, 0x200000, kEncodingUTF8)) {
            out.clear();
            splitter.Feed(chunk, out);
        }
        splitter.Finish(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}
BENCHMARK(ReadAndSplit)->Unit(benchmark::kMillisecond)->Iterations(3);

// the one-shot routine of the text window and the change batch
void SplitSQLScriptWhole(benchmark::State& state)
{
    const QByteArray& bytes = dumpBytes();
    if (bytes.isEmpty()) {
        state.SkipWithError("the Magento fixtures are absent");
        return;
    }
    const QString text = QString::fromUtf8(bytes.left(10 * 1024 * 1024));
    for (auto _ : state) {
        QStringList out;
        QString rest;
        SplitSQLScript(text, rest, &out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * 10 * 1024 * 1024);
}
BENCHMARK(SplitSQLScriptWhole)->Unit(benchmark::kMillisecond);

} // namespace
