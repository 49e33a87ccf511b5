/*
 * Paints a QWidget label whose caption can carry tags for style, size, colour and links, and
 * provides case-insensitive string helpers. TextToPaint resolves parameters, <TAB>, <BR> and blank
 * lines into a CR-separated text. PaintTo draws text that has no tags and no 3D effect with a
 * single drawText call. Otherwise it runs WalkText, which measures each line with one WalkLine
 * pass and then draws it, after an optional shadow pass, each time from a fresh Walk state. The
 * collecting pass records link rectangles in anchors_, and the mouse handlers use them to track
 * the hot link, change the cursor and open or report the link that was clicked.
 */
#include "FormatLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace FormatLabel_detail {

// Closing tags have their own kinds so WalkLine can reset state; tagNone means that no tag starts
// at the position.
enum TagKind { tagNone, tagB, tagEndB, tagI, tagEndI, tagU, tagEndU, tagBig, tagEndBig, tagSmall, tagEndSmall, tagA, tagEndA, tagColor };

struct FoundTag {
    TagKind kind = tagNone;
    // The number of characters the tag occupies, which the walk skips past.
    int length = 0;
    QString argument; // the colour name, or "attribute=value" of a link
};

bool At(const QString& s, int pos, QLatin1String what)
{
    // A view cut short by the end of s compares unequal, so a partial tag at the end is not
    // matched.
    return QStringView(s).mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// The tag that starts at pos, in the order the label recognises them.
FoundTag TagAt(const QString& s, int pos)
{
    // Each simple tag is an exact text without attributes, compared in any letter case, so <b>
    // also counts.
    static const struct {
        const char* text;
        TagKind kind;
    } simple[] = {{"<B>", tagB}, {"</B>", tagEndB}, {"<I>", tagI}, {"</I>", tagEndI}, {"<U>", tagU},
                  {"</U>", tagEndU}, {"<BIG>", tagBig}, {"</BIG>", tagEndBig}, {"<SMALL>", tagSmall},
                  {"</SMALL>", tagEndSmall}};
    FoundTag t;
    if (pos >= s.size() || s[pos] != QLatin1Char('<'))
        return t;
    for (const auto& st : simple) {
        const QLatin1String text(st.text);
        if (At(s, pos, text)) {
            t.kind = st.kind;
            t.length = text.size();
            return t;
        }
    }
    // <A must be followed by whitespace, so <ABBR> is not a link. The argument is the trimmed text
    // up to the first >, for example "HREF=x". When no > follows, the < stays plain text.
    if (At(s, pos, QLatin1String("<A")) && pos + 2 < s.size() && s[pos + 2].isSpace()) {
        const int close = s.indexOf(QLatin1Char('>'), pos);
        if (close > 0) {
            t.kind = tagA;
            t.length = close - pos + 1;
            t.argument = s.mid(pos + 2, close - pos - 2).trimmed();
            return t;
        }
    }
    if (At(s, pos, QLatin1String("</A>"))) {
        t.kind = tagEndA;
        t.length = 4;
        return t;
    }
    // The colour name is the trimmed text between = and >, so <COLOR=Red> gives Red.
    if (At(s, pos, QLatin1String("<COLOR="))) {
        const int close = s.indexOf(QLatin1Char('>'), pos);
        if (close > 0) {
            t.kind = tagColor;
            t.length = close - pos + 1;
            t.argument = s.mid(pos + 7, close - pos - 7).trimmed();
            return t;
        }
    }
    return t;
}

// Returns the first < at or after from that starts a recognised tag, or s.size() when there is
// none. An unrecognised <, such as the one in a<b, is passed over and stays text.
int NextTag(const QString& s, int from)
{
    for (int p = s.indexOf(QLatin1Char('<'), from); p >= 0; p = s.indexOf(QLatin1Char('<'), p + 1)) {
        if (TagAt(s, p).kind != tagNone)
            return p;
    }
    return s.size();
}

bool IsWordChar(QChar c)
{
    // Only ASCII letters, digits and the listed punctuation count as word characters. Spaces and
    // every character from 128 upward are separators.
    const ushort u = c.unicode();
    if (u >= 128)
        return false;
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
        || QStringLiteral("!\"'().<>?[]_{}").contains(c);
}

// A word and the separators after it.
QStringList Runs(const QString& segment)
{
    // Each run is word characters followed by the separators after them, so "ab cd  e" gives "ab
    // ", "cd  " and "e". A segment that starts with separators yields them as a first run with no
    // word.
    QStringList runs;
    int i = 0;
    while (i < segment.size()) {
        const int start = i;
        while (i < segment.size() && IsWordChar(segment[i]))
            ++i;
        while (i < segment.size() && !IsWordChar(segment[i]))
            ++i;
        runs.append(segment.mid(start, i - start));
    }
    return runs;
}

// The program's colour names ("Red" is the colour clRed).
bool NamedColour(const QString& name, const QPalette& pal, QColor& out)
{
    static const struct {
        const char* name;
        QRgb rgb;
    } fixed[] = {{"clBlack", 0x000000}, {"clMaroon", 0x800000}, {"clGreen", 0x008000}, {"clOlive", 0x808000},
                 {"clNavy", 0x000080}, {"clPurple", 0x800080}, {"clTeal", 0x008080}, {"clGray", 0x808080},
                 {"clSilver", 0xC0C0C0}, {"clRed", 0xFF0000}, {"clLime", 0x00FF00}, {"clYellow", 0xFFFF00},
                 {"clBlue", 0x0000FF}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF}, {"clWhite", 0xFFFFFF},
                 {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xA6CAF0}, {"clCream", 0xFFFBF0},
                 {"clMedGray", 0xA0A0A4}, {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080}};
    // Prefixes the name with cl and compares in any letter case, so Red, red and RED all match
    // clRed.
    const QString cl = QStringLiteral("cl") + name;
    for (const auto& f : fixed) {
        if (cl.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
            out = QColor::fromRgb(f.rgb);
            return true;
        }
    }
    // System names read the label's palette roles when painting; an unknown name returns false and
    // leaves out unchanged.
    static const struct {
        const char* name;
        QPalette::ColorRole role;
    } system[] = {{"clWindowText", QPalette::WindowText}, {"clWindow", QPalette::Base},
                  {"clHighlight", QPalette::Highlight}, {"clHighlightText", QPalette::HighlightedText},
                  {"clBtnFace", QPalette::Button}, {"clBtnText", QPalette::ButtonText},
                  {"clBtnShadow", QPalette::Dark}, {"clBtnHighlight", QPalette::Light},
                  {"clHotLight", QPalette::Link}, {"clGrayText", QPalette::PlaceholderText},
                  {"clInfoBk", QPalette::ToolTipBase}, {"clInfoText", QPalette::ToolTipText}};
    for (const auto& s : system) {
        if (cl.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0) {
            out = pal.color(s.role);
            return true;
        }
    }
    return false;
}

std::function<void(const QString&)>& LinkOpener()
{
    // A single opener shared by every label; it stays empty until SetLinkOpener assigns one.
    static std::function<void(const QString&)> opener;
    return opener;
}

} // namespace FormatLabel_detail

// Drawing state for one line in one pass: the style flags, the size offset, the tag colour and,
// when collect is set, the link being gathered.
struct TFormatLabel::Walk {
    QFont base;
    bool bold = false, italic = false, underline = false;
    int sizeDelta = 0;
    QColor colour;
    QColor textColour; // the pass's colour without tags
    // Whether tag colours apply in this pass. The measuring and shadow passes pass false.
    bool colours = false;
    // Whether this pass appends links to anchors_. Only the main pass of a collecting WalkText
    // sets it.
    bool collect = false;
    // link state
    bool linkOpen = false;
    TFormatLabelAnchor link;
    int linkIndex = -1;
    // The style before the last <A>, restored at </A>. There is only one level, so a nested <A>
    // overwrites it.
    struct Saved {
        bool bold, italic, underline;
        int sizeDelta;
        QColor colour;
    } saved{};
    // The x at which wrapping starts a new row; INT_MAX without word wrap.
    int rightEdge = 0;

    // Tags only add bold, italic or underline to the base font and never remove them. The size
    // offset is applied in points, or scaled by 4/3 for pixel fonts. For example, pixel size 12
    // with one <BIG> (offset 2) gives 12 + 8/3 = 14. Sizes never drop below 1.
    QFont Font() const
    {
        QFont f = base;
        f.setBold(bold || base.bold());
        f.setItalic(italic || base.italic());
        f.setUnderline(underline || base.underline());
        if (sizeDelta != 0) {
            if (base.pointSizeF() > 0)
                f.setPointSizeF(std::max(1.0, base.pointSizeF() + sizeDelta));
            else
                f.setPixelSize(std::max(1, base.pixelSize() + sizeDelta * 4 / 3));
        }
        return f;
    }
};

TFormatLabel::TFormatLabel(QWidget* parent) : QWidget(parent)
{
    // Mouse tracking lets mouseMoveEvent follow the hot link without a button being held.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void TFormatLabel::SetCaption(const QString& caption)
{
    caption_ = caption;
    Remeasure();
}

void TFormatLabel::SetCaptionStrings(const QStringList& lines)
{
    captionStrings_ = lines;
    Remeasure();
}

// Ellipsis and auto size exclude each other, so turning on one turns off the other.
void TFormatLabel::SetEllipsisType(TEllipsisType t)
{
    ellipsis_ = t;
    if (t != etNone)
        autoSize_ = false;
    Remeasure();
}

void TFormatLabel::SetAutoSize(bool on)
{
    autoSize_ = on;
    if (on)
        ellipsis_ = etNone;
    Remeasure();
}

void TFormatLabel::SetWordWrap(bool on)
{
    wordWrap_ = on;
    Remeasure();
}

void TFormatLabel::SetAlignment(Qt::Alignment a)
{
    // Alignment moves lines within the label without changing the measured size, so a repaint is
    // enough.
    alignment_ = a;
    update();
}

void TFormatLabel::SetShowText3D(bool on)
{
    text3D_ = on;
    Remeasure();
}

void TFormatLabel::SetShowBeveled(bool on)
{
    beveled_ = on;
    update();
}

void TFormatLabel::Remeasure()
{
    // Resizes to the text only when auto size is on and no ellipsis is set. The layout hint and a
    // repaint are refreshed in every case.
    if (autoSize_ && ellipsis_ == etNone)
        resize(MeasureText());
    updateGeometry();
    update();
}

QString TFormatLabel::TextToPaint() const
{
    // The caption takes precedence. captionStrings_ are used only when the caption is empty; each
    // line loses its trailing whitespace and the lines are joined with CR LF.
    QString text = caption_;
    if (text.isEmpty()) {
        QStringList lines;
        for (QString line : captionStrings_) {
            while (!line.isEmpty() && line.back().isSpace())
                line.chop(1);
            lines.append(line);
        }
        text = lines.join(QStringLiteral("\r\n"));
    }
    // parameters: the first <VAR>name</VAR> each time round
    for (;;) {
        const int open = text.indexOf(QLatin1String("<VAR>"), 0, Qt::CaseInsensitive);
        if (open < 0)
            break;
        const int close = text.indexOf(QLatin1String("</VAR>"), open + 5, Qt::CaseInsensitive);
        if (close < 0)
            break;
        // The name between the tags goes to OnGetParameter to be replaced by its value; without a
        // handler the parameter is removed. VAR tags inside the value are stripped so the loop
        // cannot meet them again. For example, "A<VAR>x</VAR>B" with x mapped to 7 gives "A7B". A
        // <VAR> without a closing tag stops the loop and stays in the text.
        QString value = text.mid(open + 5, close - open - 5);
        if (OnGetParameter)
            OnGetParameter(const_cast<TFormatLabel*>(this), value);
        else
            value.clear();
        value.remove(QLatin1String("<VAR>"), Qt::CaseInsensitive);
        value.remove(QLatin1String("</VAR>"), Qt::CaseInsensitive);
        text.replace(open, close + 6 - open, value);
    }
    // <TAB> and <BR> are replaced in any letter case. Removing LF then leaves one CR per line
    // break, whether it came from CR LF or from <BR>.
    text.replace(QLatin1String("<TAB>"), QStringLiteral("\t"), Qt::CaseInsensitive);
    text.replace(QLatin1String("<BR>"), QStringLiteral("\r"), Qt::CaseInsensitive);
    text.remove(QLatin1Char('\n'));
    // Empty lines, at the start or between CRs, get a single space, so "\r\r\r" becomes " \r \r
    // \r".
    if (text.startsWith(QLatin1Char('\r')))
        text.prepend(QLatin1Char(' '));
    while (text.contains(QStringLiteral("\r\r")))
        text.replace(QStringLiteral("\r\r"), QStringLiteral("\r \r"));
    return text;
}

bool TFormatLabel::HasTags(const QString& text) const
{
    // <TAB> and <BR> are already resolved in this text, so only the style, colour and link tags
    // count.
    return FormatLabel_detail::NextTag(text, 0) < text.size();
}

// Walks one CR-free line from x, y. At each position it applies every tag found there. It then
// lays out the text up to the next tag, either as one run or, with word wrap, as word runs that
// start a new row when they would cross rightEdge. It draws only when a painter is given. It
// returns the height of all rows and sets width to the farthest x reached, measured from x.
int TFormatLabel::WalkLine(QPainter* painter, Walk& w, const QString& line, int x, int y, bool colours,
                           int& width) const
{
    using namespace FormatLabel_detail;
    w.colours = colours;
    const int lineStartX = x;
    // Row height starts from the current style's font and grows to the tallest font drawn on the
    // row.
    int rowH = QFontMetrics(w.Font()).height();
    int usedH = 0;
    int curX = x;
    width = 0;
    int pos = 0;
    while (pos < line.size()) {
        // every tag at this position
        for (FoundTag t = TagAt(line, pos); t.kind != tagNone; t = TagAt(line, pos)) {
            switch (t.kind) {
            case tagB: w.bold = true; break;
            case tagEndB: w.bold = false; break;
            case tagI: w.italic = true; break;
            case tagEndI: w.italic = false; break;
            case tagU: w.underline = true; break;
            case tagEndU: w.underline = false; break;
            // <BIG> and <SMALL> add or subtract 2 each time and stack, but any closing size tag
            // resets the offset to 0. So in <BIG><BIG>x</BIG>y, the y is drawn at the base size.
            case tagBig: w.sizeDelta += 2; break;
            case tagSmall: w.sizeDelta -= 2; break;
            case tagEndBig:
            case tagEndSmall: w.sizeDelta = 0; break;
            case tagColor: {
                QColor c;
                // Colour tags are ignored in passes without colours, and unknown names keep the
                // current colour.
                if (w.colours && NamedColour(t.argument, palette(), c))
                    w.colour = c;
                break;
            }
            case tagA: {
                w.saved = {w.bold, w.italic, w.underline, w.sizeDelta, w.colour};
                w.underline = true;
                // The index this link will take when appended to anchors_. Comparing it with hot_
                // from the previous painting picks the fixed hot colour; other links use the
                // palette highlight.
                const int index = w.collect ? int(anchors_.size()) : -1;
                if (w.colours)
                    w.colour = (index >= 0 && index == hot_) ? QColor(0, 102, 204) : palette().color(QPalette::Highlight);
                if (w.collect) {
                    // Splits at the first =, so HREF = "a b" gives Attribute HREF and Value a b. A
                    // pair of matching single or double quotes is removed and the rest trimmed.
                    // Without an =, the value is empty.
                    const int eq = t.argument.indexOf(QLatin1Char('='));
                    w.linkOpen = true;
                    w.link = TFormatLabelAnchor();
                    w.link.Attribute = (eq >= 0 ? t.argument.left(eq) : t.argument).trimmed().toUpper();
                    QString value = eq >= 0 ? t.argument.mid(eq + 1).trimmed() : QString();
                    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
                        && value.back() == value.front())
                        value = value.mid(1, value.size() - 2).trimmed();
                    w.link.Value = value;
                    w.link.Tag = line.mid(pos, t.length);
                }
                break;
            }
            case tagEndA:
                // Restores the style saved at <A> even when no link is open. The link is stored
                // once, at the first </A>.
                w.bold = w.saved.bold;
                w.italic = w.saved.italic;
                w.underline = w.saved.underline;
                w.sizeDelta = w.saved.sizeDelta;
                w.colour = w.saved.colour;
                if (w.collect && w.linkOpen) {
                    anchors_.append(w.link);
                    w.linkOpen = false;
                }
                break;
            case tagNone: break;
            }
            pos += t.length;
        }
        if (pos >= line.size())
            break;
        // The text up to the next recognised tag is laid out in one font; unrecognised <
        // characters stay part of it.
        const int next = NextTag(line, pos);
        const QString segment = line.mid(pos, next - pos);
        const QStringList runs = wordWrap_ ? Runs(segment) : QStringList{segment};
        const QFont font = w.Font();
        const QFontMetrics fm(font);
        for (QString run : runs) {
            int rw = fm.horizontalAdvance(run);
            // A run that would cross rightEdge moves to a new row unless it already begins the
            // row, so a word wider than the label overflows. A leading space is dropped on the new
            // row, and the row height restarts from the current font.
            if (wordWrap_ && curX + rw > w.rightEdge && curX > lineStartX) {
                usedH += rowH;
                rowH = fm.height();
                curX = lineStartX;
                if (run.startsWith(QLatin1Char(' ')))
                    run.remove(0, 1);
                rw = fm.horizontalAdvance(run);
            }
            rowH = std::max(rowH, fm.height());
            // Each run gets its own rectangle. While a link is open, these rectangles are added to
            // its Rects, skipping duplicates.
            const QRect r(curX, y + usedH, rw, fm.height());
            if (painter) {
                painter->setFont(font);
                // Tag colours are used only in colour passes; otherwise the pass's textColour
                // applies, which gives the shadow its single colour.
                painter->setPen(w.colour.isValid() && w.colours ? w.colour : w.textColour);
                painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, run);
            }
            if (w.collect && w.linkOpen && !w.link.Rects.contains(r))
                w.link.Rects.append(r);
            curX += rw;
            width = std::max(width, curX - x);
        }
        pos = next;
    }
    if (w.collect && w.linkOpen) { // a link still open ends with its line
        anchors_.append(w.link);
        w.linkOpen = false;
    }
    // The finished rows plus the current one.
    return usedH + rowH;
}

// Splits the text at CR and handles each line in two or three passes. A measuring WalkLine,
// without painter or colours, gives the line's width and height. With a painter, an optional
// shadow pass follows one pixel right and down, then the main pass at the aligned x. The result is
// the widest line plus 2 and the sum of the line heights plus 2.
QSize TFormatLabel::WalkText(QPainter* painter, bool collectAnchors) const
{
    const QString text = TextToPaint();
    const QStringList lines = text.split(QLatin1Char('\r'));
    // Only the main pass collects, so each link is stored once per painting.
    if (collectAnchors)
        anchors_.clear();
    const QRect area = rect();
    int y = area.top() + 1;
    int widest = 0;
    int total = 0;
    // Disabled labels and 3D text both get the shadow pass: Dark when enabled, Light when
    // disabled.
    const bool shadowPass = painter && (!isEnabled() || text3D_);
    for (const QString& line : lines) {
        // measure first, then place per alignment
        Walk m;
        // Each line starts from a fresh Walk, so a style opened on one line does not carry over to
        // the next.
        m.base = font();
        m.rightEdge = wordWrap_ ? area.right() : INT_MAX;
        int lineW = 0;
        const int lineH = WalkLine(nullptr, m, line, 0, 0, false, lineW);
        widest = std::max(widest, lineW);
        if (painter) {
            // Right alignment ends the line one pixel inside the right edge. Centring splits the
            // spare width, so a width of 100 and a line of 60 give x = left + 20.
            int x = area.left() + 1;
            if (alignment_ & Qt::AlignRight)
                x = area.right() + 1 - lineW - 1;
            else if (alignment_ & Qt::AlignHCenter)
                x = area.left() + (area.width() - lineW) / 2;
            if (shadowPass) {
                Walk s;
                s.base = font();
                s.rightEdge = m.rightEdge;
                s.textColour = isEnabled() ? palette().color(QPalette::Dark) : palette().color(QPalette::Light);
                int ignored = 0;
                WalkLine(painter, s, line, x + 1, y + 1, false, ignored);
            }
            Walk d;
            d.base = font();
            d.rightEdge = m.rightEdge;
            d.collect = collectAnchors;
            d.textColour = isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Dark);
            int ignored = 0;
            WalkLine(painter, d, line, x, y, isEnabled(), ignored);
        }
        y += lineH;
        total += lineH;
    }
    return QSize(widest + 2, total + 2);
}

QSize TFormatLabel::MeasureText() const
{
    // Measuring walks without a painter, so nothing is drawn and anchors_ is left as it is.
    return WalkText(nullptr, false);
}

QSize TFormatLabel::sizeHint() const
{
    return MeasureText();
}

QSize TFormatLabel::minimumSizeHint() const
{
    // With word wrap the text reflows, so the label may shrink to nothing; without it, the full
    // text size is the minimum.
    return wordWrap_ ? QSize(0, 0) : MeasureText();
}

void TFormatLabel::PaintTo(QPainter& p)
{
    const QRect r = rect();
    // The bevel draws the left and top edges in Dark and the right and bottom edges in Light.
    if (beveled_) {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(r.bottomLeft(), r.topLeft());
        p.drawLine(r.topLeft(), r.topRight());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomRight(), r.bottomLeft());
    }
    const QString text = TextToPaint();
    // Text with no tags and no 3D effect goes through a single drawText, which is the only path
    // that applies the ellipsis. anchors_ is cleared because this path records no links.
    if (!text3D_ && !HasTags(text)) {
        // a plain label
        anchors_.clear();
        int flags = Qt::TextExpandTabs | Qt::AlignTop;
        flags |= (alignment_ & Qt::AlignRight) ? Qt::AlignRight : (alignment_ & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        p.setFont(font());
        p.setPen(palette().color(isEnabled() ? QPalette::WindowText : QPalette::Dark));
        const QRect area = r.adjusted(1, 1, -1, -1);
        if (ellipsis_ != etNone) {
            // Path ellipsis elides in the middle and end ellipsis at the right. Each line is
            // elided separately to the area width, and word wrap is then not applied.
            const Qt::TextElideMode mode = ellipsis_ == etPath ? Qt::ElideMiddle : Qt::ElideRight;
            QStringList lines;
            for (const QString& line : shown.split(QLatin1Char('\n')))
                lines.append(fontMetrics().elidedText(line, mode, area.width()));
            shown = lines.join(QLatin1Char('\n'));
        } else if (wordWrap_) {
            flags |= Qt::TextWordWrap;
        }
        p.drawText(area, flags, shown);
        return;
    }
    WalkText(&p, true);
}

void TFormatLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintTo(p);
}

int TFormatLabel::AnchorAt(const QPoint& pt) const
{
    // Returns the first anchor with a rectangle that holds the point strictly inside its edges, or
    // -1 when there is none.
    for (int i = 0; i < anchors_.size(); ++i) {
        for (const QRect& r : anchors_[i].Rects) {
            if (r.contains(pt, true))
                return i;
        }
    }
    return -1;
}

void TFormatLabel::mouseMoveEvent(QMouseEvent* e)
{
    const int hot = AnchorAt(e->position().toPoint());
    // Only a change of hot link updates the cursor and repaints; the repaint colours the new hot
    // link.
    if (hot != hot_) {
        hot_ = hot;
        if (hot >= 0)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void TFormatLabel::leaveEvent(QEvent* e)
{
    // Leaving the widget clears the hot link so it is no longer painted as hot.
    if (hot_ >= 0) {
        hot_ = -1;
        update();
    }
    unsetCursor();
    QWidget::leaveEvent(e);
}

void TFormatLabel::mouseReleaseEvent(QMouseEvent* e)
{
    // Only a left-button release inside the widget counts. HREF links open through OpenLink; other
    // attributes pass their value to OnAnchorClick. clicked is emitted for every such release, on
    // a link or not.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        const int i = AnchorAt(e->position().toPoint());
        if (i >= 0) {
            const TFormatLabelAnchor a = anchors_[i];
            if (a.Attribute == QLatin1String("HREF"))
                OpenLink(a.Value);
            else if (OnAnchorClick)
                OnAnchorClick(this, a.Value);
        }
        emit clicked();
    }
    QWidget::mouseReleaseEvent(e);
}

void TFormatLabel::changeEvent(QEvent* e)
{
    // Font and enabled changes both alter what is measured or painted, so the label remeasures.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::EnabledChange)
        Remeasure();
    QWidget::changeEvent(e);
}

void TFormatLabel::SetLinkOpener(std::function<void(const QString&)> opener)
{
    FormatLabel_detail::LinkOpener() = std::move(opener);
}

void TFormatLabel::OpenLink(const QString& address)
{
    // Uses the opener set by SetLinkOpener. Without one, QUrl::fromUserInput turns the address
    // into a URL for QDesktopServices.
    if (auto& opener = FormatLabel_detail::LinkOpener())
        opener(address);
    else
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

// --- text routines ---------------------------------------------------------------------------

int FmtPos(const QString& sub, const QString& s, int from)
{
    // For example, FmtPos("b", "ABC") gives 2. An empty sub gives 0.
    if (from < 1)
        from = 1;
    if (sub.isEmpty())
        return 0;
    const int i = s.indexOf(sub, from - 1, Qt::CaseInsensitive);
    return i < 0 ? 0 : i + 1;
}

QString FmtPiece(const QString& s, const QString& sep, int n)
{
    // An empty separator makes s the only piece: n = 1 returns s and any other n returns empty. An
    // n below 1 always returns empty. For example, FmtPiece("a;;b", ";", 3) gives "b", and n = 2
    // gives the empty middle piece.
    if (n < 1 || sep.isEmpty())
        return n == 1 ? s : QString();
    const QStringList pieces = s.split(sep, Qt::KeepEmptyParts, Qt::CaseInsensitive);
    return n <= pieces.size() ? pieces[n - 1] : QString();
}

QString FmtTextBetweenTags(const QString& s, const QString& openTag, const QString& closeTag)
{
    // The opening tag is kept and the closing one left out: "x<T>ab</T>" gives "<T>ab". If either
    // tag is missing, the result is empty.
    const int open = s.indexOf(openTag, 0, Qt::CaseInsensitive);
    if (open < 0)
        return QString();
    const int close = s.indexOf(closeTag, open + openTag.size(), Qt::CaseInsensitive);
    if (close < 0)
        return QString();
    return s.mid(open, close - open);
}

QString FmtRemoveAll(const QString& s, const QString& what)
{
    QString r = s;
    if (!what.isEmpty())
        r.remove(what, Qt::CaseInsensitive);
    return r;
}

QString FmtReplace(const QString& s, const QString& what, const QString& with, bool all)
{
    if (what.isEmpty())
        return s;
    QString r = s;
    int pos = 0;
    // The search resumes after the inserted text, so the replacement is never rescanned: replacing
    // "a" with "aa" in "aa" gives "aaaa".
    while ((pos = r.indexOf(what, pos, Qt::CaseInsensitive)) >= 0) {
        r.replace(pos, what.size(), with);
        pos += with.size();
        if (!all)
            break;
    }
    return r;
}

QString FmtReplaceSpan(const QString& s, const QString& openTag, const QString& closeTag, const QString& with,
                       bool all, bool includeClose)
{
    QString r = s;
    int pos = 0;
    // An empty opening tag changes nothing. An empty closing tag matches right after the opening
    // tag, so only the opening tag itself is replaced.
    while (!openTag.isEmpty()) {
        const int open = r.indexOf(openTag, pos, Qt::CaseInsensitive);
        if (open < 0)
            break;
        const int close = r.indexOf(closeTag, open + openTag.size(), Qt::CaseInsensitive);
        if (close < 0)
            break;
        const int end = includeClose ? close + closeTag.size() : close;
        r.replace(open, end - open, with);
        // The search resumes after the inserted text, so tags inside with are not replaced again.
        pos = open + with.size();
        if (!all)
            break;
    }
    return r;
}
