#pragma once
// A yellow hint box with an information icon and a text with links, placed on settings and
// wizard pages. The text uses the link-label markup: <b>, <i>, <u>, <color=...>, <br>, <p>
// and <link=target>...</link>; a link with a target opens in the desktop's web browser.
#include <QWidget>

class QLabel;
class TJDGradientPanel;

// The link-label markup as Qt rich text.
QString HintMarkupToHtml(const QString& markup);

class TfrHintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TfrHintPanel(QWidget* parent = nullptr);
    QString GetHintText() const { return text_; }
    void SetHintText(const QString& text);
    // a link of the text was clicked
    void LinkClicked(const QString& target);
    QLabel* llHintLabel = nullptr;
    TJDGradientPanel* gpPanel1 = nullptr;
    TJDGradientPanel* gpPanel2 = nullptr;
    QLabel* InformationIcon = nullptr;

private:
    QString text_;
};
