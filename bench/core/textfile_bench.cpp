// Reading a 200 MB UTF-8 text file line by line: through the program's chunk decoder (with
// encoding detection and push-back at chunk ends) next to QFile::readLine + QString::fromUtf8
// of the same file. The file is made once per run in a temporary folder.
#include "UnicodeStrUtils.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace textfile_bench_detail {

constexpr qint64 kFileBytes = 200LL * 1024 * 1024;
constexpr qint64 kChunkBytes = 1024 * 1024;

// CSV rows of an import, with accented letters, a euro sign and a CJK name now and then.
const QString& sampleFile()
{
    // The static folder lives for the whole run, so the file stays in place between the two
    // benchmarks.
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("products.csv"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return path;
        // Three rows end in CRLF and one in LF alone; both readers split at '\n', so a CR stays in
        // the counted line.
        const QByteArray rows[] = {
            QByteArrayLiteral("10001;Crème brûlée set;Küchenzubehör;12,50 €;\"in stock\"\r\n"),
            QByteArrayLiteral("10002;Plain cotton t-shirt, size XL;apparel;9.99;in stock\r\n"),
            QByteArrayLiteral("10003;\xE6\x9D\xB1\xE4\xBA\xAC green tea 100 g;food;4.20;backorder\r\n"),
            QByteArrayLiteral("10004;Garden hose 25 m with brass fittings and quick connector;garden;29.00;in stock\n"),
        };
        QByteArray block;
        // The block repeats the rows in turn until it holds at least 4 MiB, so the file is written
        // in a few large writes instead of row by row.
        for (int i = 0; block.size() < 4 * 1024 * 1024; ++i)
            block += rows[i % 4];
        qint64 written = 0;
        // Only whole blocks are written, so the file ends on a block edge at or just past
        // kFileBytes; the throughput counters use kFileBytes, not the exact size.
        while (written < kFileBytes)
            written += f.write(block);
    }
    return path;
}

} // namespace textfile_bench_detail

static void BM_TextFile_ChunkDecoderLines(benchmark::State& state)
{
    const QString& path = textfile_bench_detail::sampleFile();
    qint64 lines = 0, chars = 0;
    for (auto _ : state) {
        // Starts at tekDetect in every pass, so each pass runs encoding detection again.
        TTextEncodingKind kind = tekDetect;
        auto file = OpenTextFile(path, kind);
        // Holds the text after the last newline of a chunk; it is put in front of the next chunk
        // so that a line cut by a chunk end is counted once.
        QString carry;
        while (!file->atEnd()) {
            QString chunk = DecodeStreamText(*file, kind, textfile_bench_detail::kChunkBytes);
            if (!carry.isEmpty())
                chunk.prepend(carry);
            qsizetype start = 0;
            // Each line keeps its '\n'. For example, the chunk "ab\ncd" gives the line "ab\n" (3
            // characters), and "cd" becomes the carry.
            for (qsizetype nl = chunk.indexOf(u'\n'); nl >= 0; nl = chunk.indexOf(u'\n', start)) {
                const QString line = chunk.mid(start, nl + 1 - start);
                chars += line.size();
                ++lines;
                start = nl + 1;
            }
            carry = chunk.mid(start);
        }
        // A last line with no newline still counts, just as QFile::readLine returns such a line.
        if (!carry.isEmpty()) {
            chars += carry.size();
            ++lines;
        }
        benchmark::DoNotOptimize(chars);
    }
    // Lines are summed over all passes, so this gives the lines of one pass.
    state.counters["lines"] = double(lines) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * textfile_bench_detail::kFileBytes);
}
BENCHMARK(BM_TextFile_ChunkDecoderLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

static void BM_TextFile_QFileReadLine(benchmark::State& state)
{
    const QString& path = textfile_bench_detail::sampleFile();
    qint64 lines = 0, chars = 0;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the sample file");
            return;
        }
        while (!file.atEnd()) {
            // readLine keeps the newline, so the character counts match the chunk decoder's for
            // the same line.
            const QString line = QString::fromUtf8(file.readLine());
            chars += line.size();
            ++lines;
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["lines"] = double(lines) / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * textfile_bench_detail::kFileBytes);
}
BENCHMARK(BM_TextFile_QFileReadLine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
