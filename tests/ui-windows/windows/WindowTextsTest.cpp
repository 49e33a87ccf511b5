// A window's own texts: a window without a texts file of its own is normal (its base's texts
// serve) and leaves no line in the program log; a window with one gets its lines.
#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include "uAnsiCodePage.h"
#include "uDialogBase.h"
#include "uHostObjects.h"
#include "uLog.h"
#include "uSharedConstants.h"

namespace {

QString ProgramLogText()
{
    FreeLogs();   // written out and closed
    QFile f(GetLogsFolder() + LogFileNameForDay(QStringLiteral(".log"), QDate::currentDate()));
    return f.open(QIODevice::ReadOnly) ? AnsiToUnicode(f.readAll()) : QString();
}

} // namespace

TEST(WindowTexts, AWindowWithoutItsOwnTextsIsNotAnError)
{
    CreateHostObjects();
    const QString before = ProgramLogText();
    TConstantStorage storage;
    EXPECT_FALSE(LoadWindowTexts(storage, QStringLiteral("fmWindowWithoutTexts")));
    EXPECT_TRUE(storage.ConstantList().isEmpty());
    const QString after = ProgramLogText();
    EXPECT_EQ(after.size(), before.size()) << after.mid(before.size()).toStdString();
    EXPECT_FALSE(after.contains(QLatin1String("fmWindowWithoutTexts")));

    // a window with texts of its own gets them
    EXPECT_TRUE(LoadWindowTexts(storage, QStringLiteral("fmDialogBase")));
    EXPECT_FALSE(storage.ConstantList().isEmpty());
}
