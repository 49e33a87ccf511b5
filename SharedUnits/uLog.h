#pragma once
// The program log (one file per day, "<data folder>/Logs/<program>_yyyy-mm-dd.log") and the
// optional SQL log (same name, ".sql"). Lines are "dd.mm.yyyy hh:nn:ss:zzz - text" + CR LF in
// the program's 8-bit code page. Any thread may write; no routine here raises.
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// One dated log file of one kind (".log" or ".sql").
class TLog {
public:
    explicit TLog(const QString& extension, bool withHeader = false);
    ~TLog(); // writes the footer
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Writes one line; reopens first when the day has changed. True when the line reached the file.
    bool Write(const QString& text);
    QString Extension() const { return Extension_; }
    QDate Day() const;
    // The full name of the file currently open (empty when none is open).
    QString FileName() const;

private:
    void Open(); // under Lock; the file opens with the first line
    void WriteHeader(); // under Lock
    void WriteFooter(); // under Lock
    bool WriteRaw(const QString& text); // under Lock

    QString Extension_;
    QDate Day_;
    std::unique_ptr<QFile> Stream;
    QString FileName_;
    bool HeaderPending = false;
    // the data folder was not known yet: try again with the next line, not the next day
    bool RetryWithNextLine = false;
    // recursive: a routine of the banner that logs itself must not lock the log up
    mutable std::recursive_mutex Lock;
};

// True when the hidden command-line word switched the verbose lines on.
extern std::atomic<bool> VerboseLogEnabled;

// One line to the program log: "[context]: message", or the message alone without context.
// An empty message writes nothing. Returns true when the line was written (or was empty).
bool WriteLog(const QString& message, const QString& context = QString());
// WriteLog when the verbose lines are on, else nothing.
bool WriteVerboseLog(const QString& message, const QString& context = QString());
// One line to the SQL log.
bool WriteSQLLog(const QString& text);

// Sets VerboseLogEnabled when any word (the program path included) holds the hidden word,
// in any letter case.
void CheckVerboseLogSwitch(const QStringList& arguments);
void CheckVerboseLogSwitch(); // with the program's own command line

// "Logs/" below the program data folder (with a trailing "/"); empty when the data folder
// is not known.
QString GetLogsFolder();
// The file name of a log of that extension on that day, e.g. "brisklane_2012-11-21.log".
QString LogFileNameForDay(const QString& extension, const QDate& day);
// Deletes the files "*<extension>" in the folder and its sub-folders last written before
// the date (00:00); returns how many were deleted.
int DeleteOldLogFiles(const QString& folder, const QString& extension, const QDate& olderThan);

// The banner line of the memory sizes, each in bytes divided by 1024417 (unsigned).
QString FormatSystemMemoryLine(quint64 totalBytes, quint64 availableBytes);

// Start-up of logging: deletes ".log" files older than 14 days and ".sql" files older than
// 7 days in the log folder, then checks the verbose switch.
void StartUpLogging(const QStringList& arguments);
// Shut-down of logging: the closing lines through WriteLogLine, then both logs are freed
// with their footers.
void ShutDownLogging();
// Frees the program log and the SQL log (each writes its footer); the next line makes new ones.
void FreeLogs();

// The clock of the logs; tests move it across midnight. An empty function restores the real one.
void SetLogClock(std::function<QDateTime()> now);
QDateTime LogNow();
