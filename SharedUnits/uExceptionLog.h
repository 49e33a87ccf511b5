#pragma once
// Logging entry points of every routine of the program.
//   try { ... } catch (const std::exception& e) { LogException(e, "TClass.Method()"); }
#include <QString>
#include <QStringList>

#include <exception>
#include <mutex>

// Logs the exception's message, then "[context]: Call stack:" and one line per frame.
void LogException(const std::exception& e, const QString& context);
// One line of the program log through the common-utilities object; false when nothing was written.
bool WriteLogLine(const QString& message, const QString& context = QString(),
                  const QString& logName = QStringLiteral(".log"), int level = -1);

// The call stack of an exception as text lines, one per frame (module and offset in it,
// function and offset in it, address, source line where known): the stack where the
// exception was raised when this thread raised it, else the stack of the caller.
QStringList GetExceptionCallStack(const std::exception& e);
// The caller's own call stack, the same way.
QStringList GetCurrentCallStack();

// Set once the program is ending: LogException then writes nothing and sends no event.
void SetApplicationTerminating(bool terminating);
bool ApplicationTerminating();

// The process-wide locks of LogException and WriteLogLine.
std::recursive_mutex& GetExceptionLogMutex();
std::recursive_mutex& GetLogLineMutex();
