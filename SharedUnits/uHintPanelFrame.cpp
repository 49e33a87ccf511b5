/*
 * A hint box built from two nested gradient panels holding an information icon and a word-wrapped
 * rich-text label. SetHintText keeps the raw markup and shows it converted by HintMarkupToHtml.
 * The label's linkActivated passes the href to LinkClicked, which opens it through NormalizeURL
 * and OpenURL. A blank target, which a bare <link> produces, does nothing.
 */
#include "uHintPanelFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>

#include "JdGradientPanelUn.h"
#include "uUtilsWeb.h"

QString HintMarkupToHtml(const QString& markup)
{
    // Tag names match in any letter case and the attribute text is copied as it stands. Example:
    // "<LINK=help>see</link>" becomes "<a href=\"help\">see</a>", and "<color=red>x</color>"
    // becomes "<font color=\"red\">x</font>". Tags such as <b>, <br> and <p> pass through
    // unchanged because Qt rich text already knows them.
    QString t = markup;
    t.replace(QRegularExpression(QStringLiteral("<link=([^>]*)>"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("<a href=\"\\1\">"));
    // A bare <link> gets an empty href, so its text looks like a link but a click is ignored by
    // LinkClicked.
    t.replace(QRegularExpression(QStringLiteral("<link>"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("<a href=\"\">"));
    t.replace(QRegularExpression(QStringLiteral("</link>"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("</a>"));
    t.replace(QRegularExpression(QStringLiteral("<color=([^>]*)>"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("<font color=\"\\1\">"));
    t.replace(QRegularExpression(QStringLiteral("</color>"), QRegularExpression::CaseInsensitiveOption),
              QStringLiteral("</font>"));
    return t;
}

TfrHintPanel::TfrHintPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frHintPanel"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    gpPanel1 = new TJDGradientPanel(this);
    gpPanel1->setObjectName(QStringLiteral("gpPanel1"));
    gpPanel1->SetBevelOuter(bvNone);
    gpPanel1->SetBevelInner(bvLowered);
    // The outer panel in the placeholder colour shows through the 1-pixel margin of its layout and
    // so draws a border around the inner panel.
    gpPanel1->SetColor(palette().color(QPalette::PlaceholderText));
    root->addWidget(gpPanel1);
    auto* l1 = new QVBoxLayout(gpPanel1);
    l1->setContentsMargins(1, 1, 1, 1);
    gpPanel2 = new TJDGradientPanel(gpPanel1);
    gpPanel2->setObjectName(QStringLiteral("gpPanel2"));
    gpPanel2->SetBevelOuter(bvNone);
    gpPanel2->SetColor(palette().color(QPalette::ToolTipBase));
    // Begin and end colours are the same tooltip colour, so the inner panel is filled with one
    // flat colour.
    gpPanel2->BkGround()->SetForceFill(true);
    gpPanel2->BkGround()->SetBeginColor(palette().color(QPalette::ToolTipBase));
    gpPanel2->BkGround()->SetEndColor(palette().color(QPalette::ToolTipBase));
    l1->addWidget(gpPanel2);
    auto* l2 = new QHBoxLayout(gpPanel2);
    l2->setContentsMargins(0, 0, 4, 4);
    l2->setSpacing(4);
    InformationIcon = new QLabel(gpPanel2);
    InformationIcon->setObjectName(QStringLiteral("InformationIcon"));
    InformationIcon->setFixedSize(20, 20);
    InformationIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(20, 20));
    llHintLabel = new QLabel(gpPanel2);
    llHintLabel->setObjectName(QStringLiteral("llHintLabel"));
    llHintLabel->setWordWrap(true);
    // Rich text is set explicitly so the converted markup is always rendered, never shown as plain
    // text; the interaction flags allow links to be activated by mouse or keyboard.
    llHintLabel->setTextFormat(Qt::RichText);
    llHintLabel->setContentsMargins(0, 4, 0, 0);
    llHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    llHintLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(llHintLabel, &QLabel::linkActivated, this, &TfrHintPanel::LinkClicked);
    // The icon is top-aligned so it stays level with the first line as the text wraps; the label's
    // stretch of 1 gives it the remaining width.
    l2->addWidget(InformationIcon, 0, Qt::AlignTop);
    l2->addWidget(llHintLabel, 1);
}

void TfrHintPanel::SetHintText(const QString& text)
{
    // The raw markup is kept, so GetHintText returns what was set rather than the converted HTML.
    text_ = text;
    llHintLabel->setText(HintMarkupToHtml(text));
    gpPanel2->update();
}

void TfrHintPanel::LinkClicked(const QString& target)
{
    if (!target.trimmed().isEmpty())
        OpenURL(NormalizeURL(target));
}
