/*
 * Asks for a filter name in a dialog. RefusedCharacters are blocked both as typed keys and in
 * edited or pasted text, with a hint shown each time. The dialog will not close with OK on a blank
 * name. AskFilterName runs it and returns the trimmed name, or an empty string when cancelled.
 */
#include "uFilterName.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "uDataFrameTexts.h"
#include "uMessageUtils.h"

TfmFilterName::TfmFilterName(QWidget* parent)
    : TfmDialogBase(WithDataFrameTexts(QStringLiteral("fmFilterName")), parent)
{
    Label2->setText(Texts().GetConstant(QStringLiteral("Label2.Caption")));
    resize(360, 160);
    auto* row = new QHBoxLayout;
    lbName = new QLabel(Texts().GetConstant(QStringLiteral("lbName.Caption")), ClientArea());
    lbName->setObjectName(QStringLiteral("lbName"));
    editName = new QLineEdit(ClientArea());
    editName->setObjectName(QStringLiteral("editName"));
    lbName->setBuddy(editName);
    row->addWidget(lbName);
    row->addWidget(editName, 1);
    ClientLayout()->addLayout(row);
    ClientLayout()->addStretch(1);
    editName->installEventFilter(this);
    // pasted text loses the refused characters too
    connect(editName, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString clean = text;
        for (QChar c : RefusedCharacters())
            clean.remove(c);
        if (clean != text) {
            editName->setText(clean);
            showRefusedHint();
        }
    });
    FormLoaded();
}

QString TfmFilterName::RefusedCharacters()
{
    // "#" is among them because the filter list cuts its ini keys at "#".
    return QStringLiteral("\\/:*?\"<>|#=");
}

QString TfmFilterName::AskFilterName(QWidget* parent, const QString& initialName)
{
    TfmFilterName dlg(parent);
    dlg.editName->setText(initialName);
    return dlg.ExecuteDialog() ? dlg.editName->text().trimmed() : QString();
}

void TfmFilterName::showRefusedHint()
{
    QStringList chars;
    for (QChar c : RefusedCharacters())
        chars << QString(c);
    ShowHintCustom(editName, Texts().GetConstant(QStringLiteral("cvFilterNameCharacters")),
                   QString(8, QLatin1Char(' ')) + chars.join(QStringLiteral(", ")), ikWarning, true, 5);
}

bool TfmFilterName::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editName && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Return and Enter move focus to the next control instead of accepting the dialog.
            focusNextChild();
            return true;
        }
        const QString t = k->text();
        // Only one-character key texts are checked here; longer input, such as from an input
        // method, is cleaned by the textEdited handler.
        if (t.size() == 1 && RefusedCharacters().contains(t.front())) {
            showRefusedHint();
            return true;
        }
    }
    return TfmDialogBase::eventFilter(watched, event);
}

void TfmFilterName::AfterShown()
{
    editName->setFocus();
}

void TfmFilterName::done(int result)
{
    // OK with a blank or whitespace-only name shows an error hint and leaves the dialog open.
    if (result == QDialog::Accepted && editName->text().trimmed().isEmpty()) {
        ShowHintError(editName, QString(), Texts().GetConstant(QStringLiteral("cvFilterNameIsNotSpecified")));
        return;
    }
    TfmDialogBase::done(result);
}
