// Resizing a 4000 x 3000 photo-like picture to 800 x 600: the program's Lanczos-3 resampler
// next to Qt's smooth scaling (which filters less: it is no reference for quality, only for
// the time a picture upload may take), on one core and on all. Ours is meant to take at
// most four times Qt's time.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QThread>

#include <algorithm>
#include <chrono>

#include "ScopedPoolThreads.h"
#include "uLanczosResize.h"

namespace {

const QImage& Photo()
{
    static const QImage photo = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        QPainter p(&img);
        QRadialGradient g(QPointF(1800, 1300), 2600);
        g.setColorAt(0, QColor(250, 230, 180));
        g.setColorAt(1, QColor(20, 40, 90));
        p.fillRect(img.rect(), g);
        // sharp edges and fine detail
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 400; ++i) {
            p.setBrush(QColor((i * 37) % 256, (i * 91) % 256, (i * 53) % 256));
            p.drawRect((i * 131) % 3900, (i * 197) % 2900, 20 + i % 90, 15 + (i * 7) % 70);
        }
        return img;
    }();
    return photo;
}

QImage Ours(const QImage& src)
{
    return LanczosResize(src, 800, 600);
}

QImage Qts(const QImage& src)
{
    return src.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Both resizers at the thread count of the argument: Qt's smooth scaling spreads its work over
// Qt's global thread pool, and so does LanczosResize, so the pool's size is the count.
void OneCoreAndAll(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1);
    if (QThread::idealThreadCount() > 1)
        b->Arg(QThread::idealThreadCount());
}

void BM_LanczosResize_4000x3000_to_800x600(benchmark::State& state)
{
    const QImage& src = Photo();
    const BlTest::TScopedPoolThreads threads(int(state.range(0)));
    for (auto _ : state) {
        QImage out = Ours(src);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_LanczosResize_4000x3000_to_800x600)->Apply(OneCoreAndAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSmoothScaled_4000x3000_to_800x600(benchmark::State& state)
{
    const QImage& src = Photo();
    const BlTest::TScopedPoolThreads threads(int(state.range(0)));
    for (auto _ : state) {
        QImage out = Qts(src);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QtSmoothScaled_4000x3000_to_800x600)->Apply(OneCoreAndAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two one after the other in every iteration, so that a machine busy with other work
// slows both alike: the time is ours, the counters give both and how many times Qt's time
// ours takes ("ratio").
void BM_LanczosVsQtSmooth_4000x3000_to_800x600(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const QImage& src = Photo();
    const BlTest::TScopedPoolThreads threads(int(state.range(0)));
    double ours = 0, qts = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QImage a = Ours(src);
        benchmark::DoNotOptimize(a.constBits());
        const auto t1 = Clock::now();
        QImage b = Qts(src);
        benchmark::DoNotOptimize(b.constBits());
        const auto t2 = Clock::now();
        const double o = std::chrono::duration<double>(t1 - t0).count();
        ours += o;
        qts += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(o);
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ours_ms"] = 1000.0 * ours / n;
    state.counters["qt_ms"] = 1000.0 * qts / n;
    state.counters["ratio"] = qts > 0 ? ours / qts : 0.0;
}
BENCHMARK(BM_LanczosVsQtSmooth_4000x3000_to_800x600)->Apply(OneCoreAndAll)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
