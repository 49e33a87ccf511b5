#include "uLanczosResize.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX__)
#include <immintrin.h>
#define BL_LANCZOS_ZEROUPPER 1
#endif

namespace uLanczosResize_detail {

constexpr double Pi = 3.14159265358979323846;
constexpr double Lobes = 3.0;
// fraction bits of the fixed-point weights (fewer only where a weight would not fit 16 bits)
constexpr int WeightBits = 14;
// pixels of slack after every row the horizontal filter reads: it reads four taps at a time
constexpr int RowSlack = 4;

#if defined(BL_LANCZOS_ZEROUPPER)
__attribute__((target("avx"))) void ZeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

// Qt's and the C library's AVX code may leave the upper halves of the vector registers in
// use; on many processors every SSE instruction (ours, and the maths library's) then waits
// on them, several times slower. Clearing them first costs one instruction.
inline void ClearUpperVectorHalves()
{
#if defined(BL_LANCZOS_ZEROUPPER)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        ZeroUpperHalves();
#endif
}

// The weights of one axis in fixed point: for every target position the first source
// position, the number of taps (rounded up to tapMultiple, the extra taps weigh nothing),
// and where its weights start in the one array of all weights. The weights of every target
// position sum to exactly 1 << shift.
struct TAxisWeights {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int> offset;
    std::vector<int16_t> weights;
    int shift = WeightBits;
    int maxCount = 1;
};

// The kernel at (first + k) / factor for every k of w, the same as Lanczos3Kernel gives it
// but with few sines: the sine of a third of the angle steps on by rotation (anew from the
// library every 32 taps), and sin(3t) = sin(t) (3 - 4 sin(t)^2) gives the other.
void KernelRow(double first, double factor, std::vector<double>& w)
{
    constexpr int Anew = 32;
    const double step = Pi / Lobes / factor;
    const double stepSin = std::sin(step);
    const double stepCos = std::cos(step);
    double s = 0.0;
    double c = 1.0;
    for (size_t k = 0; k < w.size(); ++k) {
        const double x = (first + double(k)) / factor;
        if (k % Anew == 0) {
            s = std::sin(Pi * x / Lobes);
            c = std::cos(Pi * x / Lobes);
        } else {
            const double t = s * stepCos + c * stepSin;
            c = c * stepCos - s * stepSin;
            s = t;
        }
        const double ax = std::fabs(x);
        if (ax < 1e-12) {
            w[k] = 1.0;
        } else if (ax >= Lobes) {
            w[k] = 0.0;
        } else {
            const double px = Pi * x;
            w[k] = Lobes * s * (3.0 - 4.0 * s * s) * s / (px * px);
        }
    }
}

TAxisWeights ComputeWeights(int sourceLength, int targetLength, int tapMultiple)
{
    TAxisWeights a;
    a.start.resize(targetLength);
    a.count.resize(targetLength);
    a.offset.resize(targetLength);
    const double scale = double(targetLength) / double(sourceLength);
    // shrinking stretches the kernel so that it covers every source pixel
    const double factor = std::max(1.0 / scale, 1.0);
    const double support = Lobes * factor;

    // the normalised weights in double first
    std::vector<int> first(static_cast<size_t>(targetLength));
    std::vector<int> taps(static_cast<size_t>(targetLength));
    std::vector<double> all;
    std::vector<double> w;
    double largest = 0.0;
    for (int i = 0; i < targetLength; ++i) {
        const double centre = (i + 0.5) / scale;
        int lo = std::max(int(std::floor(centre - support + 0.5)), 0);
        int stop = std::min(int(std::floor(centre + support + 0.5)), sourceLength);
        if (stop <= lo) { // cannot happen for sane sizes; keep the nearest pixel
            lo = std::clamp(int(centre), 0, sourceLength - 1);
            stop = lo + 1;
        }
        w.assign(size_t(stop - lo), 0.0);
        double density = 0.0;
        for (int j = lo; j < stop; ++j) {
            const double v = Lanczos3Kernel((j - centre + 0.5) / factor);
            w[size_t(j - lo)] = v;
            density += v;
        }
        if (density == 0.0) { // no weight at all: the nearest pixel
            std::fill(w.begin(), w.end(), 0.0);
            w[size_t(std::clamp(int(centre) - lo, 0, stop - lo - 1))] = 1.0;
            density = 1.0;
        }
        // zero weights at both ends cost time and give nothing
        int from = 0;
        int to = stop - lo;
        while (to - from > 1 && w[size_t(from)] == 0.0)
            ++from;
        while (to - from > 1 && w[size_t(to - 1)] == 0.0)
            --to;
        first[size_t(i)] = lo + from;
        taps[size_t(i)] = to - from;
        for (int k = from; k < to; ++k) {
            all.push_back(w[size_t(k)] / density);
            largest = std::max(largest, std::fabs(all.back()));
        }
    }

    // then in fixed point: as many fraction bits as keep every weight within 16 bits; what
    // the rounding loses or gains goes to the largest tap, so that flat areas stay flat
    int maxTaps = *std::max_element(taps.begin(), taps.end());
    while (a.shift > 1 && largest * double(1 << a.shift) + maxTaps > 32767.0)
        --a.shift;
    const int one = 1 << a.shift;
    size_t at = 0;
    for (int i = 0; i < targetLength; ++i) {
        const int n = taps[size_t(i)];
        const int padded = (n + tapMultiple - 1) / tapMultiple * tapMultiple;
        a.start[size_t(i)] = first[size_t(i)];
        a.count[size_t(i)] = padded;
        a.offset[size_t(i)] = int(a.weights.size());
        int sum = 0;
        const size_t base = a.weights.size();
        size_t centre = base;
        for (int k = 0; k < n; ++k, ++at) {
            const int v = int(std::lrint(all[at] * one));
            a.weights.push_back(int16_t(v));
            if (std::abs(v) > std::abs(int(a.weights[centre])))
                centre = base + size_t(k);
            sum += v;
        }
        a.weights[centre] = int16_t(a.weights[centre] + (one - sum));
        a.weights.resize(a.weights.size() + size_t(padded - n), 0);
        a.maxCount = std::max(a.maxCount, padded);
    }
    return a;
}

// One pixel from its four 32-bit channel sums: rounded, clamped to the byte range, and no
// colour above the alpha (the colours are premultiplied). Clamping after each pass also keeps
// the second pass from adding its ringing to the first one's.
inline uint32_t FinishPixel(const int32_t sum[4], int shift)
{
    const int32_t half = 1 << (shift - 1);
    const int32_t alpha = std::clamp((sum[3] + half) >> shift, 0, 255);
    uint32_t p = uint32_t(alpha) << 24;
    for (int c = 0; c < 3; ++c)
        p |= uint32_t(std::clamp((sum[c] + half) >> shift, 0, alpha)) << (8 * c);
    return p;
}

#if defined(__SSE2__)
// Four pixels from their channel sums (one pixel per register), as FinishPixel makes them.
inline __m128i FinishPixels(__m128i a0, __m128i a1, __m128i a2, __m128i a3, int shift)
{
    const __m128i half = _mm_set1_epi32(1 << (shift - 1));
    const __m128i shiftBy = _mm_cvtsi32_si128(shift);
    a0 = _mm_sra_epi32(_mm_add_epi32(a0, half), shiftBy);
    a1 = _mm_sra_epi32(_mm_add_epi32(a1, half), shiftBy);
    a2 = _mm_sra_epi32(_mm_add_epi32(a2, half), shiftBy);
    a3 = _mm_sra_epi32(_mm_add_epi32(a3, half), shiftBy);
    const __m128i px = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
    // every byte of a pixel limited by the pixel's alpha (the alpha by itself)
    __m128i alpha = _mm_srli_epi32(px, 24);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 8));
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    return _mm_min_epu8(px, alpha);
}
#endif

// One row filtered along x: in holds the source row with RowSlack pixels after its end,
// out gets one pixel per target position of w (four taps at a time).
void FilterRow(const uint32_t* in, const TAxisWeights& w, uint32_t* out)
{
    const int width = int(w.start.size());
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto tapSum = [&](int i) {
        const uint32_t* p = in + w.start[size_t(i)];
        const int16_t* k = w.weights.data() + w.offset[size_t(i)];
        const int n = w.count[size_t(i)];
        __m128i acc = _mm_setzero_si128();
        for (int j = 0; j < n; j += 4) {
            // pixels 0..3 as [p0 p2 p1 p3], then byte by byte p0 with p1 and p2 with p3
            const __m128i v = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i pairs = _mm_unpacklo_epi8(v, _mm_unpackhi_epi64(v, v));
            const __m128i k4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k + j));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_shuffle_epi32(k4, 0x00)));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), _mm_shuffle_epi32(k4, 0x55)));
        }
        return acc;
    };
    for (; x + 4 <= width; x += 4) {
        const __m128i px = FinishPixels(tapSum(x), tapSum(x + 1), tapSum(x + 2), tapSum(x + 3), w.shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), px);
    }
#endif
    for (; x < width; ++x) {
        const uint32_t* p = in + w.start[size_t(x)];
        const int16_t* k = w.weights.data() + w.offset[size_t(x)];
        const int n = w.count[size_t(x)];
        int32_t sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j)
            for (int c = 0; c < 4; ++c)
                sum[c] += int32_t((p[j] >> (8 * c)) & 0xff) * k[j];
        out[x] = FinishPixel(sum, w.shift);
    }
}

// One target row made of the source rows rows[0..n) (n even) with the weights k, width
// pixels each (two rows at a time).
void FilterColumn(const uint32_t* const* rows, const int16_t* k, int n, int width, int shift, uint32_t* out)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // the weights of each pair of rows, four times over, once for the whole row (on the
    // stack unless the picture shrinks a great deal)
    const int pairs = n / 2;
    alignas(16) int32_t local[64 * 4];
    std::vector<int32_t> many(size_t(pairs > 64 ? pairs * 4 : 0));
    int32_t* pairWeights = pairs > 64 ? many.data() : local;
    for (int j = 0; j < pairs; ++j)
        std::fill_n(pairWeights + 4 * j, 4, int32_t(uint16_t(k[2 * j])) | int32_t(uint32_t(uint16_t(k[2 * j + 1])) << 16));
    for (; x + 4 <= width; x += 4) {
        __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
        for (int j = 0; j < pairs; ++j) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * j] + x));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * j + 1] + x));
            // byte by byte the upper row with the lower one: one madd then weighs both
            const __m128i lo = _mm_unpacklo_epi8(r0, r1);
            const __m128i hi = _mm_unpackhi_epi8(r0, r1);
            const __m128i kk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairWeights + 4 * j));
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), kk));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), kk));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), kk));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), kk));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), FinishPixels(a0, a1, a2, a3, shift));
    }
#endif
    for (; x < width; ++x) {
        int32_t sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < n; ++j) {
            const uint32_t p = rows[j][x];
            for (int c = 0; c < 4; ++c)
                sum[c] += int32_t((p >> (8 * c)) & 0xff) * k[j];
        }
        out[x] = FinishPixel(sum, shift);
    }
}

// The rows that make target row y along the axis weights w: pointers to the n source rows
// (a tap beyond the picture weighs nothing and points at the first row).
template <class RowOf>
void GatherRows(const TAxisWeights& w, int y, const RowOf& rowOf, std::vector<const uint32_t*>& rows)
{
    const int start = w.start[size_t(y)];
    const int n = w.count[size_t(y)];
    rows.resize(size_t(n));
    const int16_t* k = w.weights.data() + w.offset[size_t(y)];
    for (int i = 0; i < n; ++i)
        rows[size_t(i)] = (i == 0 || k[i] != 0) ? rowOf(start + i) : rows[0];
}

// What the worker threads share: the parts of the job not taken yet and those done. The
// pool may start a worker after the job is over; it then finds nothing left and never
// touches the job.
struct TParallelState {
    std::atomic<int> next{0};
    int parts = 0;
    int done = 0;
    const std::function<void(int)>* job = nullptr;
    std::mutex lock;
    std::condition_variable finished;
};

void WorkOn(const std::shared_ptr<TParallelState>& s)
{
    for (;;) {
        const int part = s->next.fetch_add(1);
        if (part >= s->parts)
            return;
        ClearUpperVectorHalves();
        (*s->job)(part);
        std::lock_guard<std::mutex> g(s->lock);
        if (++s->done == s->parts)
            s->finished.notify_all();
    }
}

// Runs job(first, last) over [0, total) split in partsPerThread parts per thread (more parts
// share the work out better when other programs keep some cores busy), on as many threads as
// Qt's global pool has (the caller working too, so that it never waits on a busy pool), when
// the work is big enough to pay for them.
void RunParallel(int total, double workPerItem, int partsPerThread, const std::function<void(int, int)>& job)
{
    const double work = double(total) * workPerItem;
    const int poolThreads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    int threads = int(std::min<double>({double(poolThreads), std::floor(work / 2.0e6) + 1.0, double(total)}));
    threads = std::max(threads, 1);
    if (threads == 1) {
        ClearUpperVectorHalves();
        job(0, total);
        return;
    }
    const int parts = std::min(total, threads * partsPerThread);
    const std::function<void(int)> part = [&](int p) {
        job(int(int64_t(total) * p / parts), int(int64_t(total) * (p + 1) / parts));
    };
    auto s = std::make_shared<TParallelState>();
    s->parts = parts;
    s->job = &part;
    for (int t = 1; t < threads; ++t)
        QThreadPool::globalInstance()->start([s] { WorkOn(s); });
    WorkOn(s);
    std::unique_lock<std::mutex> g(s->lock);
    s->finished.wait(g, [&s] { return s->done == s->parts; });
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
    // without alpha every weight sum is exactly one, so the alpha stays 255
    QImage dst(width, height, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (src.isNull() || dst.isNull())
        return QImage();
    const int sw = src.width();
    const int sh = src.height();
    ClearUpperVectorHalves();
    const TAxisWeights wx = ComputeWeights(sw, width, 4);
    const TAxisWeights wy = ComputeWeights(sh, height, 2);
    const auto srcRow = [&src](int y) { return reinterpret_cast<const uint32_t*>(src.constScanLine(y)); };
    const auto dstRow = [&dst](int y) { return reinterpret_cast<uint32_t*>(dst.scanLine(y)); };
    const double tapsX = double(wx.weights.size()) / width;
    const double tapsY = double(wy.weights.size()) / height;

    // Every thread makes whole target rows through a small buffer of its own. The axis that
    // shrinks less goes first, as ImageMagick orders its passes (the columns first when both
    // shrink alike, as for a picture that keeps its aspect): the order decides where the
    // first pass's clamping cuts the ringing, so it follows the sizes alone.
    if (double(width) * sh <= double(height) * sw) {
        // columns first: the target row's source rows make one row of the full width, which
        // is then filtered along x
        RunParallel(height, sw * tapsY + width * tapsX, 16, [&](int first, int last) {
            std::vector<uint32_t> line(size_t(sw) + RowSlack, 0);
            std::vector<const uint32_t*> rows;
            for (int y = first; y < last; ++y) {
                GatherRows(wy, y, srcRow, rows);
                FilterColumn(rows.data(), wy.weights.data() + wy.offset[size_t(y)], wy.count[size_t(y)], sw, wy.shift, line.data());
                FilterRow(line.data(), wx, dstRow(y));
            }
        });
    } else {
        // rows first: the source rows filtered along x are kept in a ring, where the next
        // target rows (whose source rows overlap) find them again; every part of the work
        // fills its ring anew, so there are fewer parts
        const int ringSize = wy.maxCount;
        RunParallel(height, sh * tapsX * width / height + width * tapsY, 2, [&](int first, int last) {
            std::vector<uint32_t> line(size_t(sw) + RowSlack, 0);
            std::vector<uint32_t> ring(size_t(ringSize) * size_t(width));
            std::vector<int> slotRow(size_t(ringSize), -1);
            std::vector<const uint32_t*> rows;
            const auto filtered = [&](int row) {
                const int slot = row % ringSize;
                uint32_t* cached = ring.data() + size_t(slot) * size_t(width);
                if (slotRow[size_t(slot)] != row) {
                    std::memcpy(line.data(), srcRow(row), size_t(sw) * sizeof(uint32_t));
                    FilterRow(line.data(), wx, cached);
                    slotRow[size_t(slot)] = row;
                }
                return static_cast<const uint32_t*>(cached);
            };
            for (int y = first; y < last; ++y) {
                GatherRows(wy, y, filtered, rows);
                FilterColumn(rows.data(), wy.weights.data() + wy.offset[size_t(y)], wy.count[size_t(y)], width, wy.shift, dstRow(y));
            }
        });
    }
    return alpha ? dst.convertToFormat(QImage::Format_ARGB32) : dst;
}
