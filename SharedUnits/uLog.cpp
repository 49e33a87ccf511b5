#include "uLog.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <pwd.h>
#include <unistd.h>

#include "BlVersion.h"
#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uHostObjects.h"
#include "uSharedConstants.h"

std::atomic<bool> VerboseLogEnabled{false};

namespace uLog_detail {

constexpr int kLogKeepDays = 14;
constexpr int kSqlKeepDaysAtStart = 7;
const QString kStars(49, QLatin1Char('*'));

std::mutex& ClockLock()
{
    static std::mutex m;
    return m;
}

std::function<QDateTime()>& Clock()
{
    static std::function<QDateTime()> f;
    return f;
}

QString ProgramFilePath()
{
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
    return QFileInfo(ProgramFilePath()).completeBaseName();
}

// -- facts of the machine for the banner --------------------------------------------------

QString OSVersionText()
{
    QString text = QSysInfo::prettyProductName();
    struct utsname u {};
    if (uname(&u) == 0)
        text += QStringLiteral(" (kernel %1), %2").arg(QString::fromLocal8Bit(u.release), QSysInfo::currentCpuArchitecture());
    return text;
}

int CPUFrequencyMHz()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith("cpu MHz")) {
                const int colon = line.indexOf(':');
                bool ok = false;
                const double mhz = line.mid(colon + 1).trimmed().toDouble(&ok);
                if (ok)
                    return int(mhz + 0.5);
            }
        }
    }
    return 0;
}

void MemoryStatus(quint64& total, quint64& available)
{
    total = available = 0;
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        total = quint64(si.totalram) * si.mem_unit;
        available = quint64(si.freeram + si.bufferram) * si.mem_unit;
    }
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith("MemAvailable:")) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() >= 2)
                    available = parts[1].toULongLong() * 1024;
            }
        }
    }
}

QString UptimeText()
{
    QFile f(QStringLiteral("/proc/uptime"));
    double seconds = 0;
    if (f.open(QIODevice::ReadOnly))
        seconds = f.readAll().split(' ').value(0).toDouble();
    const qint64 secs = qint64(seconds);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-secs);
    const QLocale c = QLocale::c();
    return QStringLiteral("System started on %1, at %2 It is been up for %3 days, %4 hours, %5 minutes, %6 seconds")
        .arg(c.toString(started.date(), QStringLiteral("dddd, MMMM d, yyyy")),
             c.toString(started.time(), QStringLiteral("hh:mm:ss AP")))
        .arg(secs / 86400).arg((secs / 3600) % 24).arg((secs / 60) % 60).arg(secs % 60);
}

QString UserName()
{
    if (struct passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name).toLower();
    return QString();
}

QString VersionWithBuild()
{
    return QStringLiteral("%1.%2.%3 (Build: %4)")
        .arg(BL_VERSION_MAJOR).arg(BL_VERSION_MINOR).arg(BL_VERSION_RELEASE).arg(BL_VERSION_BUILD);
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
    Logs& l = TheLogs();
    std::lock_guard<std::mutex> g(l.lock);
    if (!(l.*slot))
        l.*slot = std::make_shared<TLog>(extension, withHeader);
    return l.*slot;
}

std::shared_ptr<TLog> ProgramLog()
{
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
    return Stream ? FileName_ : QString();
}

void TLog::Open()
{
    Stream.reset();
    FileName_.clear();
    RetryWithNextLine = false;
    Day_ = LogNow().date();

    const QString folder = GetLogsFolder();
    if (folder.isEmpty()) {
        // the data folder comes from the common-utilities object, which does not exist yet
        RetryWithNextLine = true;
        return;
    }
    const QString name = folder + LogFileNameForDay(Extension_, Day_);
    DeleteOldLogFiles(folder, Extension_, Day_.addDays(-uLog_detail::kLogKeepDays));
    if (!QDir().mkpath(folder))
        return;

    auto file = std::make_unique<QFile>(name);
    // append mode: every line lands at the end, also when another instance writes the same file
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        throw EFCreateError(GetSharedStringConstantFmt(QStringLiteral("SFCreateErrorEx"), {name, file->errorString()},
                                                       QStringLiteral("Cannot create file \"%s\". %s")));
    }
    Stream = std::move(file);
    FileName_ = name;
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
        if (LogNow().date() != Day_ || (!Stream && RetryWithNextLine))
            Open();
        return WriteRaw(text);
    } catch (...) {
        Stream.reset();
        return false;
    }
}

void TLog::WriteHeader()
{
    using namespace uLog_detail;
    quint64 total = 0, available = 0;
    MemoryStatus(total, available);
    const QStringList lines = {
        QString(),
        kStars,
        QStringLiteral("STARTING [%1] ").arg(ProgramFilePath()),
        QStringLiteral("OS: ") + OSVersionText(),
        QStringLiteral("CPU frequency: %1 Mhz").arg(CPUFrequencyMHz()),
        FormatSystemMemoryLine(total, available),
        UptimeText(),
        QStringLiteral("User: ") + UserName(),
        QStringLiteral("Module. ver.: [") + VersionWithBuild() + QStringLiteral("]"),
        ProgramFileName() + QStringLiteral(" initializing..."),
        QString(),
    };
    for (const QString& l : lines)
        WriteRaw(l);
}

void TLog::WriteFooter()
{
    WriteRaw(uLog_detail::ProgramFileName() + QStringLiteral(" finallizing..."));
    WriteRaw(uLog_detail::kStars);
}

// -- routines -----------------------------------------------------------------------------

bool WriteLog(const QString& message, const QString& context)
{
    if (message.isEmpty())
        return true;
    try {
        const QString text = context.isEmpty() ? message : QStringLiteral("[%1]: %2").arg(context, message);
        return uLog_detail::ProgramLog()->Write(text);
    } catch (...) {
        return false;
    }
}

bool WriteVerboseLog(const QString& message, const QString& context)
{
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
    return uLog_detail::ProgramBaseName() + day.toString(QStringLiteral("_yyyy-MM-dd")) + extension;
}

int DeleteOldLogFiles(const QString& folder, const QString& extension, const QDate& olderThan)
{
    int count = 0;
    try {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return 0;
        const QDateTime limit(olderThan, QTime(0, 0));
        QDirIterator it(folder, {QStringLiteral("*") + extension}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo fi = it.fileInfo();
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
            DeleteOldLogFiles(logs, QStringLiteral(".sql"), today.addDays(-uLog_detail::kSqlKeepDaysAtStart));
        }
    } catch (...) {
    }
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
        std::lock_guard<std::mutex> g(uLog_detail::ClockLock());
        if (uLog_detail::Clock())
            return uLog_detail::Clock()();
    }
    return QDateTime::currentDateTime();
}
