#pragma once
// The gradient bars at the top and bottom of dialogs, child windows, wizards and progress
// dialogs: a panel that fills its background with a colour gradient.
#include <QColor>
#include <QObject>
#include <QWidget>

class QPainter;

enum TBackFillStyle { bfsNone, bfsHorz, bfsVert };
enum TPanelBevel { bvNone, bvLowered, bvRaised };

// How a panel fills its background. Every change of a value tells the panel (Changed).
class TJDPanelBackGround : public QObject {
    Q_OBJECT
public:
    explicit TJDPanelBackGround(QObject* parent = nullptr);

    QColor BeginColor() const { return begin_; }
    void SetBeginColor(const QColor& c);
    QColor EndColor() const { return end_; }
    void SetEndColor(const QColor& c);
    TBackFillStyle FillStyle() const { return fill_; }
    void SetFillStyle(TBackFillStyle s);
    int Step() const { return step_; }
    void SetStep(int step); // 0 or less is refused
    bool Mirrored() const { return mirrored_; }
    void SetMirrored(bool on);
    bool ForceFill() const { return force_; }
    void SetForceFill(bool on);
    // percentages, clamped to 0..100 and to 100 minus the other part
    int BeginColorSolidPart() const { return beginPart_; }
    void SetBeginColorSolidPart(int percent);
    int EndColorSolidPart() const { return endPart_; }
    void SetEndColorSolidPart(int percent);

signals:
    void Changed();

private:
    QColor begin_;
    QColor end_;
    TBackFillStyle fill_ = bfsNone;
    int step_ = 2;
    bool mirrored_ = false;
    bool force_ = false;
    int beginPart_ = 0;
    int endPart_ = 0;
};

// Fills rect with a gradient from b to e: horizontal bands (the colour changes from top to
// bottom) or vertical bands (from left to right), bands of step pixels, plain parts in percent.
void PaintGradientRect(QPainter& p, const QRect& rect, const QColor& b, const QColor& e, int beginPart, int endPart,
                       bool horizontalBands, int step);

class TJDGradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TJDGradientPanel(QWidget* parent = nullptr);

    TJDPanelBackGround* BkGround() const { return bk_; }
    // takes the object as the panel's background description (the panel owns it)
    void SetBkGround(TJDPanelBackGround* bk);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& c);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment a);
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel b);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);
    // the panel colour (plain panels, the border)
    QColor Color() const;
    void SetColor(const QColor& c);

    void PaintTo(QPainter& p);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TJDPanelBackGround* bk_;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    TPanelBevel bevelOuter_ = bvRaised;
    TPanelBevel bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
};

// A subclass without additions, used by some forms.
class TGradientPanel : public TJDGradientPanel {
    Q_OBJECT
public:
    using TJDGradientPanel::TJDGradientPanel;
};
