/*
 * Keeps one process-wide feedback kit that SetFeedbackKit replaces and readers copy under a mutex.
 * The frame and dialog routines call functions of the copy, so the lock is not held while the
 * kit's code runs, and an empty function means no kit is registered.
 */
#include "uFeedbackServices.h"

#include <QWidget>

#include <mutex>

#include "uExceptionLog.h"

namespace uFeedbackServices_detail {

std::mutex& Lock()
{
    static std::mutex m;
    return m;
}

TFeedbackKit& Kit()
{
    static TFeedbackKit k;
    return k;
}

// A copy is returned so the kit's functions can run after the lock is released; a kit set
// meanwhile is not seen by a call already under way.
TFeedbackKit Current()
{
    std::lock_guard<std::mutex> g(Lock());
    return Kit();
}

} // namespace uFeedbackServices_detail

QStringList FeedbackSettingKeys()
{
    return {QStringLiteral("FeedbackEmail"),           QStringLiteral("FeedbackShortCutBug"),
            QStringLiteral("FeedbackShortCutComment"), QStringLiteral("FeedbackShortCutFeature"),
            QStringLiteral("ShowFeedbackButton"),      QStringLiteral("EnableFeedbackBackground"),
            QStringLiteral("S3_Enabled")};
}

void SetFeedbackKit(const TFeedbackKit& kit)
{
    std::lock_guard<std::mutex> g(uFeedbackServices_detail::Lock());
    uFeedbackServices_detail::Kit() = kit;
}

std::unique_ptr<TFrameFeedback> CreateFeedbackFrame(QWidget* sheet)
{
    try {
        const TFeedbackKit kit = uFeedbackServices_detail::Current();
        if (!kit.CreateFrame)
            return nullptr;
        // The three default hot keys are passed on every call; no stored hot keys come from here.
        return kit.CreateFrame(sheet, QString::fromLatin1(FeedbackShortCutBugDefault),
                               QString::fromLatin1(FeedbackShortCutCommentDefault),
                               QString::fromLatin1(FeedbackShortCutFeatureDefault));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameFeedback.CreateFrame()"));
        return nullptr;
    }
}

bool ShowFeedbackBugDialog(const TFeedbackBugReport& report)
{
    const TFeedbackKit kit = uFeedbackServices_detail::Current();
    if (!kit.ShowBugDialog)
        return false;
    kit.ShowBugDialog(report);
    return true;
}
