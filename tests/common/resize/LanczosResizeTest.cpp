// The Lanczos-3 resampler: it matches a reference Lanczos-3 result made by another program,
// rings at sharp edges no more than the filter itself does, keeps flat areas flat and alpha
// in bounds, and refuses sizes it cannot make.
//
// The reference pictures in data/ were made once with ImageMagick 6.9.11 (Q16) from
// data/sharp_edges.png:
//   convert sharp_edges.png -filter Lanczos -resize '100x75!' -strip -type TrueColor -depth 8 PNG24:sharp_edges_lanczos_100x75.png
//   convert sharp_edges.png -filter Lanczos -resize '360x270!' -strip -type TrueColor -depth 8 PNG24:sharp_edges_lanczos_360x270.png
// and sharp_edges.png itself with
//   convert -size 240x180 xc:'rgb(64,64,64)' +antialias -fill white -draw 'rectangle 20,20 99,89'
//     -fill 'rgb(200,30,40)' -draw 'rectangle 130,20 219,70' -fill 'rgb(20,160,60)'
//     -draw 'polygon 130,100 220,100 175,165' -fill black -draw 'rectangle 30,110 33,170'
//     -draw 'rectangle 40,110 40,170' -draw 'rectangle 46,110 47,170' -fill 'rgb(240,220,40)'
//     -draw 'circle 80,140 100,140' -strip -type TrueColor -depth 8 PNG24:sharp_edges.png
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>

#include "uLanczosResize.h"

namespace {

QString DataFile(const char* name)
{
    return QStringLiteral(BL_TEST_DATA_DIR "/") + QString::fromLatin1(name);
}

struct TDiff {
    int maxDiff = 0;
    double meanDiff = 0;
};

TDiff Compare(const QImage& a, const QImage& b)
{
    TDiff d;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            for (int c : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) {
                d.maxDiff = std::max(d.maxDiff, c);
                sum += c;
            }
        }
    d.meanDiff = sum / (3.0 * x.width() * x.height());
    return d;
}

struct TReferenceCase {
    const char* reference;
    int width;
    int height;
};

class LanczosReference : public ::testing::TestWithParam<TReferenceCase> {};

TEST_P(LanczosReference, MatchesTheReferenceWithinASmallError)
{
    const QImage source(DataFile("sharp_edges.png"));
    const QImage reference(DataFile(GetParam().reference));
    ASSERT_FALSE(source.isNull());
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(reference.size(), QSize(GetParam().width, GetParam().height));

    const QImage ours = LanczosResize(source, GetParam().width, GetParam().height);
    ASSERT_EQ(ours.size(), reference.size());
    const TDiff d = Compare(ours, reference);
    // float rounding and the order of the passes: a level or two at the sharpest edges
    EXPECT_LE(d.maxDiff, 3);
    EXPECT_LT(d.meanDiff, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanczosReference,
                         ::testing::Values(TReferenceCase{"sharp_edges_lanczos_100x75.png", 100, 75},
                                           TReferenceCase{"sharp_edges_lanczos_360x270.png", 360, 270}));

TEST(LanczosResize, DiffersFromBilinearScaling)
{
    // the reference is really Lanczos: Qt's smooth (bilinear/box) scaling is further away
    const QImage source(DataFile("sharp_edges.png"));
    const QImage reference(DataFile("sharp_edges_lanczos_360x270.png"));
    const QImage smooth = source.scaled(360, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_GT(Compare(smooth, reference).maxDiff, 10);
}

// A vertical step from grey 64 to grey 192 shrunk by 2.5 and enlarged by 2.5.
TEST(LanczosResize, RingsAtAStepNoMoreThanTheFilterAllows)
{
    QImage step(200, 20, QImage::Format_RGB32);
    for (int y = 0; y < step.height(); ++y)
        for (int x = 0; x < step.width(); ++x)
            step.setPixel(x, y, x < 100 ? qRgb(64, 64, 64) : qRgb(192, 192, 192));

    for (int width : {80, 500}) {
        SCOPED_TRACE(width);
        const QImage out = LanczosResize(step, width, 20);
        const double edge = width / 2.0;
        const double scale = double(width) / step.width();
        // the kernel reaches 3 source pixels (3 target pixels when shrinking) beyond the edge
        const double reach = 3.0 * std::max(scale, 1.0) + 1.0;
        int lowest = 255, highest = 0;
        for (int x = 0; x < width; ++x) {
            const int v = qRed(out.pixel(x, 10));
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            if (std::fabs(x + 0.5 - edge) > reach) {
                EXPECT_EQ(v, x < edge ? 64 : 192) << "at " << x;
            }
        }
        // Lanczos-3 overshoots a step by about 10 % of its height; 128 * 0.12 = 15
        EXPECT_LT(highest, 192 + 15);
        EXPECT_GT(lowest, 64 - 15);
        EXPECT_GT(highest, 192); // it is a sinc filter after all: it does ring a little
    }
}

TEST(LanczosResize, KeepsAFlatPictureFlatAndAlphaInBounds)
{
    QImage flat(333, 111, QImage::Format_ARGB32);
    flat.fill(QColor(10, 200, 30, 128));
    const QImage out = LanczosResize(flat, 47, 301);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            ASSERT_NEAR(qAlpha(p), 128, 1);
            ASSERT_NEAR(qRed(p), 10, 2);
            ASSERT_NEAR(qGreen(p), 200, 2);
            ASSERT_NEAR(qBlue(p), 30, 2);
        }
}

TEST(LanczosResize, RefusesWhatItCannotMake)
{
    const QImage source(4, 4, QImage::Format_RGB32);
    EXPECT_TRUE(LanczosResize(QImage(), 10, 10).isNull());
    EXPECT_TRUE(LanczosResize(source, 0, 10).isNull());
    EXPECT_TRUE(LanczosResize(source, 10, -1).isNull());
    EXPECT_EQ(LanczosResize(source, 1, 1).size(), QSize(1, 1));
}

TEST(LanczosResize, KernelHasItsZerosAndSupport)
{
    EXPECT_DOUBLE_EQ(Lanczos3Kernel(0), 1.0);
    for (double x : {1.0, 2.0, -1.0, -2.0, 3.0, 3.5, -7.0})
        EXPECT_NEAR(Lanczos3Kernel(x), 0.0, 1e-12) << x;
    EXPECT_LT(Lanczos3Kernel(1.5), 0.0); // the first negative lobe
    EXPECT_GT(Lanczos3Kernel(2.5), 0.0);
}

} // namespace
