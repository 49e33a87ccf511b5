#pragma once
// The plain small progress form: one bar, two hint lines, the picture of the start splash and
// a Cancel that asks first. The callers drive the bar and the labels directly and poll
// Canceled between their steps; the form closes only while AllowClose is set.
//     auto* f = new TProgressForm;           // visible at once
//     f->ProgressBar->setMaximum(n);
//     for (...) { f->ProgressBar->setValue(i); QCoreApplication::processEvents(); if (f->Canceled) break; }
//     delete f;
#include <QDialog>

#include "uSharedConstants.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TJDGradientPanel;

class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent = nullptr);
    ~TProgressForm() override;

    // the Cancel button as the user presses it: asks, then sets Canceled on Yes
    void CancelBtnClick();
    // Escape: the Cancel button (it never closes the form by itself)
    void reject() override;

    bool AllowClose = true;
    bool Canceled = false;

    TJDGradientPanel* pnlDialogBottom = nullptr;
    QLabel* Image = nullptr;
    QLabel* HintLabel = nullptr;
    QLabel* HintLabel1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelBtn = nullptr;
    TConstantStorage& Texts() { return texts_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TConstantStorage texts_;
};
