/*
 * Paints a panel whose background is the panel colour, one solid colour or a banded gradient,
 * framed inward by an outer bevel, an optional border and an inner bevel, with an optional
 * caption. TJDPanelBackGround holds the fill settings and emits Changed on each real change. The
 * panel connects that signal to update, so every setting change schedules a repaint. PaintTo picks
 * the fill, then draws each frame part in a rectangle that the previous part has shrunk.
 */
#include "JdGradientPanelUn.h"

#include <QPainter>

#include <cmath>

namespace JdGradientPanelUn_detail {
// the system's colour of disabled text, the default of both ends
const QColor kGrayText(128, 128, 128);

// Draws width nested one-pixel rings and shrinks r on every side after each, so r comes back as
// the area inside the bevel.
void DrawBevel(QPainter& p, QRect& r, TPanelBevel bevel, int width, const QPalette& pal)
{
    if (bevel == bvNone)
        return;
    // a lowered bevel has the shadow at the top-left and the highlight at the bottom-right
    const QColor topLeft = pal.color(bevel == bvLowered ? QPalette::Dark : QPalette::Light);
    const QColor bottomRight = pal.color(bevel == bvLowered ? QPalette::Light : QPalette::Dark);
    for (int i = 0; i < width; ++i) {
        p.setPen(topLeft);
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(bottomRight);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
        r.adjust(1, 1, -1, -1);
    }
}
} // namespace JdGradientPanelUn_detail

// Both ends start equal, so PaintTo paints a new background in the panel colour until the ends
// differ or ForceFill is set.
TJDPanelBackGround::TJDPanelBackGround(QObject* parent)
    : QObject(parent), begin_(JdGradientPanelUn_detail::kGrayText), end_(JdGradientPanelUn_detail::kGrayText)
{
}

// Like every setter of this class, emits Changed only when the value really differs, so repeated
// calls cause no repaint.
void TJDPanelBackGround::SetBeginColor(const QColor& c)
{
    if (c == begin_)
        return;
    begin_ = c;
    emit Changed();
}

void TJDPanelBackGround::SetEndColor(const QColor& c)
{
    if (c == end_)
        return;
    end_ = c;
    emit Changed();
}

void TJDPanelBackGround::SetFillStyle(TBackFillStyle s)
{
    if (s == fill_)
        return;
    fill_ = s;
    emit Changed();
}

void TJDPanelBackGround::SetStep(int step)
{
    // Zero or less is refused, since PaintGradientRect would draw nothing with it.
    if (step <= 0 || step == step_)
        return;
    step_ = step;
    emit Changed();
}

void TJDPanelBackGround::SetMirrored(bool on)
{
    if (on == mirrored_)
        return;
    mirrored_ = on;
    emit Changed();
}

void TJDPanelBackGround::SetForceFill(bool on)
{
    if (on == force_)
        return;
    force_ = on;
    emit Changed();
}

void TJDPanelBackGround::SetBeginColorSolidPart(int percent)
{
    // Keeps the two solid parts at most 100 together: with endPart_ at 70, a request of 50 becomes
    // 30.
    percent = std::min(std::clamp(percent, 0, 100), 100 - endPart_);
    if (percent == beginPart_)
        return;
    beginPart_ = percent;
    emit Changed();
}

void TJDPanelBackGround::SetEndColorSolidPart(int percent)
{
    percent = std::min(std::clamp(percent, 0, 100), 100 - beginPart_);
    if (percent == endPart_)
        return;
    endPart_ = percent;
    emit Changed();
}

void PaintGradientRect(QPainter& p, const QRect& rect, const QColor& b, const QColor& e, int beginPart, int endPart,
                       bool horizontalBands, int step)
{
    if (rect.isEmpty() || step <= 0)
        return;
    const int length = horizontalBands ? rect.height() : rect.width();
    // the band [from, from + size) along the gradient's direction
    auto band = [&](int from, int size) {
        return horizontalBands ? QRect(rect.left(), rect.top() + from, rect.width(), size)
                               : QRect(rect.left() + from, rect.top(), size, rect.height());
    };
    int start = 0;
    int area = length;
    if (beginPart > 0 || endPart > 0) {
        // Integer division: a length of 200 and a beginPart of 10 give a 20-pixel band of b, and
        // the gradient covers only what lies between the solid bands.
        const int sb = beginPart * length / 100;
        const int se = endPart * length / 100;
        if (sb > 0)
            p.fillRect(band(0, sb), b);
        if (se > 0)
            p.fillRect(band(length - se, se), e);
        start = sb;
        area = length - sb - se;
        if (area <= 0)
            return;
    }
    const double target[3] = {double(e.red()), double(e.green()), double(e.blue())};
    double channel[3] = {double(b.red()), double(b.green()), double(b.blue())};
    double delta[3];
    for (int i = 0; i < 3; ++i)
        delta[i] = (target[i] - channel[i]) * step / area;
    for (int offset = 0; offset < area; offset += step) {
        const int size = std::min(step, area - offset);
        p.fillRect(band(start + offset, size), QColor(int(channel[0]), int(channel[1]), int(channel[2])));
        for (int i = 0; i < 3; ++i) {
            channel[i] += delta[i];
            // never past the end colour
            if ((delta[i] > 0 && channel[i] > target[i]) || (delta[i] < 0 && channel[i] < target[i]))
                channel[i] = target[i];
        }
    }
}

TJDGradientPanel::TJDGradientPanel(QWidget* parent) : QWidget(parent), bk_(new TJDPanelBackGround(this))
{
    connect(bk_, &TJDPanelBackGround::Changed, this, qOverload<>(&QWidget::update));
}

void TJDGradientPanel::SetBkGround(TJDPanelBackGround* bk)
{
    if (!bk || bk == bk_)
        return;
    // The panel owns its background, so the old one is deleted and the new one becomes its child,
    // connected as in the constructor; null or the current object changes nothing.
    delete bk_;
    bk_ = bk;
    bk_->setParent(this);
    connect(bk_, &TJDPanelBackGround::Changed, this, qOverload<>(&QWidget::update));
    update();
}

void TJDGradientPanel::SetCaption(const QString& c)
{
    caption_ = c;
    update();
}

void TJDGradientPanel::SetAlignment(Qt::Alignment a)
{
    alignment_ = a;
    update();
}

void TJDGradientPanel::SetBevelOuter(TPanelBevel b)
{
    bevelOuter_ = b;
    update();
}

void TJDGradientPanel::SetBevelInner(TPanelBevel b)
{
    bevelInner_ = b;
    update();
}

void TJDGradientPanel::SetBevelWidth(int w)
{
    bevelWidth_ = std::max(1, w);
    update();
}

void TJDGradientPanel::SetBorderWidth(int w)
{
    borderWidth_ = std::max(0, w);
    update();
}

QColor TJDGradientPanel::Color() const
{
    return palette().color(QPalette::Window);
}

void TJDGradientPanel::SetColor(const QColor& c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
    update();
}

void TJDGradientPanel::PaintTo(QPainter& p)
{
    using namespace JdGradientPanelUn_detail;
    const QRect client = rect();
    const TJDPanelBackGround& bk = *bk_;
    const QColor b = bk.BeginColor();
    const QColor e = bk.EndColor();
    // ForceFill with fill style bfsNone still takes a fill branch, with vertical bands because
    // horz is then false.
    const bool plain = !bk.ForceFill() && (bk.FillStyle() == bfsNone || b == e);
    if (plain) {
        p.fillRect(client, Color());
    } else if (b == e || bk.BeginColorSolidPart() == 100 || bk.EndColorSolidPart() == 100) {
        p.fillRect(client, (b == e || bk.BeginColorSolidPart() == 100) ? b : e);
    } else {
        const bool horz = bk.FillStyle() == bfsHorz;
        const int bp = bk.BeginColorSolidPart();
        const int ep = bk.EndColorSolidPart();
        if (!bk.Mirrored()) {
            PaintGradientRect(p, client, b, e, bp, ep, horz, bk.Step());
        } else if (horz) {
            // Each half spans h + 1 rows (columns when vertical), h being half rounded down, so
            // the halves overlap: height 10 gives rows 0..5 and 4..9, height 11 gives rows 0..5
            // and 5..10.
            const int h = client.height() / 2;
            if (h + 1 > 0)
                PaintGradientRect(p, QRect(0, 0, client.width(), h + 1), b, e, bp, ep, true, bk.Step());
            const int from = client.height() - h - 1;
            if (client.height() - from > 0)
                PaintGradientRect(p, QRect(0, from, client.width(), client.height() - from), e, b, ep, bp, true, bk.Step());
        } else {
            const int w = client.width() / 2;
            if (w + 1 > 0)
                PaintGradientRect(p, QRect(0, 0, w + 1, client.height()), b, e, bp, ep, false, bk.Step());
            const int from = client.width() - w - 1;
            if (client.width() - from > 0)
                PaintGradientRect(p, QRect(from, 0, client.width() - from, client.height()), e, b, ep, bp, false, bk.Step());
        }
    }
    QRect r = client;
    DrawBevel(p, r, bevelOuter_, bevelWidth_, palette());
    if (borderWidth_ > 0) {
        p.setPen(QPen(Color(), borderWidth_));
        // The stroke is centred on the rectangle, so the rectangle is inset by half the pen width;
        // even widths lose one more pixel on the right and bottom.
        const int half = borderWidth_ / 2;
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(half, half, -half - (borderWidth_ % 2 == 0 ? 1 : 0), -half - (borderWidth_ % 2 == 0 ? 1 : 0)));
        r.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    }
    DrawBevel(p, r, bevelInner_, bevelWidth_, palette());
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setBrush(Qt::NoBrush);
        p.setFont(font());
        const int h = p.fontMetrics().height(); // the height of "W"
        // Vertically centred in what is left inside the bevels and border, two pixels in from each
        // side; only the horizontal part of the alignment applies.
        const QRect textRect(r.left() + 2, r.top() + (r.height() - h) / 2, r.width() - 4, h);
        p.drawText(textRect, Qt::AlignVCenter | (alignment_ & Qt::AlignHorizontal_Mask), caption_);
    }
}

void TJDGradientPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintTo(p);
}
