#pragma once
// Picture resize rules. Pictures the user attaches to products and categories can be shrunk
// or enlarged to a chosen size before they are previewed or uploaded. The named rules are
// kept in one table (saved in the registry store under the settings-list key, value
// "ImageResizeRulesMD"); the reserved rule "Don't resize image" is always there and can be
// neither edited, deleted nor reused as a name. Each picture field of a window (a control
// with the property "tag") remembers the rule it uses in the rule list, whose lines are kept
// per store configuration in the setting ResizeImageRulesList.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "uRemoteFilesServices.h"

class QLabel;
class QWidget;

struct TImageResizeRuleRow {
    int RecId = 0;
    QString Name; // at most 64 characters
    int DesiredWidth = 0;
    int DesiredHeight = 0;
    bool DecreaseSize = false;
    bool IncreaseSize = false;
};

// The rule table with its checks.
class TImageResizeRulesTable {
public:
    static QString ReservedRuleName(); // "Don't resize image"
    // compared trimmed and case-insensitively
    static bool IsReservedName(const QString& name);

    int Count() const { return int(rows_.size()); }
    const TImageResizeRuleRow& Row(int index) const { return rows_[size_t(index)]; }
    const TImageResizeRuleRow* FindByRecId(int recId) const;
    // the index of the row with that name (letter case ignored), -1 when none
    int LocateByName(const QString& name) const;

    // Adds a row (its RecId is given by the table) after the checks; the new RecId, or -1
    // when a check refused it.
    int Append(const TImageResizeRuleRow& row);
    // Changes the row of that RecId after the checks; false when refused or missing.
    bool Update(const TImageResizeRuleRow& row);
    // Deletes the row after the checks (the reserved rule is refused with a message, any
    // other is deleted only when the user confirms); false when not deleted.
    bool Delete(int recId);

    // While the bypass counter is above 0 the checks are skipped.
    void BeginBypass() { ++bypass_; }
    void EndBypass() { bypass_ = bypass_ > 0 ? bypass_ - 1 : 0; }

    // Our own stream form of the table; LoadFromBytes is false (and the table empty) for
    // damaged bytes.
    QByteArray SaveToBytes() const;
    bool LoadFromBytes(const QByteArray& bytes);
    void Clear();
    // Appends the reserved rule (checks bypassed) when no row carries its name.
    void EnsureReservedRule();

    // the user's answers; default: the program's message boxes
    std::function<void(const QString&)> ShowWarning;
    std::function<bool(const QString&)> Confirm;

private:
    bool CheckPost(const TImageResizeRuleRow& row);
    std::vector<TImageResizeRuleRow> rows_;
    int nextRecId_ = 1;
    int bypass_ = 0;
};

// name=value lines: the tag of a picture control, and the RecId of the rule it uses.
class TResizeRulesList : public QStringList {
public:
    explicit TResizeRulesList(const TImageResizeRulesTable* table = nullptr) : table_(table) {}
    void SetTable(const TImageResizeRulesTable* table) { table_ = table; }

    // The value of the line with that name ("" when none) and its replacement.
    QString Value(const QString& name) const;
    void SetValue(const QString& name, const QString& value);

    // A new rule: resizing with the row's values when the row exists and is not the reserved
    // rule, else one that leaves the picture unchanged. The caller owns it.
    std::unique_ptr<TResizeRule> CreateRule_ID(int recId) const;
    // The rule of the line named by the number, when the number lies within the list.
    std::unique_ptr<TResizeRule> CreateRule_Index(int index) const;

private:
    const TImageResizeRulesTable* table_;
};

// The size a picture of the given size gets under a rule with the desired size: its aspect
// kept, fitting into the desired size. An invalid size when the rule leaves it unchanged
// (a size not above 0, or neither shrinking nor enlarging applies).
QSize ResizeRuleTargetSize(const QSize& picture, const QSize& desired, bool decreaseSize, bool increaseSize);

// The rules as the common data services hold them: the table, the list and its copy.
class TImageResizeRules {
public:
    TImageResizeRules();

    TImageResizeRulesTable Table;
    TResizeRulesList RulesList;
    TResizeRulesList RulesListCopy;

    // Loads the table from the registry store (an unreadable value gives an empty table)
    // and puts the reserved rule in. Errors are logged.
    void LoadTable();
    // Saves the table to the registry store; raises when it cannot be written.
    void SaveTable();
    // The rule named by the control's text (the first rule when none) becomes the control's:
    // its list line gets the rule's RecId, its tag the RecId and its text the name.
    void SetImageResizeRuleForControl(QWidget* control);
    // Shows the file in the label, resized by the rule of the edit's tag when one applies.
    void LoadPictureWithResizeRule(QWidget* edit, const QString& fileName, QLabel* image);
    // Loads the file and resizes it by the rule (see the source); true when a resized picture
    // was made. fileName then names a new temporary file (with the picture's extension) that
    // the caller writes.
    bool ResizePictureByRule(const QString& ruleId, QString& fileName, QImage& picture, QString& tempFileName,
                             QString& extension);
    // Stores the list in the current configuration's ResizeImageRulesList, copies it, and
    // saves the settings. Errors are logged.
    void SaveCommonDataToCurrrentStoreConfiguration();
    // Reads the list from the current configuration.
    void LoadRulesListFromCurrentStoreConfiguration();
};

// Text of a control (a combo box's current text, else its property "text") and its tag
// (property "tag", -1 when absent).
QString ResizeRuleControlText(const QWidget* control);
void SetResizeRuleControlText(QWidget* control, const QString& text);
int ResizeRuleControlTag(const QWidget* control);
