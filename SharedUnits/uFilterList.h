#pragma once
// Named filters: selections (for example the tables checked in the backup wizard) kept as
// presets under a name, listed in a drop-down box and stored in one section of an ini file.
//
// In the section a filter is the key "<name>#<index>" with its lines joined by "||" as value;
// a value longer than 1,024 characters is cut into pieces "<name>#<index>#<piece>" of 1,024
// characters (the last one holds the rest). Filters not marked Saved are not written.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QComboBox;
class QListWidget;

struct TFilterItem {
    QString Name;
    QString Data; // the lines, each followed by "||"
    bool Saved = true;
};

class TFilterList : public QObject {
    Q_OBJECT
public:
    static constexpr int PieceLength = 1024;

    // combo: the drop-down box of the filter names (not owned; may be null)
    TFilterList(QComboBox* combo, const QString& section, const QString& iniFileName, QObject* parent = nullptr);
    static std::unique_ptr<TFilterList> FilterListCreate(QComboBox* combo, const QString& section,
                                                         const QString& iniFileName);
    ~TFilterList() override;

    // "[" -> "(" and "]" -> ")"
    static QString NormalizeSectionName(const QString& section);
    // the key cut before its last "#"
    static QString NormalizeFilterName(const QString& key);

    QComboBox* Combo() const;
    QString Section() const { return section_; }
    QString IniFileName() const { return iniFileName_; }
    int ItemIndex() const { return itemIndex_; }
    bool Tracking() const { return tracking_; }
    bool Modified() const { return modified_; }
    int Count() const { return int(items_.size()); }
    const TFilterItem& Item(int index) const { return *items_.at(size_t(index)); }

    void AddItemToFilter(const QString& name, const QString& data, bool saved);
    // the checked items of the list widget, in order
    void AddFromCheckList(const QString& name, const QListWidget* checkList, bool saved);
    void AddFromStrings(const QString& name, const QStringList* lines, bool saved);
    void DeleteItems(int index);
    // the filter's lines as text (CR LF between them); -1 = the current filter
    QString GetItemText(int index = -1) const;
    QStringList GetItemStrings(int index = -1) const;
    void SetItemIndex(int index);
    void LoadFromIniFile();
    // false (logged) when the file could not be written
    bool SaveToIniFile();

private:
    void comboChanged(int index);

    QPointer<QComboBox> combo_;
    QString section_;
    QString iniFileName_;
    int itemIndex_ = -1;
    bool tracking_ = false;
    bool modified_ = false;
    std::vector<std::unique_ptr<TFilterItem>> items_;
};
