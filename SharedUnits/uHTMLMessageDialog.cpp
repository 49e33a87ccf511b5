/*
 * Builds and runs a modal message dialog that shows either HTML in a link-catching browser or
 * plain text in a read-only memo. ShowHTMLMessage and ShowMemoMessage each create the dialog under
 * a unique_ptr, set caption and title, fill the content and hand it to Run, which hides BitBtn2,
 * calls the hook set through SetHTMLMessageShowHook and then runs exec. Only the widget of the
 * chosen content kind is created, so the setter for the other kind does nothing.
 */
#include "uHTMLMessageDialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "uUtilsWeb.h"

namespace uHTMLMessageDialog_detail {
// One hook for every message dialog, empty until set; each call of SetHTMLMessageShowHook replaces
// the previous one.
std::function<void(TfmHTMLMessageDialog*)> ShowHook;

void Run(TfmHTMLMessageDialog* d)
{
    // OK takes Cancel's place; Cancel goes
    d->BitBtn2->hide();
    // The hook sees the dialog with its texts and content already set, just before it turns modal;
    // an empty function is skipped.
    if (ShowHook)
        ShowHook(d);
    d->exec();
}
} // namespace uHTMLMessageDialog_detail

TfmHTMLMessageDialog::TfmHTMLMessageDialog(TContent content, QWidget* owner)
    : TfmDialogBase(QStringLiteral("fmHTMLMessageDialog"), owner)
{
    resize(783, 576);
    setSizeGripEnabled(true);
    if (content == ctBrowser) {
        browser_ = new QTextBrowser(ClientArea());
        browser_->setObjectName(QStringLiteral("Browser"));
        // Navigation is switched off so a click never replaces the message; anchorClicked hands
        // the URL to LinkClicked instead.
        browser_->setOpenLinks(false);
        browser_->setOpenExternalLinks(false);
        connect(browser_, &QTextBrowser::anchorClicked, this, &TfmHTMLMessageDialog::LinkClicked);
        ClientLayout()->addWidget(browser_);
    } else {
        memo_ = new QPlainTextEdit(ClientArea());
        memo_->setObjectName(QStringLiteral("Memo"));
        memo_->setReadOnly(true);
        memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ClientLayout()->addWidget(memo_);
    }
    HelpDefBtn->hide();
}

void TfmHTMLMessageDialog::SetTexts(const QString& caption, const QString& title)
{
    if (!caption.trimmed().isEmpty())
        setWindowTitle(caption);
    // Example: caption "Error" with a blank title shows "Error" in the title line; with a blank
    // caption as well, the existing window title is used.
    Label2->setText(title.trimmed().isEmpty() ? windowTitle() : title);
}

void TfmHTMLMessageDialog::SetHTML(const QString& html)
{
    if (browser_)
        browser_->setHtml(html.trimmed().isEmpty() ? QString() : html);
}

void TfmHTMLMessageDialog::SetPlainText(const QString& text)
{
    if (memo_)
        memo_->setPlainText(text);
}

void TfmHTMLMessageDialog::LinkClicked(const QUrl& url)
{
    // Empty URLs and about:blank are ignored, so such links do nothing.
    if (!url.isEmpty() && url.toString() != QLatin1String("about:blank"))
        OpenURL(url.toString());
}

void SetHTMLMessageShowHook(std::function<void(TfmHTMLMessageDialog*)> hook)
{
    uHTMLMessageDialog_detail::ShowHook = std::move(hook);
}

void ShowHTMLMessage(const QString& html, const QString& caption, QWidget* owner, const QString& title)
{
    std::unique_ptr<TfmHTMLMessageDialog> d(new TfmHTMLMessageDialog(TfmHTMLMessageDialog::ctBrowser, owner));
    d->SetTexts(caption, title);
    d->SetHTML(html);
    uHTMLMessageDialog_detail::Run(d.get());
}

void ShowMemoMessage(const QString& text, const QString& caption, const QString& title, QWidget* owner)
{
    std::unique_ptr<TfmHTMLMessageDialog> d(new TfmHTMLMessageDialog(TfmHTMLMessageDialog::ctMemo, owner));
    d->SetTexts(caption, title);
    d->SetPlainText(text);
    uHTMLMessageDialog_detail::Run(d.get());
}
