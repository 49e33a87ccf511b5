#pragma once
// The progress dialog with a result list: a line per result with its kind (added, modified,
// skipped, information, warning, error, replaced, cleared, deleted). Worker threads hand
// lines over with PostProgressInfo; at the end the list can be copied as text and the
// dialog left open with its Close button.
#include <QString>

#include "uProgressDual.h"

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;

// Kinds of AddInfo (a second numbering; any other value: no icon)
enum TProgressInfoKind {
    pikInfo = 1, pikAdded = 2, pikModified = 3, pikSkipped = 4, pikWarning = 5,
    pikError = 6, pikReplaced = 7, pikCleared = 8, pikDeleted = 9
};
// Kinds of posted lines, in the order of the icons: 0 Added, 1 Modified, 2 Skipped, 3 Info,
// 4 Warning, 5 Error, 6 Replaced, 7 Cleared, 8 Deleted
int ProgressMessageKindToInfoKind(int messageKind);
// the name of a kind in the text copy ("Unknown" for none)
QString ProgressInfoKindName(int iconIndex);

class TfmProgressListInfo : public TfmProgressDual {
    Q_OBJECT
public:
    explicit TfmProgressListInfo(const QString& hint, QWidget* owner = nullptr);

    void StartFirstProcess(const QString& hintTemplate, qint64 maximum, qint64 start) override;
    // adds a line at the end (only while the details are shown)
    QTreeWidgetItem* AddInfo(const QString& text, int kind, const QString& details = QString());
    // a line in the posted numbering (the user-interface side of PostProgressInfo)
    void AddMessageInfo(const QString& text, int messageKind);
    // "   " for a line with a parent, the kind name, ": ", the text, CR LF per line
    QString GetInfoText() const;
    void SetShowDetails(bool show);
    bool ShowDetails() const { return showDetails_; }
    void HideSecondProgress();
    void AdjustHeight();
    void ShowCloseButton();

    QTreeWidget* tvInfo = nullptr;
    QCheckBox* AutoScrollCB = nullptr;
    QPushButton* btDetails = nullptr;
    QPushButton* CloseBtn = nullptr;

private:
    bool showDetails_ = true;
    int treeHeight_ = 277;
};

// Any thread: queues a line for the dialog (dropped when the dialog is gone).
void PostProgressInfo(TfmProgressListInfo* dialog, const QString& text, int messageKind);
