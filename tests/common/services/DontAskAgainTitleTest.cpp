// A "don't ask again" box with a title of the caller's own: the title reaches the box, and
// a message-box hook the caller had in place still sees the box and stays in place after it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>

#include "CommonDMServices.h"
#include "uMessageUtils.h"

TEST(DontAskAgainTitle, CallersHookSeesTheTitledBoxAndSurvivesIt)
{
    QString stored;
    SetDialogCheckedStateStore([&] { return stored; }, [&](const QString& v) { stored = v; });
    QStringList titles;
    SetMessageBoxShowHook([&](TMessageDlg* box) {
        titles << box->windowTitle();
        QTimer::singleShot(0, box, [box] { box->ButtonByName(QStringLiteral("Yes"))->click(); });
    });
    const auto ask = [](int id, const QString& title) {
        return dmCommonDataServices().ShowDontAskAgainDialog(id, QStringLiteral("Remove the rule?"), -1,
                                                             mtConfirmation, mbYes, {mbYes, mbNo},
                                                             QStringLiteral("rule remove"), title);
    };
    EXPECT_EQ(ask(31, QStringLiteral("Resize rules")), mrYes);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], "Resize rules");
    // the caller's hook is still the one in place: it answers the next box too
    EXPECT_TRUE(bool(MessageBoxShowHook()));
    EXPECT_EQ(ask(32, QString()), mrYes);
    EXPECT_EQ(titles.size(), 2);
    EXPECT_NE(titles.value(1), "Resize rules");
    SetMessageBoxShowHook(nullptr);
    SetDialogCheckedStateStore(nullptr, nullptr);
}
