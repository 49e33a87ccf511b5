#pragma once
// The progress dialog of long operations: one or two bars, each with a hint line filled from
// a template, the time spent and the time remaining, an optional rate. The operation creates
// the dialog, starts and moves the bars on the user-interface thread and polls Canceled
// between its steps; Cancel asks first. Updates are cheap: the bar moves at most every
// update interval (SetUpdateInterval200) and events are processed at most every 2000 ms,
// unless an update is forced. While the dialog exists the other windows are disabled.
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include "uSharedConstants.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TJDGradientPanel;

// "h:mm:ss" of the time since the start tick (hours not padded); empty on a failure.
QString GetProgressSpentTime(qint64 startTick, qint64 now);
// The time still needed at that position of the maximum, "h:mm:ss".
QString GetProgressRemainingTime(qint64 startTick, qint64 position, qint64 maximum, qint64 now);

class QGridLayout;
class QWidget;
// The gradient background of every progress window: a panel over the whole form, the grid its
// controls go in, and the 32 x 32 image in the grid's first column (the application icon).
TJDGradientPanel* CreateProgressPanel(QWidget* form, QGridLayout** grid, QLabel** image);

enum TProgressUnit { puCount = 0, puDecimal = 1, puKilobytes = 2, puMegabytes = 3 };
enum TProgressRateMode { rmNone = 0, rmFirst = 1, rmSecond = 2, rmBoth = 3 };

class TfmProgressDual : public QDialog {
    Q_OBJECT
public:
    ~TfmProgressDual() override;
    static TfmProgressDual* CreateForm_1Progress(const QString& hint);
    static TfmProgressDual* CreateForm_2Progress(const QString& hint1, const QString& hint2);

    virtual void StartFirstProcess(const QString& hintTemplate, qint64 maximum, qint64 start);
    void StartSecondProcess(const QString& hintTemplate, qint64 maximum, qint64 start);
    void StartMarqueeFirstProcess(qint64 position, const QString& hintTemplate);
    void ChangeProgressFirst(qint64 position, const QString& text = QString(), bool force = false);
    void ChangeProgressSecond(qint64 position, const QString& text = QString(), bool force = false);
    void IncProgressFirst(qint64 delta, const QString& text = QString(), bool force = false);
    void ForceChangeProgressFirst(qint64 position, qint64 maximum);
    void ForceChangeProgressSecond(qint64 position, qint64 maximum);
    void FinishFirstProcess(const QString& text = QString());
    qint64 GetMaxFirst() const { return max_[0]; }
    void SetMaxFirst(qint64 maximum);
    void SetAllowClose(bool allow);
    void SetCanceled(bool canceled) { Canceled = canceled; }
    void SetUpdateInterval200() { updateInterval_ = 200; }
    void SetUpdateInterval(int ms) { updateInterval_ = ms; }
    void SetHeightDialog();
    bool NeedUpdateProgressFirst() { return needUpdate(0); }
    bool NeedUpdateProgressSecond() { return needUpdate(1); }
    bool NeedUpdateProgressFirstAPM() { return needFullUpdate(0); }
    bool NeedUpdateProgressSecondAPM() { return needFullUpdate(1); }
    void SetUnit(int process, TProgressUnit unit) { unit_[process] = unit; }
    void SetRateMode(TProgressRateMode mode) { rateMode_ = mode; }
    void SetRateTemplate(const QString& t) { rateTemplate_ = t; }
    // the Cancel button as the user presses it: asks, then sets Canceled on Yes
    void CancelBtnClick();

    qint64 PositionFirst() const { return pos_[0]; }
    qint64 PositionSecond() const { return pos_[1]; }
    // how many times events were processed by an update (tests of the throttling)
    int FullUpdateCount() const { return fullUpdates_; }
    bool Canceled = false;

    TJDGradientPanel* pnlDialogBottom = nullptr;
    QLabel* Image = nullptr;
    QLabel* HintLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* TimeLabel1 = nullptr;
    QLabel* HintLabel2 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLabel* TimeLabel2 = nullptr;
    QPushButton* CancelBtn = nullptr;
    TConstantStorage& Texts() { return texts_; }

protected:
    explicit TfmProgressDual(const QString& name, QWidget* parent = nullptr);
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    // hint template formatted with (position, maximum) in the process's unit
    QString formatHint(int process, const QString& text, qint64 position) const;
    void startProcess(int process, const QString& hintTemplate, qint64 maximum, qint64 start);
    void changeProgress(int process, qint64 position, const QString& text, bool force);
    void setBar(int process, qint64 position, qint64 maximum);
    void showOrRepaint();
    QString rateText(int process) const;

    TConstantStorage texts_;
    QLabel* hint_[2] = {nullptr, nullptr};
    QProgressBar* bar_[2] = {nullptr, nullptr};
    QLabel* time_[2] = {nullptr, nullptr};
    qint64 pos_[2] = {0, 0};
    qint64 max_[2] = {0, 0};
    qint64 start_[2] = {0, 0};
    qint64 lastUpdate_[2] = {0, 0};
    qint64 lastFull_[2] = {0, 0};
    QString template_[2];
    TProgressUnit unit_[2] = {puCount, puCount};
    int updateInterval_ = 0;
    TProgressRateMode rateMode_ = rmNone;
    QString rateTemplate_;
    bool allowClose_ = true;
    int fullUpdates_ = 0;

private:
    bool needUpdate(int process);
    bool needFullUpdate(int process);
    QList<QPointer<QWidget>> disabled_;
};
