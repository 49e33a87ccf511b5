#include "uExceptionLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <boost/stacktrace.hpp>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <typeinfo>

#include "uExceptions.h"
#include "uHostServices.h"
#include "uHostObjects.h"
#include "uStatisticsTrackerUtils.h"

// -- exception tracking -------------------------------------------------------------------
// Every throw of the process passes through __cxa_throw. The program's own definition below
// takes the raw call stack (addresses only; names are looked up when an exception is
// logged) into a small per-thread ring keyed by the exception object, then hands over to
// the C++ runtime's own routine.

namespace uExceptionLog_detail {

constexpr std::size_t kRingSize = 8;
constexpr std::size_t kMaxFrames = 64;

struct ThrownStack {
    const void* object = nullptr;
    std::optional<boost::stacktrace::stacktrace> stack;
};

struct ThreadTrack {
    std::array<ThrownStack, kRingSize> ring;
    std::size_t next = 0;
    bool busy = false;
};

// set when this thread's ring has been destroyed (the thread is ending): a raise after that
// is not tracked
thread_local bool trackGone = false;

struct TrackOwner {
    ThreadTrack track;
    ~TrackOwner() { trackGone = true; }
};

ThreadTrack* Track()
{
    if (trackGone)
        return nullptr;
    thread_local TrackOwner owner;
    return &owner.track;
}

using CxaThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

CxaThrowFn RuntimeThrow()
{
    static CxaThrowFn fn = reinterpret_cast<CxaThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return fn;
}

void Remember(void* object)
{
    ThreadTrack* track = Track();
    if (!track)
        return;
    ThreadTrack& t = *track;
    if (t.busy)
        return;
    t.busy = true;
    try {
        ThrownStack& slot = t.ring[t.next % kRingSize];
        slot.object = nullptr;
        // skip this routine and the throw hook: the first frame is the routine that raised
        slot.stack.emplace(2, kMaxFrames);
        slot.object = object;
        ++t.next;
    } catch (...) {
    }
    t.busy = false;
}

const boost::stacktrace::stacktrace* Find(const void* object)
{
    ThreadTrack* track = Track();
    if (!track)
        return nullptr;
    const ThreadTrack& t = *track;
    for (std::size_t i = 0; i < kRingSize && i < t.next; ++i) {
        const ThrownStack& s = t.ring[(t.next - 1 - i) % kRingSize];
        if (s.object == object && s.stack)
            return &*s.stack;
    }
    return nullptr;
}

QString ModuleName(const char* path)
{
    return path ? QFileInfo(QString::fromLocal8Bit(path)).fileName() : QStringLiteral("?");
}

QStringList FormatStack(const boost::stacktrace::stacktrace& stack)
{
    QStringList lines;
    for (const boost::stacktrace::frame& f : stack) {
        const auto address = reinterpret_cast<quintptr>(f.address());
        QString line = QStringLiteral("[%1]").arg(address, 16, 16, QLatin1Char('0'));
        Dl_info info {};
        const bool known = dladdr(f.address(), &info) != 0;
        if (known && info.dli_fbase) {
            line += QStringLiteral(" %1+0x%2").arg(ModuleName(info.dli_fname))
                        .arg(address - reinterpret_cast<quintptr>(info.dli_fbase), 0, 16);
        }
        const std::string name = f.name();
        if (!name.empty()) {
            line += QLatin1Char(' ') + QString::fromStdString(name);
            if (known && info.dli_saddr && info.dli_sname)
                line += QStringLiteral(" + 0x%1").arg(address - reinterpret_cast<quintptr>(info.dli_saddr), 0, 16);
        }
        const std::size_t sourceLine = f.source_line();
        if (sourceLine > 0) {
            line += QStringLiteral(" (%1:%2)")
                        .arg(QFileInfo(QString::fromStdString(f.source_file())).fileName())
                        .arg(sourceLine);
        }
        lines << line;
    }
    return lines;
}

std::atomic<bool> terminating{false};

} // namespace uExceptionLog_detail

// named through an assembler label: the compiler keeps its own declaration of __cxa_throw,
// whose argument types differ from the runtime header's
extern "C" [[noreturn]] void uExceptionLog_ThrowHook(void* object, std::type_info* type, void (*destructor)(void*))
    __asm__("__cxa_throw");

extern "C" [[noreturn]] void uExceptionLog_ThrowHook(void* object, std::type_info* type, void (*destructor)(void*))
{
    uExceptionLog_detail::Remember(object);
    if (const auto runtimeThrow = uExceptionLog_detail::RuntimeThrow())
        runtimeThrow(object, type, destructor);
    std::abort(); // no C++ runtime to raise with

}

// -- routines -----------------------------------------------------------------------------

QStringList GetExceptionCallStack(const std::exception& e)
{
    try {
        // the thrown object starts at the most derived object of the exception
        if (const auto* stack = uExceptionLog_detail::Find(dynamic_cast<const void*>(&e)))
            return uExceptionLog_detail::FormatStack(*stack);
        return uExceptionLog_detail::FormatStack(boost::stacktrace::stacktrace(1, uExceptionLog_detail::kMaxFrames));
    } catch (...) {
        return QStringList();
    }
}

QStringList GetCurrentCallStack()
{
    try {
        return uExceptionLog_detail::FormatStack(boost::stacktrace::stacktrace(1, uExceptionLog_detail::kMaxFrames));
    } catch (...) {
        return QStringList();
    }
}

void SetApplicationTerminating(bool terminating)
{
    uExceptionLog_detail::terminating = terminating;
}

bool ApplicationTerminating()
{
    return uExceptionLog_detail::terminating.load() || QCoreApplication::closingDown();
}

std::recursive_mutex& GetExceptionLogMutex()
{
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::recursive_mutex& GetLogLineMutex()
{
    static auto* m = new std::recursive_mutex;
    return *m;
}

void LogException(const std::exception& e, const QString& context)
{
    try {
        if (ApplicationTerminating())
            return;
        std::lock_guard<std::recursive_mutex> g(GetExceptionLogMutex());
        const QString message = ExceptionMessage(e);
        SendStatisticsEvent(QStringLiteral("Exception"), message, 1);
        ICommonUtilsMethods* host = CommonUtilsMethods();
        if (!host)
            return;
        QString stack = QStringLiteral("[%1]: Call stack:").arg(context);
        for (const QString& line : GetExceptionCallStack(e))
            stack += QStringLiteral("\r\n") + line;
        // the message and its stack stay together in the log
        std::lock_guard<std::recursive_mutex> lines(GetLogLineMutex());
        host->LogLine(message, context, QStringLiteral(".log"), -1);
        host->LogLine(stack, QString(), QStringLiteral(".log"), -1);
    } catch (...) {
        // the exception log never raises
    }
}

bool WriteLogLine(const QString& message, const QString& context, const QString& logName, int level)
{
    try {
        std::lock_guard<std::recursive_mutex> g(GetLogLineMutex());
        ICommonUtilsMethods* host = CommonUtilsMethods();
        if (!host)
            return false;
        return host->LogLine(message, context, logName, level);
    } catch (...) {
        return false;
    }
}
