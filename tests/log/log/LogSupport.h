#pragma once
// Shared set-up of the log tests: the host objects exist, both logs are closed, the log
// folder is empty, the real clock runs, nothing is terminating, the verbose lines are off.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uHostObjects.h"
#include "uLog.h"

namespace LogTest {

inline QString LogsDir()
{
    return CommonUtilsProgramDataDir() + QStringLiteral("Logs/");
}

inline QString LogPath(const QString& extension, const QDate& day = QDate::currentDate())
{
    return LogsDir() + LogFileNameForDay(extension, day);
}

// The lines of a log file (split at CR LF; nothing after the final CR LF).
inline QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = AnsiToUnicode(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The text of a line without its time stamp ("dd.mm.yyyy hh:nn:ss:zzz - ").
inline QString Text(const QString& line)
{
    return line.mid(26);
}

inline void MakeFile(const QString& path, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationTerminating(false);
        VerboseLogEnabled = false;
        SetLogClock({});
        CreateHostObjects();
        FreeLogs();
        QDir(LogsDir()).removeRecursively();
    }
    void TearDown() override
    {
        FreeLogs();
        SetLogClock({});
        CreateHostObjects();
        VerboseLogEnabled = false;
    }
};

} // namespace LogTest
