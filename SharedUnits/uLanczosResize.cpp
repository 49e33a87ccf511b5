#include "uLanczosResize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace uLanczosResize_detail {

// four channels of one pixel (B, G, R, A as they lie in memory), worked on at once
typedef float v4f __attribute__((vector_size(16)));

constexpr double Pi = 3.14159265358979323846;
constexpr double Lobes = 3.0;

// The weights of one axis: for every target position the first source position and its
// weights (weights of all positions one after another in one array).
struct TAxisWeights {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<float> weights;
};

TAxisWeights ComputeWeights(int sourceLength, int targetLength)
{
    TAxisWeights a;
    a.start.resize(targetLength);
    a.count.resize(targetLength);
    a.offset.resize(targetLength);
    const double scale = double(targetLength) / double(sourceLength);
    // shrinking stretches the kernel so that it covers every source pixel
    const double factor = std::max(1.0 / scale, 1.0);
    const double support = Lobes * factor;
    std::vector<double> w;
    for (int i = 0; i < targetLength; ++i) {
        const double centre = (i + 0.5) / scale;
        int first = std::max(int(std::floor(centre - support + 0.5)), 0);
        int stop = std::min(int(std::floor(centre + support + 0.5)), sourceLength);
        if (stop <= first) { // cannot happen for sane sizes; keep the nearest pixel
            first = std::clamp(int(centre), 0, sourceLength - 1);
            stop = first + 1;
        }
        w.assign(size_t(stop - first), 0.0);
        double density = 0.0;
        for (int j = first; j < stop; ++j) {
            const double v = Lanczos3Kernel((j - centre + 0.5) / factor);
            w[size_t(j - first)] = v;
            density += v;
        }
        if (density == 0.0) { // no weight at all: the nearest pixel
            std::fill(w.begin(), w.end(), 0.0);
            w[size_t(std::clamp(int(centre) - first, 0, stop - first - 1))] = 1.0;
            density = 1.0;
        }
        // zero weights at both ends cost time and give nothing
        int lo = 0;
        int hi = stop - first;
        while (hi - lo > 1 && w[size_t(lo)] == 0.0)
            ++lo;
        while (hi - lo > 1 && w[size_t(hi - 1)] == 0.0)
            --hi;
        a.start[i] = first + lo;
        a.count[i] = hi - lo;
        a.offset[i] = int(a.weights.size());
        for (int k = lo; k < hi; ++k)
            a.weights.push_back(float(w[size_t(k)] / density));
    }
    return a;
}

inline v4f LoadPixel(quint32 p)
{
    return v4f{float(p & 0xff), float((p >> 8) & 0xff), float((p >> 16) & 0xff), float(p >> 24)};
}

// The first pass's result is kept within the pixel range (as an 8- or 16-bit pipeline keeps
// it): the second pass then does not add its ringing to the first one's, which would make
// the corners of bright areas overshoot twice.
inline v4f ClampPixel(v4f v)
{
    const float alpha = std::clamp(v[3], 0.0f, 255.0f);
    return v4f{std::clamp(v[0], 0.0f, alpha), std::clamp(v[1], 0.0f, alpha), std::clamp(v[2], 0.0f, alpha), alpha};
}

inline quint32 StorePixel(v4f v)
{
    // premultiplied: no colour may exceed the alpha
    const float alpha = std::clamp(v[3], 0.0f, 255.0f);
    const auto channel = [alpha](float c) { return quint32(std::lrint(std::clamp(c, 0.0f, alpha))); };
    return channel(v[0]) | (channel(v[1]) << 8) | (channel(v[2]) << 16) | (quint32(std::lrint(alpha)) << 24);
}

// Runs job(first, last) over [0, total) on several threads when the work is big enough.
void RunParallel(int total, double workPerItem, const std::function<void(int, int)>& job)
{
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const double work = double(total) * workPerItem;
    int threads = int(std::min<double>({double(hw), 16.0, std::floor(work / 2.0e6) + 1.0, double(total)}));
    threads = std::max(threads, 1);
    if (threads == 1) {
        job(0, total);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    const int step = (total + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = t * step;
        const int last = std::min(total, first + step);
        if (first < last)
            pool.emplace_back(job, first, last);
    }
    job(0, std::min(total, step));
    for (std::thread& th : pool)
        th.join();
}

inline v4f LoadPixel(const v4f& p)
{
    return p;
}

// Every row [0, rows) filtered along x to the target width: in(y) gives a source row of
// sourceWidth pixels, out(y) a target row, put(target, value) stores one pixel.
template <class In, class Out, class Put>
void FilterRows(int rows, int sourceWidth, const TAxisWeights& w, const In& in, const Out& out, const Put& put)
{
    const int width = int(w.start.size());
    RunParallel(rows, double(w.weights.size()) + sourceWidth, [&](int first, int last) {
        std::vector<v4f> row(static_cast<size_t>(sourceWidth));
        for (int y = first; y < last; ++y) {
            const auto* line = in(y);
            for (int x = 0; x < sourceWidth; ++x)
                row[size_t(x)] = LoadPixel(line[x]);
            auto* target = out(y);
            for (int x = 0; x < width; ++x) {
                const v4f* p = row.data() + w.start[size_t(x)];
                const float* k = w.weights.data() + w.offset[size_t(x)];
                const int n = w.count[size_t(x)];
                v4f acc = {0, 0, 0, 0};
                for (int i = 0; i < n; ++i)
                    acc += p[i] * k[i];
                put(target + x, acc);
            }
        }
    });
}

// Every target row [0, rows) made of the weighted source rows, rowWidth pixels each. The
// rows are worked on in strips of a few hundred pixels, and the source rows of a strip are
// converted once into a small ring that the next target rows (whose source rows overlap)
// read again from the cache.
template <class In, class Out, class Put>
void FilterColumns(int rows, int rowWidth, const TAxisWeights& w, const In& in, const Out& out, const Put& put)
{
    constexpr int Strip = 256;
    const int ringSize = std::max(1, *std::max_element(w.count.begin(), w.count.end()));
    const double taps = double(w.weights.size()) / double(std::max(rows, 1));
    RunParallel(rows, taps * rowWidth, [&](int first, int last) {
        std::vector<v4f> ring(static_cast<size_t>(ringSize) * Strip);
        std::vector<int> slotRow(static_cast<size_t>(ringSize));
        v4f acc[Strip];
        for (int x0 = 0; x0 < rowWidth; x0 += Strip) {
            const int width = std::min(Strip, rowWidth - x0);
            std::fill(slotRow.begin(), slotRow.end(), -1);
            for (int y = first; y < last; ++y) {
                const float* k = w.weights.data() + w.offset[size_t(y)];
                const int start = w.start[size_t(y)];
                const int n = w.count[size_t(y)];
                for (int x = 0; x < width; ++x)
                    acc[x] = v4f{0, 0, 0, 0};
                for (int i = 0; i < n; ++i) {
                    const int row = start + i;
                    const int slot = row % ringSize;
                    v4f* cached = ring.data() + size_t(slot) * Strip;
                    if (slotRow[size_t(slot)] != row) {
                        const auto* line = in(row) + x0;
                        for (int x = 0; x < width; ++x)
                            cached[x] = LoadPixel(line[x]);
                        slotRow[size_t(slot)] = row;
                    }
                    const float ki = k[i];
                    for (int x = 0; x < width; ++x)
                        acc[x] += cached[x] * ki;
                }
                auto* target = out(y) + x0;
                for (int x = 0; x < width; ++x)
                    put(target + x, acc[x]);
            }
        }
    });
}

} // namespace uLanczosResize_detail

double Lanczos3Kernel(double x)
{
    using namespace uLanczosResize_detail;
    x = std::fabs(x);
    if (x < 1e-12)
        return 1.0;
    if (x >= Lobes)
        return 0.0;
    const double px = Pi * x;
    return Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
}

QImage LanczosResize(const QImage& source, int width, int height)
{
    using namespace uLanczosResize_detail;
    if (source.isNull() || width < 1 || height < 1)
        return QImage();
    const bool alpha = source.hasAlphaChannel();
    const QImage src = source.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QImage dst(width, height, QImage::Format_ARGB32_Premultiplied);
    if (src.isNull() || dst.isNull())
        return QImage();
    const int sw = src.width();
    const int sh = src.height();
    const TAxisWeights wx = ComputeWeights(sw, width);
    const TAxisWeights wy = ComputeWeights(sh, height);
    const auto srcRow = [&src](int y) { return reinterpret_cast<const quint32*>(src.constScanLine(y)); };
    const auto dstRow = [&dst](int y) { return reinterpret_cast<quint32*>(dst.scanLine(y)); };
    const auto toFloat = [](v4f* out, v4f v) { *out = ClampPixel(v); };
    const auto toPixel = [](quint32* out, v4f v) { *out = StorePixel(v); };

    // The pass that makes the smaller intermediate picture goes first (the columns first
    // when both are the same, as for a picture that keeps its aspect).
    if (double(width) * (sh + height) > double(height) * (sw + width)) {
        std::unique_ptr<v4f[]> tmp(new v4f[size_t(width) * size_t(sh)]);
        const auto tmpRow = [&tmp, width](int y) { return tmp.get() + size_t(y) * size_t(width); };
        FilterRows(sh, sw, wx, srcRow, tmpRow, toFloat);
        FilterColumns(height, width, wy, [&](int y) { return static_cast<const v4f*>(tmpRow(y)); }, dstRow, toPixel);
    } else {
        std::unique_ptr<v4f[]> tmp(new v4f[size_t(sw) * size_t(height)]);
        const auto tmpRow = [&tmp, sw](int y) { return tmp.get() + size_t(y) * size_t(sw); };
        FilterColumns(height, sw, wy, srcRow, tmpRow, toFloat);
        FilterRows(height, sw, wx, [&](int y) { return static_cast<const v4f*>(tmpRow(y)); }, dstRow, toPixel);
    }
    return dst.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
