#pragma once
// Keeps a set of forbidden characters out of a line edit or combo box, typed or pasted, and
// tells the user why with a balloon hint at the field.
#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;

class TInvalidChars : public QObject {
    Q_OBJECT
public:
    // Guards a QLineEdit or a QComboBox; any other class raises Exception.
    TInvalidChars(const QString& fieldName, const QString& forbidden, QWidget* edit);
    ~TInvalidChars() override;

    QString WarningText() const { return warning_; }
    QString Forbidden() const { return forbidden_; }
    // Deletes every forbidden character (case-sensitive) from the text; true when any was.
    static bool RemoveInvalidChars(QString& text, const QString& forbidden);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTextChanged();
    void ShowWarning();
    QPointer<QWidget> edit_;
    QPointer<QLineEdit> line_;   // where the user types (the combo box's own line edit)
    QPointer<QComboBox> combo_;
    QString forbidden_;
    QString warning_;
    bool fixing_ = false;
};
