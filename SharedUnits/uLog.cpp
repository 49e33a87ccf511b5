/*
 * Keeps the program log and the SQL log as two TLog objects created on first use and held in a
 * registry that is never freed; each writes time-stamped lines to a dated file under the program
 * data folder. Write takes the log's lock, reopens the file when the log clock's date differs from
 * the open file's day or when the data folder was not yet known at the last open, then writes the
 * line in a single call. Each open deletes files of that extension older than 14 days; the program
 * log writes its banner on its first successful open. Every log writes its footer when the last
 * shared_ptr to it is released. The clock can be replaced so that a date change can be driven.
 */
#include "uLog.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>

#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uHostObjects.h"
#include "uSharedConstants.h"
#include "uUtils.h"

// Set only by CheckVerboseLogSwitch; nothing here ever clears it again.
std::atomic<bool> VerboseLogEnabled{false};

namespace uLog_detail {

// Days kept for files of a log's own extension each time that log opens, and for ".log" files at
// start-up.
constexpr int kLogKeepDays = 14;
// Used only at start-up; an open of the SQL log itself still deletes with the 14 days of
// kLogKeepDays.
constexpr int kSqlKeepDaysAtStart = 7;
// The rule line that opens the banner and closes the footer.
const QString kStars(49, QLatin1Char('*'));

// Function-local statics exist from their first use on, whatever order the file-scope objects are
// built in.
std::mutex& ClockLock()
{
    static std::mutex m;
    return m;
}

std::function<QDateTime()>& Clock()
{
    // Empty until SetLogClock installs a function; LogNow then falls back to the system time.
    static std::function<QDateTime()> f;
    return f;
}

QString ProgramFilePath()
{
    // Without an application object applicationFilePath cannot be used, so the path comes from the
    // link to the running executable.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ProgramFileName()
{
    return QFileInfo(ProgramFilePath()).fileName();
}

// the program's file name without its extension
QString ProgramBaseName()
{
    // completeBaseName drops only the last suffix: "a.b.exe" gives "a.b".
    return QFileInfo(ProgramFilePath()).completeBaseName();
}

// -- the two log objects ------------------------------------------------------------------

struct Logs {
    std::mutex lock; // guards creation and freeing
    std::shared_ptr<TLog> program;
    std::shared_ptr<TLog> sql;
};

Logs& TheLogs()
{
    static Logs* logs = new Logs; // lives to the very end, past static destruction
    return *logs;
}

// the log of that slot, created on first use (once, even when two threads log at once)
std::shared_ptr<TLog> LogOf(std::shared_ptr<TLog> Logs::*slot, const QString& extension, bool withHeader)
{
    // The test and the creation happen under the same lock, so two threads logging at once get the
    // same object; the returned copy keeps the log alive while its caller writes, even if FreeLogs
    // runs meanwhile.
    Logs& l = TheLogs();
    std::lock_guard<std::mutex> g(l.lock);
    if (!(l.*slot))
        l.*slot = std::make_shared<TLog>(extension, withHeader);
    return l.*slot;
}

std::shared_ptr<TLog> ProgramLog()
{
    // Only the program log gets the start-up banner; the SQL log starts with plain lines.
    return LogOf(&Logs::program, QStringLiteral(".log"), true);
}

std::shared_ptr<TLog> SqlLog()
{
    return LogOf(&Logs::sql, QStringLiteral(".sql"), false);
}

} // namespace uLog_detail

// -- TLog ---------------------------------------------------------------------------------

TLog::TLog(const QString& extension, bool withHeader) : Extension_(extension), HeaderPending(withHeader) {}

TLog::~TLog()
{
    std::lock_guard<std::recursive_mutex> g(Lock);
    try {
        // Exceptions are swallowed because a destructor must not throw; WriteRaw writes nothing
        // when no file is open.
        WriteFooter();
    } catch (...) {
    }
    Stream.reset();
}

QDate TLog::Day() const
{
    std::lock_guard<std::recursive_mutex> g(Lock);
    return Day_;
}

QString TLog::FileName() const
{
    std::lock_guard<std::recursive_mutex> g(Lock);
    // The name is kept only while a file is open, so a failed open reports an empty name.
    return Stream ? FileName_ : QString();
}

void TLog::Open()
{
    // State is reset first, so any failure below leaves no stream and Write returns false.
    Stream.reset();
    FileName_.clear();
    RetryWithNextLine = false;
    // The day is taken before anything can fail, so a failed open is not retried until the date
    // changes, unless RetryWithNextLine is set.
    Day_ = LogNow().date();

    const QString folder = GetLogsFolder();
    if (folder.isEmpty()) {
        // the data folder comes from the common-utilities object, which does not exist yet
        RetryWithNextLine = true;
        return;
    }
    const QString name = folder + LogFileNameForDay(Extension_, Day_);
    DeleteOldLogFiles(folder, Extension_, Day_.addDays(-uLog_detail::kLogKeepDays));
    // A folder that cannot be made leaves no stream and no retry flag; logging resumes only on
    // another day.
    if (!QDir().mkpath(folder))
        return;

    auto file = std::make_unique<QFile>(name);
    // append mode: every line lands at the end, also when another instance writes the same file
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        // Caught in Write, which drops the stream; HeaderPending stays true, so the banner still
        // comes with the first open that succeeds.
        throw EFCreateError(GetSharedStringConstantFmt(QStringLiteral("SFCreateErrorEx"), {name, file->errorString()},
                                                       QStringLiteral("Cannot create file \"%s\". %s")));
    }
    Stream = std::move(file);
    FileName_ = name;
    // The flag is cleared before writing, so the banner is written once per object; a change of
    // day opens a new file without one.
    if (HeaderPending) {
        HeaderPending = false;
        WriteHeader();
    }
}

bool TLog::WriteRaw(const QString& text)
{
    if (!Stream)
        return false;
    QByteArray line;
    // An empty text writes a bare CR LF without a time stamp, which gives the banner its blank
    // lines.
    if (!text.isEmpty()) {
        line = UnicodeToAnsi(LogNow().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz")) + QStringLiteral(" - ") + text);
    }
    line += "\r\n";
    // one write call per line: lines of several writers never mix
    return Stream->write(line) == line.size();
}

bool TLog::Write(const QString& text)
{
    std::lock_guard<std::recursive_mutex> g(Lock);
    try {
        // The date comes from LogNow, so a test clock that crosses midnight switches to the next
        // day's file.
        if (LogNow().date() != Day_ || (!Stream && RetryWithNextLine))
            Open();
        return WriteRaw(text);
    } catch (...) {
        // Any exception closes the file; with RetryWithNextLine false, no new file is opened until
        // the date changes.
        Stream.reset();
        return false;
    }
}

void TLog::WriteHeader()
{
    TMemoryStatus memory;
    GetMemoryStatus(memory);
    const QStringList lines = {
        QString(),
        uLog_detail::kStars,
        QStringLiteral("STARTING [%1] ").arg(uLog_detail::ProgramFilePath()),
        QStringLiteral("OS: ") + GetOSVersionText(),
        QStringLiteral("CPU frequency: %1 Mhz").arg(qint64(GetCPUFrequencyMHz())),
        FormatSystemMemoryLine(memory.TotalPhys, memory.AvailPhys),
        GetUptimeText(),
        QStringLiteral("User: ") + GetWindowsUserName(),
        QStringLiteral("Module. ver.: [") + GetFileVersionStr(QString(), true) + QStringLiteral("]"),
        uLog_detail::ProgramFileName() + QStringLiteral(" initializing..."),
        QString(),
    };
    // Results are ignored; each entry gets its own time stamp, and the empty ones give blank
    // lines.
    for (const QString& l : lines)
        WriteRaw(l);
}

void TLog::WriteFooter()
{
    // No date check here: the footer goes to whatever file is open, and is dropped when none is.
    WriteRaw(uLog_detail::ProgramFileName() + QStringLiteral(" finallizing..."));
    WriteRaw(uLog_detail::kStars);
}

// -- routines -----------------------------------------------------------------------------

bool WriteLog(const QString& message, const QString& context)
{
    // An empty message returns before the log is created, so it never opens a file.
    if (message.isEmpty())
        return true;
    try {
        const QString text = context.isEmpty() ? message : QStringLiteral("[%1]: %2").arg(context, message);
        // Creating the log can throw; the catch turns that into false, as for a failed write.
        return uLog_detail::ProgramLog()->Write(text);
    } catch (...) {
        return false;
    }
}

bool WriteVerboseLog(const QString& message, const QString& context)
{
    // Tested before any formatting, so disabled verbose lines cost only the atomic load.
    if (!VerboseLogEnabled.load())
        return true;
    return WriteLog(message, context);
}

bool WriteSQLLog(const QString& text)
{
    if (text.isEmpty())
        return true;
    try {
        return uLog_detail::SqlLog()->Write(text);
    } catch (...) {
        return false;
    }
}

void CheckVerboseLogSwitch(const QStringList& arguments)
{
    for (const QString& word : arguments) {
        // A lower-cased substring test: any argument that contains the word in any case switches
        // it on.
        if (word.toLower().contains(QLatin1String("mossyfalcon"))) {
            VerboseLogEnabled = true;
            return;
        }
    }
}

void CheckVerboseLogSwitch()
{
    if (QCoreApplication::instance()) {
        CheckVerboseLogSwitch(QCoreApplication::arguments());
        return;
    }
    // Without an application object the command line is read as NUL-separated words; the empty
    // piece after the final NUL cannot match, and a file that cannot be opened changes nothing.
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QStringList words;
    for (const QByteArray& w : f.readAll().split('\0'))
        words << QString::fromLocal8Bit(w);
    CheckVerboseLogSwitch(words);
}

QString GetLogsFolder()
{
    ICommonUtilsMethods* host = CommonUtilsMethods();
    // With no host object yet, the empty folder makes Open set RetryWithNextLine.
    if (!host)
        return QString();
    QString dir = host->GetProgramDataDir();
    if (dir.isEmpty())
        return QString();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("Logs/");
}

QString LogFileNameForDay(const QString& extension, const QDate& day)
{
    // The base name, then "_yyyy-MM-dd" of the day, then the extension, e.g. "prog" and ".log"
    // give "prog_<date>.log".
    return uLog_detail::ProgramBaseName() + day.toString(QStringLiteral("_yyyy-MM-dd")) + extension;
}

int DeleteOldLogFiles(const QString& folder, const QString& extension, const QDate& olderThan)
{
    int count = 0;
    try {
        // A missing folder deletes nothing and returns 0.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return 0;
        // The limit is the midnight that starts the given day, so files last written on that day
        // or later are kept.
        const QDateTime limit(olderThan, QTime(0, 0));
        QDirIterator it(folder, {QStringLiteral("*") + extension}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo fi = it.fileInfo();
            // Only files that were actually removed are counted; one that cannot be removed is
            // skipped.
            if (fi.lastModified() < limit && QFile::remove(fi.filePath()))
                ++count;
        }
    } catch (...) {
    }
    return count;
}

QString FormatSystemMemoryLine(quint64 totalBytes, quint64 availableBytes)
{
    return QStringLiteral("System memory: %1 Mb, Available: %2 Mb")
        .arg(totalBytes / 1024417u)
        .arg(availableBytes / 1024417u);
}

void StartUpLogging(const QStringList& arguments)
{
    try {
        const QString dir = CommonUtilsProgramDataDir();
        if (!dir.isEmpty()) {
            const QString logs = dir + QStringLiteral("Logs/");
            const QDate today = LogNow().date();
            DeleteOldLogFiles(logs, QStringLiteral(".log"), today.addDays(-uLog_detail::kLogKeepDays));
            // At start-up the SQL files are kept 7 days, fewer than the 14 used when the SQL log
            // opens.
            DeleteOldLogFiles(logs, QStringLiteral(".sql"), today.addDays(-uLog_detail::kSqlKeepDaysAtStart));
        }
    } catch (...) {
    }
    // The verbose switch is checked even when the clean-up above threw.
    CheckVerboseLogSwitch(arguments);
}

void ShutDownLogging()
{
    const QString name = uLog_detail::ProgramFileName();
    WriteLogLine(name + QStringLiteral(" finalizing..."));
    WriteLogLine(name + QStringLiteral(" closed."));
    FreeLogs();
}

void FreeLogs()
{
    // The slots are emptied under the registry lock but released outside it, so each footer is
    // written, under that log's own lock, while the registry lock is not held; a line logged
    // meanwhile creates a fresh log.
    std::shared_ptr<TLog> sql, program;
    {
        uLog_detail::Logs& l = uLog_detail::TheLogs();
        std::lock_guard<std::mutex> g(l.lock);
        sql = std::move(l.sql);
        program = std::move(l.program);
    }
    // the SQL log first, then the program log, each with its footer (once no writer holds it)
    sql.reset();
    program.reset();
}

void SetLogClock(std::function<QDateTime()> now)
{
    std::lock_guard<std::mutex> g(uLog_detail::ClockLock());
    uLog_detail::Clock() = std::move(now);
}

QDateTime LogNow()
{
    {
        // The clock function runs while ClockLock is held, so a clock that calls LogNow itself
        // would deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> g(uLog_detail::ClockLock());
        if (uLog_detail::Clock())
            return uLog_detail::Clock()();
    }
    return QDateTime::currentDateTime();
}
