/*
 * Shows the "please wait" splash over the main form, with a fading-in window, a looping dot
 * animation and one centred line of text. One splash at a time is tracked through CurrentRef.
 * ShowConnectionSplash reuses it or creates it, and Stop or HideConnectionSplash clears it before
 * deletion. While a splash is up, LockMain turns off the main form's updates and UnlockMain turns
 * them back on. The animation and fade run on two 100 ms timers of the splash.
 */
#include "uConnectingSplash.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cmath>

#include "dmControlsData.h"
#include "uExceptionLog.h"
#include "udxPopupTrackState.h"
#include "uUtilsForms.h"

namespace uConnectingSplash_detail {
QPointer<TfmConnectionSplash>& CurrentRef()
{
    // A QPointer, so it becomes null by itself once the splash is deleted.
    static QPointer<TfmConnectionSplash> current;
    return current;
}
QPointer<QWidget>& LockedMain()
{
    // Also a QPointer, so a destroyed main form reads as unlocked.
    static QPointer<QWidget> locked;
    return locked;
}
QList<QImage>& TestFrames()
{
    static QList<QImage> frames;
    return frames;
}
// the system's inactive-caption colour: the class background when no colour is given
const QColor kInactiveCaption(191, 205, 219);

void LockMain()
{
    QWidget* main = ApplicationMainForm();
    // Locks only once per main form, so repeated shows do not stack lock calls.
    if (main && LockedMain() != main) {
        main->setUpdatesEnabled(false);
        LockedMain() = main;
    }
}

void UnlockMain()
{
    if (QWidget* main = LockedMain())
        main->setUpdatesEnabled(true);
    LockedMain() = nullptr;
}

// One picture of the wait animation: twelve dots on a ring, the bright one moving round.
QImage DrawWaitFrame(int index)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    // With 17 frames the bright head advances about 21.2 degrees a frame, while the 12 dots sit 30
    // degrees apart.
    const double head = index * 360.0 / TfmConnectionSplash::FrameCount;
    for (int i = 0; i < 12; ++i) {
        const double angle = i * 30.0;
        double behind = std::fmod(head - angle + 360.0, 360.0);
        // Alpha falls from 255 at the head to about 50 going round. At index 0, dot 0 is 0 degrees
        // behind and gets 255, dot 11 is 30 degrees behind and gets 237, and dot 1 is 330 degrees
        // behind and gets 67.
        const int alpha = 50 + int(205 * (1.0 - behind / 360.0));
        p.save();
        p.rotate(angle);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 90, 160, alpha));
        p.drawEllipse(QPointF(0, -11), 3.0, 3.0);
        p.restore();
    }
    return img;
}
} // namespace uConnectingSplash_detail

TfmConnectionSplash::TfmConnectionSplash(const QString& text, const QColor& colour)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text_(text),
      background_(colour.isValid() ? colour : uConnectingSplash_detail::kInactiveCaption)
{
    using namespace uConnectingSplash_detail;
    setObjectName(QStringLiteral("ConnectingSplashNew"));
    setWindowTitle(QStringLiteral("ConnectingSplashNew"));
    // The splash never takes focus from the control the user is in, and deleteLater or close frees
    // it, since it has no parent.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    CurrentRef() = this;
    frames_ = WaitFrames();
    // Must run before the size and text rect are used, because paintEvent and TextRect read
    // margin_ and textLeft_.
    MeasureFrames(frames_, margin_, textLeft_);
    setFixedSize(SplashWidth, SplashHeight);

    // centred on the main form's client area, else on the screen's work area
    QPoint pos;
    if (QWidget* main = ApplicationMainForm()) {
        const QPoint origin = main->mapToGlobal(QPoint(0, 0));
        // For example, a 1000 by 700 main form places the splash 255 right and 320 down from its
        // top-left corner.
        pos = origin + QPoint((main->width() - SplashWidth) / 2, (main->height() - SplashHeight) / 2);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        pos = work.topLeft() + QPoint((work.width() - SplashWidth) / 2, (work.height() - SplashHeight) / 2);
    }
    move(pos);
    // Opacity starts at 1/255. FadeTick adds 5 every 100 ms, so full opacity arrives after 51
    // ticks, about 5.1 seconds.
    setWindowOpacity(alpha_ / 255.0);

    animation_ = new QTimer(this);
    animation_->setInterval(100);
    connect(animation_, &QTimer::timeout, this, &TfmConnectionSplash::AnimationTick);
    fade_ = new QTimer(this);
    fade_->setInterval(100);
    connect(fade_, &QTimer::timeout, this, &TfmConnectionSplash::FadeTick);
    show();
    animation_->start();
    fade_->start();
}

TfmConnectionSplash::~TfmConnectionSplash()
{
    auto& current = uConnectingSplash_detail::CurrentRef();
    // Only clears the pointer when it still names this splash, so a newer splash stays current.
    if (current == this)
        current = nullptr;
}

TfmConnectionSplash* TfmConnectionSplash::Current()
{
    return uConnectingSplash_detail::CurrentRef();
}

QList<QImage> TfmConnectionSplash::WaitFrames()
{
    // Test frames override the standard ones; the standard ones are drawn once and then shared by
    // later calls.
    if (!uConnectingSplash_detail::TestFrames().isEmpty())
        return uConnectingSplash_detail::TestFrames();
    static const QList<QImage> frames = [] {
        QList<QImage> list;
        for (int i = 0; i < FrameCount; ++i)
            list.append(uConnectingSplash_detail::DrawWaitFrame(i));
        return list;
    }();
    return frames;
}

void TfmConnectionSplash::SetFramesForTesting(const QList<QImage>& frames)
{
    uConnectingSplash_detail::TestFrames() = frames;
}

void TfmConnectionSplash::MeasureFrames(const QList<QImage>& frames, int& margin, int& textLeft)
{
    int tallest = 0;
    int widest = 0;
    for (const QImage& f : frames) {
        tallest = std::max(tallest, f.height());
        widest = std::max(widest, f.width());
    }
    // For the standard 32 by 32 frames the margin is (59 - 32) / 2 = 13 and the text starts at 13
    // + 32 = 45. Frames taller than 59 give margin 0, too-wide frames give textLeft 0, and no
    // frames give 29 and 29.
    margin = tallest > SplashHeight ? 0 : (SplashHeight - tallest) / 2;
    textLeft = margin + widest > SplashWidth ? 0 : margin + widest;
}

QRect TfmConnectionSplash::TextRect() const
{
    return QRect(textLeft_, 0, SplashWidth - textLeft_, SplashHeight);
}

void TfmConnectionSplash::SetText(const QString& text)
{
    text_ = text;
    // repaint draws at once without waiting for the event loop, so the new text shows even while
    // busy work holds events back.
    if (isVisible())
        repaint();
}

void TfmConnectionSplash::Stop()
{
    stopping_ = true;
    // Clearing the current splash first means a ShowConnectionSplash right after this creates a
    // new splash instead of reviving this one.
    auto& current = uConnectingSplash_detail::CurrentRef();
    if (current == this)
        current = nullptr;
    animation_->stop();
    fade_->stop();
    hide();
    deleteLater();
}

void TfmConnectionSplash::AnimationTick()
{
    if (stopping_ || frames_.isEmpty())
        return;
    frame_ = (frame_ + 1) % frames_.size();
    // Only the frame's area is invalidated, so the text is not redrawn on each tick.
    update(QRect(margin_, margin_, frames_[frame_].width(), frames_[frame_].height()));
}

void TfmConnectionSplash::FadeTick()
{
    if (stopping_)
        return;
    alpha_ = std::min(alpha_ + 5, 255);
    setWindowOpacity(alpha_ / 255.0);
    if (alpha_ >= 255)
        fade_->stop();
}

void TfmConnectionSplash::paintEvent(QPaintEvent*)
{
    try {
        QPainter p(this);
        p.fillRect(rect(), background_);
        // a raised, soft edge round the window
        p.setPen(background_.lighter(140));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
        p.setPen(background_.darker(150));
        p.drawLine(0, height() - 1, width() - 1, height() - 1);
        p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        if (!frames_.isEmpty())
            p.drawImage(QPoint(margin_, margin_), frames_[frame_]);
        QFont f(CommonControlsFontFamily());
        f.setPointSize(10);
        f.setBold(true);
        p.setFont(f);
        const QRect textRect = TextRect();
        // The white copy sits one pixel lower and to the right of the black text, giving a shadow.
        const QRect shadow = textRect.adjusted(1, 1, 2, 2);
        if (shadow.width() > 0 && shadow.height() > 0) {
            p.setPen(Qt::white);
            p.drawText(shadow, Qt::AlignCenter, text_);
        }
        if (textRect.width() > 0 && textRect.height() > 0) {
            p.setPen(Qt::black);
            p.drawText(textRect, Qt::AlignCenter, text_);
        }
    } catch (const std::exception&) {
        // drawing the text never stops the program
    }
}

bool ShowConnectionSplash(const QString& text)
{
    using namespace uConnectingSplash_detail;
    try {
        // While a tracked popup is open, no splash is shown or locked; events are only processed,
        // and the call still reports success.
        if (TdxPopupTrackState::Instance()->OpenCount() > 0) {
            QCoreApplication::processEvents();
            return true;
        }
        LockMain();
        if (TfmConnectionSplash* current = TfmConnectionSplash::Current()) {
            current->SetText(text);
        } else {
            const QColor colour = TdmControlsData::Exists() ? TdmControlsData::Instance()->HeaderBackgroundColor() : QColor();
            // The splash sets itself as current and shows itself, so the pointer is not kept here.
            new TfmConnectionSplash(text, colour);
        }
        return true;
    } catch (const std::exception& e) {
        // Undoes the lock taken above, so a failed show never leaves the main form without
        // updates.
        UnlockMain();
        LogException(e, QStringLiteral("ShowConnectionSplash()"));
    }
    return false;
}

bool HideConnectionSplash()
{
    using namespace uConnectingSplash_detail;
    try {
        // Unlocks before stopping, so the main form draws again even when no splash is current.
        UnlockMain();
        if (TfmConnectionSplash* current = TfmConnectionSplash::Current())
            current->Stop();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("HideConnectionSplash()"));
    }
    return false;
}

bool SplashLocksMainForm()
{
    return !uConnectingSplash_detail::LockedMain().isNull();
}

void InstallSplashActivationHandler()
{
    static bool installed = false;
    // The static flag keeps the handler from being connected twice, and nothing is connected
    // before the application object exists.
    if (installed || !qApp)
        return;
    installed = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            return;
        TfmConnectionSplash* splash = TfmConnectionSplash::Current();
        // Only a fully faded-in splash is raised; the main form is enabled on every activation,
        // with or without a splash.
        if (splash && splash->Alpha() >= 255)
            splash->raise();
        if (QWidget* main = ApplicationMainForm())
            main->setEnabled(true);
    });
}
