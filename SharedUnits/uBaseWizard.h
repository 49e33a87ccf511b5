#pragma once
// The base of every wizard: a stack of steps between a welcome page and a finish page,
// Back / Next (Finish on the last page) / Cancel, a step indicator, and the bookkeeping of
// the dialog base. Subclasses add their steps with AddPage, do their work in FinishWizard,
// and steer the buttons in UpdateWizardActions (both flags are set back to true before).
#include <QDialog>
#include <QList>
#include <QPointer>

#include "uDialogBase.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class TJDGradientPanel;

class TfmBaseWizard : public TBookkeptDialog {
    Q_OBJECT
public:
    explicit TfmBaseWizard(const QString& name = QStringLiteral("fmBaseWizard"), QWidget* parent = nullptr);
    ~TfmBaseWizard() override;

    // creates the wizard, runs it and frees it; the arguments go to the constructor
    template <class TWizard, class... Args>
    static bool Execute(Args&&... args)
    {
        std::unique_ptr<TWizard> w(new TWizard(std::forward<Args>(args)...));
        return w->RunWizard();
    }
    // InitWizard, the modal showing, FinishWizard; never raises (false on a failure)
    virtual bool RunWizard();
    virtual bool InitWizard();
    virtual bool FinishWizard() { return true; }

    // a step before the finish page
    int AddPage(QWidget* page);
    int PageCount() const;
    int ActivePageIndex() const;
    QWidget* ActivePage() const;
    void SetActivePageIndex(int index);

    void SetNextEnabled(bool on);
    void SetBackEnabled(bool on);
    void SetCancelAllowed(bool on) { cancelAllowed_ = on; UpdateWizardButtons(); }
    void SetNextPageIndex(int index) { nextPage_ = index; }
    void SetBackPageIndex(int index) { backPage_ = index; }
    void SetTabsVisible(bool) {}
    // the step indicator on a page's top bar: count images, the current one highlighted
    void ShowProgress(QWidget* panel, int current, int count);
    void FreeStepImages();
    QList<QLabel*> StepImages() const { return stepImages_; }

    // the buttons as the user presses them
    void NextClick();
    void BackClick();
    void HelpClick();
    void UpdateWizardButtons();

    QStackedWidget* pcWizardMain = nullptr;
    QWidget* tsWelcome = nullptr;
    QWidget* tsFinish = nullptr;
    TJDGradientPanel* pnlPageTop = nullptr;
    TJDGradientPanel* pnlPageTop1 = nullptr;
    QLabel* lbCaption = nullptr;
    QLabel* Label1 = nullptr;
    TJDGradientPanel* JDGradientPanel1 = nullptr;
    QPushButton* bbCancel = nullptr;
    QPushButton* bbNext = nullptr;
    QPushButton* bbBack = nullptr;
    QPushButton* bbHelp = nullptr;

signals:
    void PageChanged(int index);

protected:
    // sets the flags after they were set back to true; base: nothing
    virtual void UpdateWizardActions() {}
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    // false when the user keeps the wizard open
    bool confirmClose();
    TJDGradientPanel* makeTopBar(QWidget* page, QLabel** caption, const QString& text);

    bool nextEnabled_ = true;
    bool backEnabled_ = true;
    bool cancelAllowed_ = true;
    int nextPage_ = -1;
    int backPage_ = -1;
    QList<QLabel*> stepImages_;
    QPixmap stepAll_;
    QPixmap stepActive_;
};
