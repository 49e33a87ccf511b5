/*
 * Implements the dual progress dialog and its helpers: the time strings, the gradient panel shared
 * by the progress windows, and the form itself. The factories create the form, choose the visible
 * rows and size it. startProcess records a process's start tick, template, position and maximum,
 * and changeProgress then refreshes the time line, hint and bar, throttled by needUpdate and
 * needFullUpdate. The state of each process lives in two-element arrays indexed 0 or 1, and hint_,
 * bar_ and time_ map those indices to widgets. While the form exists, the other top-level windows
 * it disabled stay disabled.
 */
#include "uProgressDual.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "JdGradientPanelUn.h"
#include "dmControlsData.h"
#include "uDialogBase.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"

namespace uProgressDual_detail {

// A negative count is shown as 0:00:00. The hours are neither padded nor capped, so 3725 seconds
// gives "1:02:05".
QString HMS(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// puCount and puDecimal divide by 1, so their values are shown unscaled.
double Divisor(TProgressUnit unit)
{
    switch (unit) {
    case puKilobytes:
        return 1024.0;
    case puMegabytes:
        return 1048576.0;
    default:
        return 1.0;
    }
}

} // namespace uProgressDual_detail

QString GetProgressSpentTime(qint64 startTick, qint64 now)
{
    try {
        // The tick difference is divided by 1000 and truncated to whole seconds before formatting.
        return uProgressDual_detail::HMS((now - startTick) / 1000);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("GetProgressSpentTime()"));
        return QString();
    }
}

QString GetProgressRemainingTime(qint64 startTick, qint64 position, qint64 maximum, qint64 now)
{
    try {
        // The position is clamped into 1..max(maximum, 1), so the division below never divides by
        // zero. Example: maximum 100, position 25 and 60 s spent give 100 / 25 * 60 - 60 = 180,
        // shown as "0:03:00".
        qint64 p = std::min(std::max<qint64>(position, 1), std::max<qint64>(maximum, 1));
        const qint64 s = (now - startTick) / 1000;
        qint64 remaining = 0;
        // Because p is at least 1, the product is zero only when no whole second has passed, and
        // then the remaining time is 0:00:00.
        if (p * s != 0)
            remaining = qint64(std::floor(double(maximum) / double(p) * double(s) - double(s)));
        return uProgressDual_detail::HMS(remaining);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("GetProgressRemainingTime()"));
        return QString();
    }
}

// The root layout has no margins, so the panel and its horizontal gradient from the Window to the
// Base colour cover the whole form.
TJDGradientPanel* CreateProgressPanel(QWidget* form, QGridLayout** grid, QLabel** image)
{
    auto* root = new QVBoxLayout(form);
    root->setContentsMargins(0, 0, 0, 0);
    auto* panel = new TJDGradientPanel(form);
    panel->setObjectName(QStringLiteral("pnlDialogBottom"));
    panel->SetBevelOuter(bvNone);
    panel->SetBevelInner(bvLowered);
    panel->BkGround()->SetBeginColor(form->palette().color(QPalette::Window));
    panel->BkGround()->SetEndColor(form->palette().color(QPalette::Base));
    panel->BkGround()->SetFillStyle(bfsHorz);
    panel->BkGround()->SetForceFill(true);
    root->addWidget(panel);

    auto* g = new QGridLayout(panel);
    g->setContentsMargins(12, 12, 12, 12);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(4);
    auto* i = new QLabel(panel);
    i->setObjectName(QStringLiteral("Image"));
    i->setFixedSize(32, 32);
    // Falls back to the style's computer icon when the application has no window icon.
    const QIcon appIcon = QApplication::windowIcon().isNull() ? form->style()->standardIcon(QStyle::SP_ComputerIcon)
                                                              : QApplication::windowIcon();
    i->setPixmap(appIcon.pixmap(32, 32));
    g->addWidget(i, 0, 0, 2, 1, Qt::AlignTop);
    *grid = g;
    *image = i;
    return panel;
}

// The texts are stored under "cs" plus the name from its third character on, so "fmProgressDual"
// gives "csProgressDual".
TfmProgressDual::TfmProgressDual(const QString& name, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
    , texts_(QStringLiteral("cs") + name.mid(2))
{
    setObjectName(name);
    LoadBaseAndOwnTexts(texts_, QStringLiteral("fmProgressDual"), name);
    setWindowTitle(texts_.GetConstant(QStringLiteral("Caption")));
    resize(522, 185);

    QGridLayout* g = nullptr;
    pnlDialogBottom = CreateProgressPanel(this, &g, &Image);
    auto makeLabel = [this](const char* n, Qt::Alignment a = Qt::AlignLeft) {
        auto* l = new QLabel(pnlDialogBottom);
        l->setObjectName(QString::fromLatin1(n));
        l->setAlignment(a | Qt::AlignVCenter);
        return l;
    };
    auto makeBar = [this](const char* n) {
        auto* b = new QProgressBar(pnlDialogBottom);
        b->setObjectName(QString::fromLatin1(n));
        b->setTextVisible(false);
        b->setFixedHeight(18);
        return b;
    };
    HintLabel = makeLabel("HintLabel");
    HintLabel->setWordWrap(true);
    HintLabel->setMaximumSize(464, 32);
    ProgressBar = makeBar("ProgressBar");
    TimeLabel1 = makeLabel("TimeLabel1", Qt::AlignRight);
    HintLabel2 = makeLabel("HintLabel2");
    ProgressBar2 = makeBar("ProgressBar2");
    TimeLabel2 = makeLabel("TimeLabel2", Qt::AlignRight);
    g->addWidget(HintLabel, 0, 1);
    g->addWidget(ProgressBar, 1, 1);
    g->addWidget(TimeLabel1, 2, 1);
    g->addWidget(HintLabel2, 3, 1);
    g->addWidget(ProgressBar2, 4, 1);
    g->addWidget(TimeLabel2, 5, 1);
    g->setRowStretch(6, 1);
    CancelBtn = new QPushButton(texts_.GetConstant(QStringLiteral("CancelBtn.Caption")), pnlDialogBottom);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setFixedSize(75, 25);
    connect(CancelBtn, &QPushButton::clicked, this, &TfmProgressDual::CancelBtnClick);
    g->addWidget(CancelBtn, 7, 1, Qt::AlignRight);
    // The second bar starts hidden. Only CreateForm_2Progress shows it, and SetHeightDialog and
    // changeProgress check its visibility.
    ProgressBar2->hide();
    // These arrays let the shared methods address either process by index.
    hint_[0] = HintLabel;
    hint_[1] = HintLabel2;
    bar_[0] = ProgressBar;
    bar_[1] = ProgressBar2;
    time_[0] = TimeLabel1;
    time_[1] = TimeLabel2;

    // creation: closing allowed, nothing cancelled, both processes counted from now
    allowClose_ = true;
    CancelBtn->setEnabled(true);
    Canceled = false;
    HintLabel2->clear();
    TimeLabel1->clear();
    TimeLabel2->clear();
    // Both start ticks are set at creation, so times shown before a Start call count from the
    // moment the form was created.
    start_[0] = start_[1] = FormClockNow();
    rateTemplate_ = texts_.GetConstant(QStringLiteral("cvRPSDefaultTemplate"));
    try {
        ApplyCommonControlsStyle(this);
        ApplySkinToControl(this);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmProgressDual.FormCreate()"));
    }
    // Only windows that are visible and enabled are disabled and remembered. Windows that were
    // already disabled stay that way after the form is destroyed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isEnabled() && w->isVisible()) {
            w->setEnabled(false);
            disabled_ << QPointer<QWidget>(w);
        }
}

// QPointer becomes null when its window is destroyed, so windows closed in the meantime are
// skipped.
TfmProgressDual::~TfmProgressDual()
{
    for (const QPointer<QWidget>& w : disabled_)
        if (w)
            w->setEnabled(true);
}

// Hides the second hint, bar and time line, so SetHeightDialog allows the smaller minimum height
// of 130.
TfmProgressDual* TfmProgressDual::CreateForm_1Progress(const QString& hint)
{
    auto* d = new TfmProgressDual(QStringLiteral("fmProgressDual"));
    d->HintLabel->setText(hint);
    d->HintLabel2->hide();
    d->ProgressBar2->hide();
    d->TimeLabel2->hide();
    d->ProgressBar->setValue(0);
    d->SetHeightDialog();
    return d;
}

TfmProgressDual* TfmProgressDual::CreateForm_2Progress(const QString& hint1, const QString& hint2)
{
    auto* d = new TfmProgressDual(QStringLiteral("fmProgressDual"));
    d->HintLabel->setText(hint1);
    // the second hint waits for StartSecondProcess (the creation steps empty it)
    Q_UNUSED(hint2);
    d->HintLabel2->show();
    d->ProgressBar2->show();
    d->TimeLabel2->show();
    // Both bars get the range 0..0, which QProgressBar shows as a busy indicator until a start
    // call sets a real maximum.
    d->setBar(0, 0, 0);
    d->setBar(1, 0, 0);
    d->SetHeightDialog();
    return d;
}

void TfmProgressDual::setBar(int process, qint64 position, qint64 maximum)
{
    QProgressBar* b = bar_[process];
    // the bar counts in int: larger maximums are scaled down
    const double scale = maximum > INT_MAX ? double(INT_MAX) / double(maximum) : 1.0;
    b->setRange(0, int(double(std::max<qint64>(maximum, 0)) * scale));
    b->setValue(int(double(std::clamp<qint64>(position, 0, std::max<qint64>(maximum, 0))) * scale));
}

QString TfmProgressDual::formatHint(int process, const QString& text, qint64 position) const
{
    const double d = uProgressDual_detail::Divisor(unit_[process]);
    // Count units get integer arguments. The other units get doubles divided by the unit, so 2048
    // in kilobytes is passed as 2.0.
    if (unit_[process] == puCount)
        return FormatConstantText(text, {position, max_[process]});
    return FormatConstantText(text, {double(position) / d, double(max_[process]) / d});
}

// The first call shows the form and processes events so it paints at once. Later calls only
// schedule a repaint.
void TfmProgressDual::showOrRepaint()
{
    if (isVisible()) {
        update();
    } else {
        show();
        QCoreApplication::processEvents();
    }
}

void TfmProgressDual::startProcess(int process, const QString& hintTemplate, qint64 maximum, qint64 start)
{
    start_[process] = FormClockNow();
    QString t = hintTemplate.isEmpty() ? texts_.GetConstant(QStringLiteral("cvTemplateDefaultHint")) : hintTemplate;
    // formatHint passes doubles for units other than puCount, so "%d" in the template, in either
    // letter case, is replaced by "%.0n".
    if (unit_[process] != puCount)
        t.replace(QRegularExpression(QStringLiteral("%d"), QRegularExpression::CaseInsensitiveOption),
                  QStringLiteral("%.0n"));
    template_[process] = t;
    pos_[process] = start;
    max_[process] = maximum;
    hint_[process]->setText(formatHint(process, t, start));
    if (process == 0 && bar_[0]->minimum() == 0 && bar_[0]->maximum() == 0 && maximum > 0)
        bar_[0]->setTextVisible(false); // leaves the marquee
    setBar(process, start, maximum);
    showOrRepaint();
}

void TfmProgressDual::StartFirstProcess(const QString& hintTemplate, qint64 maximum, qint64 start)
{
    startProcess(0, hintTemplate, maximum, start);
}

void TfmProgressDual::StartSecondProcess(const QString& hintTemplate, qint64 maximum, qint64 start)
{
    startProcess(1, hintTemplate, maximum, start);
}

// A blank template is stored as empty, and then the hint label keeps its text. The position alone
// is formatted in the first process's unit, and max_ is left unchanged.
void TfmProgressDual::StartMarqueeFirstProcess(qint64 position, const QString& hintTemplate)
{
    start_[0] = FormClockNow();
    template_[0] = hintTemplate.trimmed().isEmpty() ? QString() : hintTemplate;
    pos_[0] = position;
    if (!template_[0].isEmpty())
        hint_[0]->setText(FormatConstantText(template_[0], {double(position) / uProgressDual_detail::Divisor(unit_[0])}));
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 0); // a marquee
    showOrRepaint();
}

// An interval of zero or less lets every call through. Otherwise a call is let through only once
// more than the interval has passed, and it records the time. With 200 ms and a last update at
// 1000, a call at 1150 is refused and one at 1201 passes.
bool TfmProgressDual::needUpdate(int process)
{
    if (updateInterval_ <= 0)
        return true;
    const qint64 now = FormClockNow();
    if (now - lastUpdate_[process] > updateInterval_) {
        lastUpdate_[process] = now;
        return true;
    }
    return false;
}

// Uses a fixed 2000 ms window with its own per-process tick, independent of updateInterval_.
bool TfmProgressDual::needFullUpdate(int process)
{
    const qint64 now = FormClockNow();
    if (now - lastFull_[process] > 2000) {
        lastFull_[process] = now;
        return true;
    }
    return false;
}

QString TfmProgressDual::rateText(int process) const
{
    try {
        // The rate is shown only when the process's bit is set in rateMode_. rmBoth has both bits
        // set.
        if (!(rateMode_ & (process == 0 ? rmFirst : rmSecond)))
            return QString();
        // The elapsed seconds are raised to at least 1 to avoid dividing by zero. A position of
        // 500 after 4 s gives 125, appended after a space.
        qint64 s = (FormClockNow() - start_[process]) / 1000;
        if (s <= 0)
            s = 1;
        const qint64 value = qint64(std::llround(double(pos_[process]) / double(s)));
        return QLatin1Char(' ') + FormatConstantText(rateTemplate_, {value});
    } catch (const std::exception& e) {
        LogException(e, process == 0 ? QStringLiteral("TfmProgressDual.GetRPSTextFirst()")
                                     : QStringLiteral("TfmProgressDual.GetRPSTextSecond()"));
        return QString();
    }
}

void TfmProgressDual::changeProgress(int process, qint64 position, const QString& text, bool force)
{
    try {
        // A throttled call returns before any change, so even pos_ keeps its old value.
        if (!force && !needUpdate(process))
            return;
        // a negative position counts back from the maximum
        if (position < 0)
            position = std::max<qint64>(max_[process] + position, 0);
        // With a maximum of 100, a position of -10 has become 90 and -150 has become 0. The clock
        // is read once, so the spent and remaining times use the same moment.
        const qint64 now = FormClockNow();
        // The time line changes only for a positive position. For the second process it also
        // requires its bar to be visible.
        if (position > 0 && (process == 0 || bar_[1]->isVisible())) {
            pos_[process] = position;
            time_[process]->setText(FormatConstantText(texts_.GetConstant(QStringLiteral("WizardTime")),
                                                       {GetProgressSpentTime(start_[process], now),
                                                        GetProgressRemainingTime(start_[process], position,
                                                                                 max_[process], now)}) +
                                    rateText(process));
        }
        // An empty text falls back to the stored template. An empty result leaves the label as it
        // was.
        const QString hint = formatHint(process, text.isEmpty() ? template_[process] : text, position);
        if (!hint.isEmpty())
            hint_[process]->setText(hint);
        pos_[process] = position;
        setBar(process, position, max_[process]);
        // Events are processed only when forced or once per 2000 ms, and each such time is
        // counted. In between, the first process repaints the whole form, and the second repaints
        // only its own three widgets.
        if (force || needFullUpdate(process)) {
            ++fullUpdates_;
            QCoreApplication::processEvents();
        } else if (process == 0) {
            update();
        } else {
            bar_[1]->update();
            hint_[1]->update();
            time_[1]->update();
        }
    } catch (const std::exception& e) {
        // A failure is logged and the call returns normally, so the operation continues.
        LogException(e, process == 0 ? QStringLiteral("TfmProgress.ChangeProgressFirst()")
                                     : QStringLiteral("TfmProgressDual.ChangeProgressSecond()"));
    }
}

void TfmProgressDual::ChangeProgressFirst(qint64 position, const QString& text, bool force)
{
    changeProgress(0, position, text, force);
}

void TfmProgressDual::ChangeProgressSecond(qint64 position, const QString& text, bool force)
{
    changeProgress(1, position, text, force);
}

void TfmProgressDual::IncProgressFirst(qint64 delta, const QString& text, bool force)
{
    // The increment starts from the last stored position, which a throttled call does not change.
    ChangeProgressFirst(pos_[0] + delta, text, force);
}

// Sets the values and the bar without throttling and without touching the labels. A negative
// position becomes 0, and the maximum is raised to at least the position, so (50, 30) gives a
// maximum of 50.
void TfmProgressDual::ForceChangeProgressFirst(qint64 position, qint64 maximum)
{
    pos_[0] = std::max<qint64>(position, 0);
    max_[0] = std::max(maximum, pos_[0]);
    setBar(0, pos_[0], max_[0]);
}

void TfmProgressDual::ForceChangeProgressSecond(qint64 position, qint64 maximum)
{
    pos_[1] = std::max<qint64>(position, 0);
    max_[1] = std::max(maximum, pos_[1]);
    setBar(1, pos_[1], max_[1]);
}

// A blank text becomes the finished message with the current local date and time. The forced call
// bypasses throttling and fills the bar to its maximum.
void TfmProgressDual::FinishFirstProcess(const QString& text)
{
    QString t = text;
    if (t.trimmed().isEmpty())
        t = FormatConstantText(texts_.GetConstant(QStringLiteral("cvProcessFinished")),
                               {QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat)});
    ChangeProgressFirst(max_[0], t, true);
}

// Only the bar is rescaled, and the hint and time line keep their text until the next change.
void TfmProgressDual::SetMaxFirst(qint64 maximum)
{
    max_[0] = maximum;
    setBar(0, pos_[0], maximum);
}

// Disabling Cancel with the close keeps the user from cancelling while closing is not allowed.
void TfmProgressDual::SetAllowClose(bool allow)
{
    allowClose_ = allow;
    CancelBtn->setEnabled(allow);
}

void TfmProgressDual::SetHeightDialog()
{
    try {
        layout()->activate();
        pnlDialogBottom->layout()->activate();
        int h = sizeHint().height();
        // isHidden is checked as well because the form may not be shown yet, and then isVisible is
        // false even for a bar that was not hidden. The minimum is 185 with the second bar and 130
        // without it.
        h = std::max(h, ProgressBar2->isVisible() || !ProgressBar2->isHidden() ? 185 : 130);
        resize(width(), h);
        QCoreApplication::processEvents();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmProgressDual.SetHeightDialog()"));
    }
}

void TfmProgressDual::CancelBtnClick()
{
    // Canceled is set only on confirmation. Cancel is then disabled, so neither a second click nor
    // Escape, which requires an enabled button, asks again.
    if (!NeedConfirmation(GetSharedStringConstant(QStringLiteral("uUtils_NeedConfirmation_1"))))
        return;
    Canceled = true;
    HintLabel->setText(texts_.GetConstant(QStringLiteral("cvCanceling")));
    CancelBtn->setEnabled(false);
}

void TfmProgressDual::reject()
{
    // Escape is the Cancel button
    if (CancelBtn->isVisible() && CancelBtn->isEnabled())
        CancelBtnClick();
}

void TfmProgressDual::closeEvent(QCloseEvent* e)
{
    // While closing is not allowed, a close request is ignored and the dialog stays.
    if (allowClose_)
        e->accept();
    else
        e->ignore();
}
