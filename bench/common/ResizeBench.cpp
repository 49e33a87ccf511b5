// Resizing a 4000 x 3000 photo-like picture to 800 x 600: the program's Lanczos-3 resampler
// next to Qt's smooth scaling (which filters less: it is no reference for quality, only for
// the time a picture upload may take).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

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

void BM_LanczosResize_4000x3000_to_800x600(benchmark::State& state)
{
    const QImage& src = Photo();
    for (auto _ : state) {
        QImage out = LanczosResize(src, 800, 600);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_LanczosResize_4000x3000_to_800x600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSmoothScaled_4000x3000_to_800x600(benchmark::State& state)
{
    const QImage& src = Photo();
    for (auto _ : state) {
        QImage out = src.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_QtSmoothScaled_4000x3000_to_800x600)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
