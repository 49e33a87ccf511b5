#pragma once
// A label whose caption may carry a small tag language: <B>, <I>, <U>, <BIG>, <SMALL> (and
// their closing tags), <COLOR=Name>, links <A HREF=address>text</A>, <TAB>, <BR> and named
// parameters <VAR>name</VAR> filled in by OnGetParameter when the label is painted.
#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

enum TEllipsisType { etNone, etPath, etEnd };

// A link found in the last painting.
struct TFormatLabelAnchor {
    QString Attribute;   // upper case, e.g. "HREF"
    QString Value;       // trimmed
    QString Tag;         // the opening tag as written
    QList<QRect> Rects;  // where its text is (each once)
};

class TFormatLabel : public QWidget {
    Q_OBJECT
public:
    explicit TFormatLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QStringList CaptionStrings() const { return captionStrings_; }
    void SetCaptionStrings(const QStringList& lines);
    TEllipsisType EllipsisType() const { return ellipsis_; }
    void SetEllipsisType(TEllipsisType t);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool on);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment a);
    bool ShowText3D() const { return text3D_; }
    void SetShowText3D(bool on);
    bool ShowBeveled() const { return beveled_; }
    void SetShowBeveled(bool on);

    std::function<void(TFormatLabel*, const QString& value)> OnAnchorClick;
    std::function<void(TFormatLabel*, QString& nameToValue)> OnGetParameter;

    // The text after parameters, <TAB>, <BR> and blank lines are resolved (CR separates lines).
    QString TextToPaint() const;
    // Size the caption needs: widest line + 2, sum of the line heights + 2.
    QSize MeasureText() const;
    // The links of the last painting and the one under the mouse (-1: none).
    const QList<TFormatLabelAnchor>& Anchors() const { return anchors_; }
    int HotAnchor() const { return hot_; }
    int AnchorAt(const QPoint& p) const;
    // Paints the label into any painter (used by paintEvent).
    void PaintTo(QPainter& p);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The routine that opens "HREF" links; the default opens the address with the desktop.
    static void SetLinkOpener(std::function<void(const QString& address)> opener);
    static void OpenLink(const QString& address);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Walk;
    // Walks the text: measures it, and draws it when painter is given. Returns the size used.
    QSize WalkText(QPainter* painter, bool collectAnchors) const;
    int WalkLine(QPainter* painter, Walk& w, const QString& line, int x, int y, bool colours, int& width) const;
    bool HasTags(const QString& text) const;
    void Remeasure();

    QString caption_;
    QStringList captionStrings_;
    TEllipsisType ellipsis_ = etNone;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool text3D_ = false;
    bool beveled_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    mutable QList<TFormatLabelAnchor> anchors_;
    int hot_ = -1;
    bool pressedOnLink_ = false;
};

// --- case-insensitive text routines of the label ---------------------------------------------
// 1-based position of sub in s from the position from (below 1 counts as 1); 0 when absent.
int FmtPos(const QString& sub, const QString& s, int from = 1);
// The n-th (1-based) piece of s split at sep; empty when there is none.
QString FmtPiece(const QString& s, const QString& sep, int n);
// From the start of the opening tag up to the start of the following closing tag.
QString FmtTextBetweenTags(const QString& s, const QString& openTag, const QString& closeTag);
QString FmtRemoveAll(const QString& s, const QString& what);
QString FmtReplace(const QString& s, const QString& what, const QString& with, bool all);
// Replaces the span from an opening to a closing tag (the closing tag included or not).
QString FmtReplaceSpan(const QString& s, const QString& openTag, const QString& closeTag, const QString& with,
                       bool all, bool includeClose);
