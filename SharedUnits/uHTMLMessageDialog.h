#pragma once
// A long message in a dialog of its own: as HTML in a read-only browser whose links open in
// the desktop's web browser, or as plain text in a read-only memo; one OK button.
#include <QString>

#include "uDialogBase.h"

class QPlainTextEdit;
class QTextBrowser;
class QUrl;

class TfmHTMLMessageDialog : public TfmDialogBase {
    Q_OBJECT
public:
    enum TContent { ctBrowser, ctMemo };
    explicit TfmHTMLMessageDialog(TContent content, QWidget* owner = nullptr);

    QTextBrowser* Browser() const { return browser_; }
    QPlainTextEdit* Memo() const { return memo_; }
    // sets caption (when not blank) and the title line (the title, else the caption)
    void SetTexts(const QString& caption, const QString& title);
    void SetHTML(const QString& html);
    void SetPlainText(const QString& text);
    // a link of the message: opened outside, the message stays
    void LinkClicked(const QUrl& url);

private:
    QTextBrowser* browser_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};

void ShowHTMLMessage(const QString& html, const QString& caption, QWidget* owner, const QString& title);
void ShowMemoMessage(const QString& text, const QString& caption, const QString& title, QWidget* owner);
// Called with each message dialog right before it runs modally (tests, screenshots).
void SetHTMLMessageShowHook(std::function<void(TfmHTMLMessageDialog*)> hook);
