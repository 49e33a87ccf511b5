/*
 * Keeps an ordered list of named filters, each a string of lines joined by "||". Their names are
 * mirrored in an optional combo box, and the filters are stored in one ini section. Adding a
 * filter selects it, and combo index changes reach the current index only while tracking is on.
 * LoadFromIniFile turns tracking on at its end. SaveToIniFile rewrites the section's keys,
 * splitting long values into numbered pieces that LoadFromIniFile joins back.
 */
#include "uFilterList.h"

#include <QComboBox>
#include <QListWidget>

#include "uExceptionLog.h"
#include "uOrderedIniFile.h"

TFilterList::TFilterList(QComboBox* combo, const QString& section, const QString& iniFileName, QObject* parent)
    : QObject(parent)
    , combo_(combo)
    , section_(NormalizeSectionName(section))
    , iniFileName_(iniFileName)
{
    // Without a combo the current index changes only through the list's own methods.
    if (combo_)
        connect(combo_, &QComboBox::currentIndexChanged, this, &TFilterList::comboChanged);
}

std::unique_ptr<TFilterList> TFilterList::FilterListCreate(QComboBox* combo, const QString& section,
                                                           const QString& iniFileName)
{
    return std::make_unique<TFilterList>(combo, section, iniFileName);
}

TFilterList::~TFilterList() = default;

QComboBox* TFilterList::Combo() const
{
    return combo_.data();
}

QString TFilterList::NormalizeSectionName(const QString& section)
{
    QString s = section;
    s.replace(QLatin1Char('['), QLatin1Char('('));
    s.replace(QLatin1Char(']'), QLatin1Char(')'));
    return s;
}

QString TFilterList::NormalizeFilterName(const QString& key)
{
    // Example: "Tables#3" gives "Tables" and "Tables#3#0" gives "Tables#3"; a key with no "#" is
    // returned whole.
    const qsizetype p = key.lastIndexOf(QLatin1Char('#'));
    return p < 0 ? key : key.left(p);
}

void TFilterList::comboChanged(int index)
{
    // tracking_ starts false, so selection changes before the first LoadFromIniFile are not
    // followed.
    if (tracking_)
        itemIndex_ = index;
}

void TFilterList::AddItemToFilter(const QString& name, const QString& data, bool saved)
{
    try {
        auto item = std::make_unique<TFilterItem>();
        item->Name = name;
        item->Data = data;
        item->Saved = saved;
        items_.push_back(std::move(item));
        // itemIndex_ is set before setCurrentIndex, so the combo's signal, when tracked, writes
        // the same value.
        itemIndex_ = int(items_.size()) - 1;
        if (combo_) {
            combo_->addItem(name);
            combo_->setCurrentIndex(itemIndex_);
        }
        modified_ = true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.AddItemToFilter()"));
    }
}

void TFilterList::AddFromCheckList(const QString& name, const QListWidget* checkList, bool saved)
{
    try {
        if (!checkList)
            return;
        QString data;
        // Each checked text is followed by "||", so the data ends with the separator; with nothing
        // checked an empty filter is still added.
        for (int i = 0; i < checkList->count(); ++i)
            if (checkList->item(i)->checkState() == Qt::Checked)
                data += checkList->item(i)->text() + QLatin1String("||");
        AddItemToFilter(name, data, saved);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.AddFromCheckList()"));
    }
}

void TFilterList::AddFromStrings(const QString& name, const QStringList* lines, bool saved)
{
    try {
        if (!lines)
            return;
        QString data;
        for (const QString& l : *lines)
            data += l + QLatin1String("||");
        AddItemToFilter(name, data, saved);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.AddFromStrings()"));
    }
}

void TFilterList::DeleteItems(int index)
{
    try {
        if (index < 0 || index >= Count())
            return;
        items_.erase(items_.begin() + index);
        if (combo_) {
            combo_->removeItem(index);
            // When the combo is left without a current entry while entries remain, the last one is
            // selected; itemIndex_ then copies the combo, which is -1 when the combo is empty.
            if (combo_->currentIndex() < 0 && combo_->count() > 0)
                combo_->setCurrentIndex(combo_->count() - 1);
            itemIndex_ = combo_->currentIndex();
        } else if (itemIndex_ >= Count()) {
            itemIndex_ = Count() - 1;
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.DeleteItems()"));
    }
}

QStringList TFilterList::GetItemStrings(int index) const
{
    try {
        const int i = index == -1 ? itemIndex_ : index;
        if (i < 0 || i >= Count())
            return {};
        // Example: "a||b||" splits into "a", "b" and "", and the trailing empty entry is dropped;
        // empty data gives an empty list.
        QStringList lines = items_[size_t(i)]->Data.split(QLatin1String("||"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.GetItemStrings()"));
        return {};
    }
}

QString TFilterList::GetItemText(int index) const
{
    const int i = index == -1 ? itemIndex_ : index;
    if (i < 0 || i >= Count())
        return {};
    QString text = items_[size_t(i)]->Data;
    return text.replace(QLatin1String("||"), QLatin1String("\r\n"));
}

void TFilterList::SetItemIndex(int index)
{
    itemIndex_ = index;
    if (combo_)
        combo_->setCurrentIndex(index);
}

bool TFilterList::SaveToIniFile()
{
    try {
        TOrderedIniFile ini;
        if (!ini.Load(iniFileName_))
            return false;
        // the section keeps its place in the file; only its keys are written anew
        ini.ClearSectionKeys(section_);
        for (int i = 0; i < Count(); ++i) {
            const TFilterItem& item = *items_[size_t(i)];
            if (!item.Saved)
                continue;
            if (item.Data.size() <= PieceLength) {
                // The key carries the item's position among all items, so unsaved items leave gaps
                // in the numbers.
                ini.WriteString(section_, QStringLiteral("%1#%2").arg(item.Name).arg(i), item.Data);
                continue;
            }
            // Example: 2,500 characters give pieces 0, 1 and 2 of 1,024, 1,024 and 452 characters.
            for (qsizetype p = 0, n = 0; p < item.Data.size(); p += PieceLength, ++n)
                ini.WriteString(section_, QStringLiteral("%1#%2#%3").arg(item.Name).arg(i).arg(n),
                                item.Data.mid(p, PieceLength));
        }
        if (!ini.UpdateFile())
            return false;
        modified_ = false;
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.SaveToIniFile()"));
        return false;
    }
}

void TFilterList::LoadFromIniFile()
{
    // Tracking is off so the combo changes caused by adding items do not reach itemIndex_; loaded
    // items are appended after any already in the list.
    tracking_ = false;
    try {
        TOrderedIniFile ini(iniFileName_);
        const QStringList keys = ini.ReadSection(section_);
        for (qsizetype k = 0; k < keys.size(); ++k) {
            try {
                QString name = NormalizeFilterName(keys[k]);
                QString data;
                // A name still containing "#" after one cut came from a piece key; "F#0" cuts to
                // "F" and is read whole.
                if (!name.contains(QLatin1Char('#'))) {
                    data = ini.ReadString(section_, keys[k]);
                } else {
                    // pieces "<name>#<index>#<n>": every following key of the same filter
                    const QString cut = name + QLatin1Char('#');
                    data = ini.ReadString(section_, keys[k]);
                    // For "F#0#0" the cut is "F#0#", so the following keys "F#0#1", "F#0#2" and so
                    // on are joined in section order, ignoring case.
                    while (k + 1 < keys.size() && keys[k + 1].startsWith(cut, Qt::CaseInsensitive)) {
                        ++k;
                        data += ini.ReadString(section_, keys[k]);
                    }
                    name = NormalizeFilterName(name);
                }
                AddItemToFilter(name, data, true);
            } catch (const std::exception& e) {
                // An error in one filter is logged and loading goes on with the next key.
                LogException(e, QStringLiteral("TFilterList.LoadFromIniFile(): ValList"));
            }
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFilterList.LoadFromIniFile()"));
    }
    // Loaded filters count as unmodified although AddItemToFilter set the flag.
    modified_ = false;
    tracking_ = true;
}
