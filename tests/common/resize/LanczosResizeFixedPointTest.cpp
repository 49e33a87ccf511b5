// The Lanczos-3 resampler's fixed-point arithmetic and its threads: a flat colour comes out
// exactly (the weights of every pixel sum to one), and a big picture comes out the same
// whether one thread makes it or all of the pool's.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include "ScopedPoolThreads.h"
#include "uLanczosResize.h"

namespace {

struct TFlatCase {
    QSize from;
    QSize to;
};

class LanczosFlat : public ::testing::TestWithParam<TFlatCase> {};

TEST_P(LanczosFlat, KeepsAnOpaqueColourExactly)
{
    QImage flat(GetParam().from, QImage::Format_RGB32);
    flat.fill(qRgb(10, 200, 31));
    const QImage out = LanczosResize(flat, GetParam().to.width(), GetParam().to.height());
    ASSERT_EQ(out.size(), GetParam().to);
    ASSERT_EQ(out.format(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), qRgb(10, 200, 31)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanczosFlat,
                         ::testing::Values(TFlatCase{{2000, 10}, {7, 10}},  // thousands of taps
                                           TFlatCase{{10, 1500}, {3, 2}},   // thousands of rows
                                           TFlatCase{{333, 111}, {47, 301}},
                                           TFlatCase{{50, 50}, {1, 1}},
                                           TFlatCase{{3, 3}, {701, 5}},     // enlarged, odd width
                                           TFlatCase{{1, 1}, {9, 9}}));

TEST(LanczosResize, GivesTheSamePictureOnOneThreadAndOnMany)
{
    // sharp-edged noise with alpha, big enough for the work to be shared out
    QImage source(1203, 901, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            source.setPixel(x, y, (x / 7 + y / 5) % 3 == 0 ? 0u : seed | 0x20000000u);
        }
    // the columns first, the rows first, and enlarged
    for (const QSize to : {QSize(401, 300), QSize(600, 150), QSize(150, 600), QSize(1500, 1000)}) {
        SCOPED_TRACE(to.width());
        QImage one, many;
        {
            const BlTest::TScopedPoolThreads single(1);
            one = LanczosResize(source, to.width(), to.height());
        }
        {
            const BlTest::TScopedPoolThreads all(8);
            many = LanczosResize(source, to.width(), to.height());
        }
        ASSERT_EQ(one.format(), QImage::Format_ARGB32);
        ASSERT_EQ(one.size(), to);
        EXPECT_TRUE(one == many);
        // premultiplied inside: a colour never outgrows its alpha, so none is lost or made up
        const QImage pm = one.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pm.height(); y += 7)
            for (int x = 0; x < pm.width(); x += 3) {
                const QRgb p = reinterpret_cast<const QRgb*>(pm.constScanLine(y))[x];
                ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p));
            }
    }
}

} // namespace
