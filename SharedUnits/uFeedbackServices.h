#pragma once
// What the program hands to the feedback kit, which lives outside the program: its settings
// frame in the Preferences and the bug dialog that the main window's exception handler opens
// with the error report. The kit registers itself here; until it does, nothing is shown and
// the error report stays in the program log.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// The default hot keys the Preferences pass to the feedback settings frame.
inline constexpr const char* FeedbackShortCutBugDefault = "Ctrl+Alt+F";
inline constexpr const char* FeedbackShortCutCommentDefault = "Ctrl+Alt+C";
inline constexpr const char* FeedbackShortCutFeatureDefault = "Ctrl+Alt+B";

// The setting keys the feedback settings frame edits.
QStringList FeedbackSettingKeys();

// The feedback settings frame (its usage-statistics box starts disabled).
class TFrameFeedback {
public:
    virtual ~TFrameFeedback() = default;
    virtual QWidget* Widget() = 0;
    QStringList GetConstArray() const { return FeedbackSettingKeys(); }
    virtual void SetItems(const QString& key, const QString& text) = 0;
    virtual QString GetItems(const QString& key) const = 0;
};

// What the bug dialog receives: the report as the attachment "Extended_Error_Information",
// the screenshot as JPEG bytes, and the error key.
struct TFeedbackBugReport {
    QString Report;
    QByteArray ScreenshotJpeg;
    QString ErrorKey;
    static constexpr const char* ReportAttachmentName = "Extended_Error_Information";
};

struct TFeedbackKit {
    // the frame filling the sheet, made with the three default hot keys
    std::function<std::unique_ptr<TFrameFeedback>(QWidget* sheet, const QString& bugKey,
                                                  const QString& commentKey, const QString& featureKey)>
        CreateFrame;
    // shows the bug dialog for the report
    std::function<void(const TFeedbackBugReport&)> ShowBugDialog;
};
void SetFeedbackKit(const TFeedbackKit& kit);

// The feedback settings frame on the sheet; null without the kit (creation errors are logged
// under "TFrameFeedback.CreateFrame()").
std::unique_ptr<TFrameFeedback> CreateFeedbackFrame(QWidget* sheet);
// Hands the report to the bug dialog; false when there is no kit to take it.
bool ShowFeedbackBugDialog(const TFeedbackBugReport& report);
