#pragma once
// The dialog that asks the name of a new filter preset. Characters that cannot be part of a
// filter name (they would break its key in the ini file) cannot be typed or pasted; OK needs
// a name that is not blank.
#include "uDialogBase.h"

class QLabel;
class QLineEdit;

class TfmFilterName : public TfmDialogBase {
    Q_OBJECT
public:
    explicit TfmFilterName(QWidget* parent = nullptr);

    // the characters refused in a name
    static QString RefusedCharacters();
    // the name typed, or an empty text when the dialog was cancelled
    static QString AskFilterName(QWidget* parent = nullptr, const QString& initialName = QString());

    QLabel* lbName = nullptr;
    QLineEdit* editName = nullptr;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void AfterShown() override;

private:
    void showRefusedHint();
};
