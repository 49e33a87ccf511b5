#pragma once
// A large button bound to an action: the action's icon, its caption in bold and its hint as
// a description underneath (the welcome page of the connection wizard is made of these).
#include <QPointer>
#include <QPushButton>
#include <QSize>

class QAction;
class QPainter;

class TcxBigButton : public QPushButton {
    Q_OBJECT
public:
    TcxBigButton(QWidget* owner, QAction* action);

    QAction* Action() const { return action_; }
    QString Description() const { return description_; }
    QSize GlyphSize() const { return glyphSize_; }
    void SetGlyphSize(const QSize& s);
    // Where the texts go: from the glyph width + 20 to the width - 10.
    QRect TextArea() const;
    // The caption's and the description's rectangles for the current size.
    void TextRects(QRect& caption, QRect& description) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void TakeHint();
    void SyncFromAction();
    QPointer<QAction> action_;
    QString description_;
    QSize glyphSize_;
};
