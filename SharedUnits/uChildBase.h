#pragma once
// The base of every MDI child window: a caption bar with the help button, the bookkeeping
// of the dialog base, and Refresh, which re-reads the window's data (run once at creation
// and whenever the program asks every window to refresh). The window lives in a
// QMdiSubWindow of the main window's child-window area and is freed when it closes.
#include <QWidget>

#include "uDialogBase.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

class TfmChildBase : public QWidget {
    Q_OBJECT
public:
    explicit TfmChildBase(const QString& name = QStringLiteral("fmChildBase"), QWidget* parent = nullptr);
    ~TfmChildBase() override;

    virtual void Refresh() {}
    void SetCaption(const QString& caption);

    QString HelpKeyword;
    TFormBookkeeping& Bookkeeping() { return book_; }
    TConstantStorage& Texts() { return texts_; }
    TTolvoWindowLanguageController* LanguageController() const { return lang_.get(); }
    QWidget* ClientArea() const { return clientArea_; }
    QVBoxLayout* ClientLayout() const { return clientLayout_; }

    TJDGradientPanel* GradientPanel1 = nullptr;
    QLabel* lbCaption = nullptr;
    QToolButton* HelpDefBtn = nullptr;

public slots:
    void HelpDefBtnClick();

protected:
    // call at the end of a subclass constructor (texts final; translation applied)
    void FormLoaded();
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TFormBookkeeping book_;
    TConstantStorage texts_;
    std::unique_ptr<TTolvoWindowLanguageController> lang_;
    QWidget* clientArea_ = nullptr;
    QVBoxLayout* clientLayout_ = nullptr;
    bool loaded_ = false;
};
