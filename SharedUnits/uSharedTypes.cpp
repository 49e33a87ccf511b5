/*
 * Tracks the refresh state of each tab of a tab widget: the constructor marks every tab present
 * then as needing a refresh, and Refreshed clears one flag.
 */
#include "uSharedTypes.h"

TcxPageControlRefeshInfo::TcxPageControlRefeshInfo(QTabWidget* pageControl) : pageControl_(pageControl)
{
    if (!pageControl)
        return;
    for (int i = 0; i < pageControl->count(); ++i) {
        QWidget* sheet = pageControl->widget(i);
        items_[sheet] = TcxTabSheetRefeshItem{sheet, true};
    }
}

void TcxPageControlRefeshInfo::SetAllNeedRefresh(bool value)
{
    for (auto& [sheet, item] : items_)
        item.NeedRefresh = value;
}

bool TcxPageControlRefeshInfo::NeedRefresh(QWidget* sheet) const
{
    auto it = items_.find(sheet);
    // A tab missing from the map always counts as needing a refresh.
    return it == items_.end() || it->second.NeedRefresh;
}

void TcxPageControlRefeshInfo::Refreshed(QWidget* sheet)
{
    auto it = items_.find(sheet);
    if (it != items_.end())
        it->second.NeedRefresh = false;
}
