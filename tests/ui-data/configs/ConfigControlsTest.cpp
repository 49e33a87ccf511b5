// Radio groups and bar buttons in saved configurations, clearing the configuration list, and
// decimal formats on the rows of a vertical grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "uCustomManagerSettings.h"
#include "uDecimalFormat.h"
#include "uFrameSaveConfigShared.h"
#include "uFrameUseConfigShared.h"
#include "uMessageUtils.h"
#include "uUtils.h"

namespace {

// a wizard page with a radio group of three on the page and a bar button on the use frame
struct ModeWizard {
    QWidget page, usePanel, savePanel;
    TFrameUseConfigShared* use;
    TFrameSaveConfigShared* save;
    QButtonGroup* rgMode;
    QAction* bbImages;
    explicit ModeWizard(const QString& list)
    {
        use = TFrameUseConfigShared::CreateFrame(&usePanel, list);
        save = TFrameSaveConfigShared::CreateFrame(&savePanel, use);
        save->ShowSavedMessage = false;
        rgMode = new QButtonGroup(&page);
        rgMode->setObjectName("rgMode");
        for (int i = 0; i < 3; ++i)
            rgMode->addButton(new QRadioButton(QString("mode %1").arg(i), &page));
        rgMode->buttons().at(0)->setChecked(true);
        bbImages = new QAction("Images", use);
        bbImages->setObjectName("bbImages");
        bbImages->setCheckable(true);
        use->AddControlToList(rgMode, 1);
        use->AddControlToList(bbImages, true);
        use->InitConfig();
    }
    int mode() const { return rgMode->buttons().indexOf(rgMode->checkedButton()); }
};

void SaveAs(ModeWizard& w, const QString& name)
{
    w.save->editListConfigSave->setEditText(name);
    ASSERT_TRUE(w.save->SaveConfigurationList());
}

} // namespace

TEST(ConfigControls, RadioGroupAndBarButtonRoundTrip)
{
    ModeWizard w("Predefined_Export_List_Modes");
    w.rgMode->buttons().at(2)->setChecked(true);
    w.bbImages->setChecked(false);
    SaveAs(w, "nightly");
    const QStringList& lines = w.use->Configurations->GetList("nightly");
    EXPECT_TRUE(lines.contains("rgMode=2"));
    EXPECT_TRUE(lines.contains(w.use->objectName() + ".bbImages=0")); // on a frame: qualified

    ModeWizard w2("Predefined_Export_List_Modes");
    w2.bbImages->setChecked(true);
    EXPECT_EQ(w2.use->SetConfigName("nightly"), 1);
    EXPECT_EQ(w2.mode(), 2);
    EXPECT_FALSE(w2.bbImages->isChecked());

    // lines absent or unreadable: the registered defaults
    w2.use->Configurations->GetList("bare") = QStringList({"rgMode=x"});
    w2.use->editListConfigUse->addItem("bare");
    w2.use->SetConfigName("bare");
    EXPECT_EQ(w2.mode(), 1);
    EXPECT_TRUE(w2.bbImages->isChecked());
    // an index outside the group leaves the choice as it is
    w2.use->Configurations->GetList("wide") = QStringList({"rgMode=7", "bbImages=-1"});
    w2.use->editListConfigUse->addItem("wide");
    w2.use->SetConfigName("wide");
    EXPECT_EQ(w2.mode(), 1);
    EXPECT_TRUE(w2.bbImages->isChecked()); // the legacy unqualified key
}

TEST(ConfigControls, ClearConfigListAsksOnceAndDeletesEverything)
{
    const QString list = "Predefined_Import_List_Clear";
    {
        ModeWizard w(list);
        for (const char* name : {"a", "b", "c"})
            SaveAs(w, name);
    }
    ModeWizard w(list);
    ASSERT_EQ(w.use->editListConfigUse->count(), 4);
    EXPECT_TRUE(w.use->acClearConfigList->isEnabled());
    w.use->SetConfigName("b");

    int asked = 0;
    auto answer = [&asked](const char* button) {
        SetMessageBoxShowHook([&asked, button](TMessageDlg* d) {
            ++asked;
            EXPECT_EQ(d->Text(), "Are you sure?");
            d->Press(d->ButtonByName(button));
        });
    };
    answer("No");
    w.use->acClearConfigList->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.use->editListConfigUse->count(), 4);
    EXPECT_EQ(w.use->ConfigName(), "b");
    EXPECT_TRUE(w.use->Configurations->HasList("a"));

    asked = 0;
    answer("Yes");
    w.use->acClearConfigList->trigger();
    SetMessageBoxShowHook(nullptr);
    EXPECT_EQ(asked, 1); // one question for the whole list
    EXPECT_EQ(w.use->editListConfigUse->count(), 1);
    EXPECT_EQ(w.use->editListConfigUse->currentIndex(), 0);
    EXPECT_FALSE(w.use->acClearConfigList->isEnabled());
    EXPECT_TRUE(w.use->Configurations->Names().isEmpty());
    TStringListCollection stored;
    TFrameUseConfigShared::LoadConfigurationFromRegistry(stored, list);
    EXPECT_TRUE(stored.Names().isEmpty());
}

TEST(DecimalFormat, RowsOfAVerticalGrid)
{
    ManagerSettings()->SetInteger("Count_Digits_After_Decimal_Separator", 3);
    const QString sep = FormatSettings().DecimalSeparator;
    // one record shown as rows: price, quantity
    QStandardItemModel record(2, 1);
    record.setData(record.index(0, 0), "1234.5");
    record.setData(record.index(1, 0), "7.6");
    QTableView vertical;
    vertical.setModel(&record);
    // a grid of columns sharing the same format object
    QStandardItemModel rows(2, 2);
    rows.setData(rows.index(1, 0), "2.25");
    QTableView grid;
    grid.setModel(&rows);

    TDecimalFormat fmt;
    fmt.AddGrid(&grid, 0, dfkInteger);
    fmt.AddVerticalGrid(&vertical, dfkDecimal);
    fmt.AddGridRow(&vertical, 1, dfkInteger); // a second registration changes the kind
    EXPECT_EQ(fmt.Count(), 3);
    EXPECT_EQ(vertical.itemDelegateForRow(0), &fmt);
    EXPECT_EQ(vertical.itemDelegateForRow(2), nullptr); // rows added later are not formatted

    QStyleOptionViewItem opt;
    fmt.Probe(&opt, record.index(0, 0)); // column 0 of the other grid does not count here
    EXPECT_EQ(opt.text, "1 234" + sep + "500");
    fmt.Probe(&opt, record.index(1, 0));
    EXPECT_EQ(opt.text, "8");
    fmt.Probe(&opt, rows.index(1, 0)); // row 1 of the vertical grid does not count here
    EXPECT_EQ(opt.text, "2");

    fmt.Clear();
    EXPECT_EQ(vertical.itemDelegateForRow(0), nullptr);
    EXPECT_EQ(grid.itemDelegateForColumn(0), nullptr);
}
