#pragma once
// Picture resampling with the Lanczos-3 filter (sinc windowed by sinc over three lobes), done
// as two one-dimensional passes: every row is filtered to the new width, then every column of
// that to the new height. Shrinking widens the kernel by the shrink factor, so that every
// source pixel counts; at the borders the weights that fall inside the picture are
// renormalised. Colours are filtered premultiplied by their alpha, in fixed point (16-bit
// weights that sum to exactly one, 32-bit sums, 8-bit pixels between the passes); each
// pass's result is rounded and clamped to the pixel range. Large pictures are worked on by
// the threads of Qt's global pool.
#include <QImage>

// The Lanczos-3 kernel at x (0 outside -3..3).
double Lanczos3Kernel(double x);

// The picture resampled to width x height. A null picture, or a size below 1, gives a null
// picture. The result is Format_ARGB32 when the source has an alpha channel, else
// Format_RGB32.
QImage LanczosResize(const QImage& source, int width, int height);
