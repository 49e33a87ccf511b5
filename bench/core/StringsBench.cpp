// Text replacement and Base64 of the shared routines next to Qt's own on the same input:
// 1 MB and 100 MB (characters for text, bytes for 8-bit data).
#include "uUtils.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kMB = 1024 * 1024;

// An SQL script of the kind the program prepares: a table-prefix marker and quotes in every row.
const QString& scriptText(qsizetype size)
{
    static QString small, large;
    QString& s = size <= kMB ? small : large;
    if (s.size() != size) {
        const QString row = QStringLiteral(
            "INSERT INTO /*PREFIX*/catalog_product_entity_varchar (entity_id, value) VALUES (17, 'Größe ''XL''');\n");
        s = row.repeated(size / row.size() + 1).left(size);
    }
    return s;
}

const QByteArray& binaryData(qsizetype size)
{
    static QByteArray small, large;
    QByteArray& b = size <= kMB ? small : large;
    if (b.size() != size) {
        b.resize(size);
        quint32 x = 2463534242u;
        for (qsizetype i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = char(x);
        }
    }
    return b;
}

// Runs fn on the input in every iteration and reports the input's bytes per second.
template <typename Input, typename Fn>
void run(benchmark::State& state, const Input& input, qsizetype bytes, Fn fn)
{
    for (auto _ : state) {
        auto out = fn(input);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

QString qtReplace(QString text, const QString& before, const QString& after)
{
    text.replace(before, after);
    return text;
}

// ---- ReplaceAll: a long pattern with a shorter replacement, and a one-character pattern
// that grows the text

void BM_ReplaceAll_Prefix(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) { return ReplaceAll(s, "/*PREFIX*/", "mg_"); });
}

void BM_QtReplace_Prefix(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) { return qtReplace(s, "/*PREFIX*/", "mg_"); });
}

void BM_ReplaceAll_Quote(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) { return ReplaceAll(s, "'", "\\'"); });
}

void BM_QtReplace_Quote(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) { return qtReplace(s, "'", "\\'"); });
}

// ---- Base64 of bytes and of UTF-16 text

void BM_Base64EncodeA(benchmark::State& state)
{
    const QByteArray& d = binaryData(state.range(0));
    run(state, d, d.size(), [](const QByteArray& b) { return Base64EncodeA(b); });
}

void BM_QtToBase64(benchmark::State& state)
{
    const QByteArray& d = binaryData(state.range(0));
    run(state, d, d.size(), [](const QByteArray& b) { return b.toBase64(); });
}

void BM_Base64Encode_Text(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) { return Base64Encode(s); });
}

void BM_QtToBase64_Text(benchmark::State& state)
{
    const QString& t = scriptText(state.range(0));
    run(state, t, t.size() * 2, [](const QString& s) {
        return QString::fromLatin1(
            QByteArray::fromRawData(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toBase64());
    });
}

void BM_Base64DecodeA(benchmark::State& state)
{
    const QByteArray e = binaryData(state.range(0)).toBase64();
    run(state, e, e.size(), [](const QByteArray& b) { return Base64DecodeA(b); });
}

void BM_QtFromBase64(benchmark::State& state)
{
    const QByteArray e = binaryData(state.range(0)).toBase64();
    run(state, e, e.size(), [](const QByteArray& b) { return QByteArray::fromBase64(b); });
}

// 1 MB as often as the library likes; 100 MB a few times (Qt's replace moves the tail of a
// 100 MB text again for every thousand hits: tens of seconds, so once)
#define BL_BENCH_SIZES(fn, largeIterations)                                         \
    BENCHMARK(fn)->Arg(kMB)->Unit(benchmark::kMillisecond);                          \
    BENCHMARK(fn)->Arg(100 * kMB)->Iterations(largeIterations)->Unit(benchmark::kMillisecond)

BL_BENCH_SIZES(BM_ReplaceAll_Prefix, 3);
BL_BENCH_SIZES(BM_QtReplace_Prefix, 1);
BL_BENCH_SIZES(BM_ReplaceAll_Quote, 3);
BL_BENCH_SIZES(BM_QtReplace_Quote, 1);
BL_BENCH_SIZES(BM_Base64EncodeA, 3);
BL_BENCH_SIZES(BM_QtToBase64, 3);
BL_BENCH_SIZES(BM_Base64Encode_Text, 3);
BL_BENCH_SIZES(BM_QtToBase64_Text, 3);
BL_BENCH_SIZES(BM_Base64DecodeA, 3);
BL_BENCH_SIZES(BM_QtFromBase64, 3);

} // namespace
