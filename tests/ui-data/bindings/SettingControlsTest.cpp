// Settings bound to dialog controls: combo history, spin clamping, check-box handlers,
// global keys left alone by the configuration-only calls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include "uCustomManagerSettings.h"
#include "uSettingControls.h"

TEST(SettingControls, ComboHistorySpinClampAndHandlers)
{
    TCustomManagerSettings* s = ManagerSettings();
    TConfigItem* config = s->CurrentConfig ? s->CurrentConfig : s->AddConfigItem("bindings");
    ASSERT_NE(config, nullptr);
    TSettingControlList* list = CreateControlList(s);
    ASSERT_EQ(list, ControlList(s));

    QComboBox url;
    url.setEditable(true);
    QSpinBox digits;
    digits.setRange(0, 100);
    QCheckBox compressed;
    int clicks = 0;
    QObject::connect(&compressed, &QCheckBox::clicked, [&] { ++clicks; });
    list->BindComboBox(&url, "DatabaseUrl", "DatabaseUrlList");
    list->BindControl(&digits, "DatabasePort");
    list->BindControl(&compressed, "DatabaseCompressed");

    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty << QString("db%1").arg(i + 10);
    s->SetString("DatabaseUrlList", thirty.join("\r\n"));
    config->SetString("DatabaseUrl", "shown-only");
    config->SetInteger("DatabasePort", 250);
    config->SetBool("DatabaseCompressed", true);
    list->ConfigToControls(config);
    EXPECT_EQ(url.count(), 1); // the global history is left alone here
    list->SettingsToControls(config->Name);
    EXPECT_EQ(url.count(), 31);
    EXPECT_EQ(url.currentText(), "shown-only");
    EXPECT_NE(url.findText("shown-only"), -1); // a value not among the items is added
    EXPECT_EQ(digits.value(), 100);             // clamped to the maximum
    EXPECT_TRUE(compressed.isChecked());
    EXPECT_EQ(clicks, 2); // the handler runs even without a change of state
    list->ConfigToControls(config);
    EXPECT_EQ(clicks, 3);

    url.setEditText("db2");
    list->ControlsToSettings(config->Name);
    const QStringList history = s->GetString("DatabaseUrlList").split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(history.size(), 30);
    EXPECT_EQ(history.last(), "db2");
    EXPECT_FALSE(history.contains("db10")); // the oldest went
    EXPECT_EQ(config->GetString("DatabaseUrl"), "db2");
    EXPECT_EQ(config->GetInteger("DatabasePort"), 100);

    list->SetPropertyKind("databaseport", 4);
    EXPECT_THROW(list->ConfigToControls(config), ESettingsError);
    EXPECT_THROW(list->SetPropertyKind("NoSuchKey", 2), ESettingsError);
    FreeControlList(s);
    EXPECT_EQ(ControlList(s), nullptr);
}
