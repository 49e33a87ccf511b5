/*
 * Draws a large push button for an action: the style's button frame, the action's icon at 32x32 on
 * the left, its caption in bold and its hint as a wrapped description underneath. The button
 * copies text, icon and enabled state from the action whenever the action changes, and it triggers
 * the action when clicked. A tool tip set on the button becomes the description at the next paint.
 */
#include "uBigButton.h"

#include <QAction>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "uUtilsForms.h"

namespace uBigButton_detail {
// The action's hint: its status tip, or a tool tip of its own (not the caption Qt falls back on).
QString ActionHint(const QAction* a)
{
    if (!a)
        return QString();
    if (!a->statusTip().isEmpty())
        return a->statusTip();
    const QString tip = a->toolTip();
    // A tool tip equal to the caption without its mnemonic counts as no hint.
    return tip == StripMnemonic(a->text()) ? QString() : tip;
}
} // namespace uBigButton_detail

TcxBigButton::TcxBigButton(QWidget* owner, QAction* action) : QPushButton(owner), action_(action)
{
    description_ = uBigButton_detail::ActionHint(action);
    glyphSize_ = action && !action->icon().isNull() ? QSize(32, 32) : QSize(0, 0);
    if (action) {
        connect(action, &QAction::changed, this, &TcxBigButton::SyncFromAction);
        connect(this, &QPushButton::clicked, action, &QAction::trigger);
    }
    SyncFromAction();
    // Clearing the tip keeps the description from also showing as a tool tip, and it lets TakeHint
    // treat any non-empty tip as a new hint.
    setToolTip(QString());
    setMinimumHeight(64);
}

void TcxBigButton::SyncFromAction()
{
    if (!action_)
        return;
    setText(action_->text());
    setIcon(action_->icon());
    setEnabled(action_->isEnabled());
    update();
}

void TcxBigButton::SetGlyphSize(const QSize& s)
{
    glyphSize_ = s;
    update();
}

void TcxBigButton::TakeHint()
{
    // a hint set on the button later replaces the description
    if (!toolTip().isEmpty()) {
        description_ = toolTip();
        setToolTip(QString());
    }
}

QRect TcxBigButton::TextArea() const
{
    // With a 32-pixel glyph the text starts at x 52 and ends 10 pixels before the right edge,
    // which is 298 pixels wide on a 360-pixel button.
    return QRect(glyphSize_.width() + 20, 0, width() - 10 - (glyphSize_.width() + 20), height());
}

void TcxBigButton::TextRects(QRect& caption, QRect& description) const
{
    const QRect area = TextArea();
    QFont bold = font();
    bold.setBold(true);
    const int flags = Qt::TextWordWrap;
    const int w = std::max(1, area.width());
    const int ch = QFontMetrics(bold).boundingRect(QRect(0, 0, w, 10000), flags, StripMnemonic(text())).height();
    const int dh = description_.isEmpty() ? 0 : fontMetrics().boundingRect(QRect(0, 0, w, 10000), flags, description_).height();
    // Centres the caption and description vertically, allowing 23 pixels for margins and the gap
    // between them. For example, height 72, caption 16 and description 15 give g = 9, so the
    // caption covers y 19..34 and the description starts at y 38 with height 24.
    const int g = (height() - ch - dh - 23) / 2;
    caption = QRect(area.left(), g + 10, w, ch);
    description = QRect(area.left(), caption.bottom() + 1 + 3, w, std::max(0, height() - 10 - (caption.bottom() + 1 + 3)));
}

QSize TcxBigButton::sizeHint() const
{
    return QSize(360, 72);
}

void TcxBigButton::paintEvent(QPaintEvent*)
{
    TakeHint();
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Text and icon are cleared so that the style draws only the frame; both are painted below.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, opt);
    if (text().isEmpty())
        return;
    if (!icon().isNull() && !glyphSize_.isEmpty()) {
        const QPixmap pm = icon().pixmap(glyphSize_, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        p.drawPixmap(10, (height() - glyphSize_.height()) / 2, pm);
    }
    QRect captionRect, descRect;
    TextRects(captionRect, descRect);
    QFont bold = font();
    bold.setBold(true);
    const QString caption = StripMnemonic(text());
    auto drawTexts = [&](const QPoint& offset, const QColor& colour) {
        p.setPen(colour);
        p.setFont(bold);
        p.drawText(captionRect.translated(offset), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, caption);
        p.setFont(font());
        p.drawText(descRect.translated(offset), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, description_);
    };
    // A disabled button looks embossed: the texts are drawn in Light one pixel down and to the
    // right, then in Dark on top.
    if (!isEnabled())
        drawTexts(QPoint(1, 1), palette().color(QPalette::Light));
    drawTexts(QPoint(0, 0), palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Dark));
}
