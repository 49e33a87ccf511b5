#pragma once
// The "please wait" window shown while the program is busy: a wait animation and one line of
// text. ShowConnectionSplash shows it (or changes the text of the one that is up);
// HideConnectionSplash ends it. There is no nesting count: the first hide ends the splash.
// The window lives on the user-interface thread; it animates whenever the busy work lets
// events through (long operations process events as they go).
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QTimer;

class TfmConnectionSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int SplashWidth = 489;
    static constexpr int SplashHeight = 59;
    static constexpr int FrameCount = 17;

    // colour: the background; invalid = the system's inactive-caption colour
    TfmConnectionSplash(const QString& text, const QColor& colour);
    ~TfmConnectionSplash() override;

    // The splash that is up, or none.
    static TfmConnectionSplash* Current();

    // Replaces the text and repaints it at once.
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // Ends the splash: it is no longer current at once and goes away with the next events.
    void Stop();
    bool Stopping() const { return stopping_; }

    int Alpha() const { return alpha_; }
    int FrameIndex() const { return frame_; }
    int Margin() const { return margin_; }
    int TextLeft() const { return textLeft_; }
    QColor Background() const { return background_; }
    QRect TextRect() const;
    // one step of the animation and of the fade-in (the timers' ticks)
    void AnimationTick();
    void FadeTick();

    // The 17 pictures of the wait animation.
    static QList<QImage> WaitFrames();
    // The margin and the text's left edge for frames of these sizes.
    static void MeasureFrames(const QList<QImage>& frames, int& margin, int& textLeft);
    // Replaces the animation's pictures (tests of unusual sizes); empty list: the standard ones.
    static void SetFramesForTesting(const QList<QImage>& frames);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    QColor background_;
    QList<QImage> frames_;
    int frame_ = 0;
    int alpha_ = 1;
    int margin_ = 0;
    int textLeft_ = 0;
    bool stopping_ = false;
    QTimer* animation_ = nullptr;
    QTimer* fade_ = nullptr;
};

bool ShowConnectionSplash(const QString& text);
bool HideConnectionSplash();
// Whether ShowConnectionSplash locked the main window's drawing.
bool SplashLocksMainForm();
// Chains the application's activation once: a fully shown splash comes to the front and the
// main form is enabled again.
void InstallSplashActivationHandler();
