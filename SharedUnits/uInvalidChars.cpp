/*
 * Guards a line edit or combo box against forbidden characters along two paths: an event filter
 * swallows forbidden keys as they are typed, and a text-change handler strips them from pasted or
 * chosen text. Both paths show the same balloon hint. The object is parented to the guarded
 * widget, so it is destroyed with it.
 */
#include "uInvalidChars.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "uExceptions.h"
#include "uMessageUtils.h"
#include "uSharedConstants.h"

TInvalidChars::TInvalidChars(const QString& fieldName, const QString& forbidden, QWidget* edit)
    : QObject(edit), edit_(edit), forbidden_(forbidden)
{
    combo_ = qobject_cast<QComboBox*>(edit);
    line_ = combo_ ? combo_->lineEdit() : qobject_cast<QLineEdit*>(edit);
    if (!combo_ && !line_) {
        const QString cls = edit ? QString::fromLatin1(edit->metaObject()->className()) : QStringLiteral("nil");
        throw Exception(GetSharedStringConstant(QStringLiteral("cvClassNotSupported"), QStringLiteral("Class \"%s\" not supported"))
                            .replace(QStringLiteral("%s"), cls));
    }
    warning_ = GetSharedStringConstant(QStringLiteral("cvCannotContainChars"),
                                       QStringLiteral("%s cannot contain any of the following characters"))
                   .replace(QStringLiteral("%s"), fieldName.trimmed());
    edit->installEventFilter(this);
    // A combo box's keystrokes reach its inner line edit, so that is watched too; for a plain line
    // edit both are the same widget, which is filtered once.
    if (line_ && line_ != edit)
        line_->installEventFilter(this);
    // after the field's own handlers: a pasted or chosen text is cleaned
    if (combo_)
        connect(combo_, &QComboBox::editTextChanged, this, &TInvalidChars::OnTextChanged);
    else
        connect(line_, &QLineEdit::textChanged, this, &TInvalidChars::OnTextChanged);
}

TInvalidChars::~TInvalidChars()
{
    if (edit_)
        edit_->removeEventFilter(this);
    if (line_)
        line_->removeEventFilter(this);
}

bool TInvalidChars::RemoveInvalidChars(QString& text, const QString& forbidden)
{
    bool removed = false;
    // Walks backwards so that a removal never shifts characters still to be checked: "a/b/" with
    // "/" forbidden becomes "ab" and returns true.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (forbidden.contains(text[i], Qt::CaseSensitive)) {
            text.remove(i, 1);
            removed = true;
        }
    }
    return removed;
}

bool TInvalidChars::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // Only keys that produce exactly one character are checked; keys with no text, such as
        // arrows, pass through.
        if (typed.size() == 1 && forbidden_.contains(typed[0], Qt::CaseSensitive)) {
            ShowWarning();
            return true; // the key is swallowed
        }
    }
    return QObject::eventFilter(watched, event);
}

void TInvalidChars::OnTextChanged()
{
    // Setting the cleaned text below emits the change signal again; fixing_ stops that re-entry.
    if (fixing_)
        return;
    QString text = combo_ ? combo_->currentText() : line_->text();
    if (!RemoveInvalidChars(text, forbidden_))
        return;
    fixing_ = true;
    const int cursor = line_ ? line_->cursorPosition() : 0;
    const int before = combo_ ? combo_->currentText().size() : line_->text().size();
    if (combo_)
        combo_->setEditText(text);
    else
        line_->setText(text);
    // The cursor moves back by the number of characters removed, never below 0: cursor 5 in a
    // 6-character text that cleans to 4 characters gives 3.
    if (line_)
        line_->setCursorPosition(std::max(0, cursor - (before - int(text.size()))));
    fixing_ = false;
    ShowWarning();
}

void TInvalidChars::ShowWarning()
{
    QStringList chars;
    for (QChar c : forbidden_)
        chars.append(QString(c));
    ShowHintWarning(edit_, warning_, QString(8, QLatin1Char(' ')) + chars.join(QStringLiteral(", ")), {}, 5, false);
}
