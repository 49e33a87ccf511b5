#pragma once
// Logging entry points of every routine of the program.
//   try { ... } catch (const std::exception& e) { LogException(e, "TClass.Method()"); }
#include <QString>

#include <exception>

// Logs the exception's message, then "[context]: Call stack:" and one line per frame.
void LogException(const std::exception& e, const QString& context);
// One line of the program log through the common-utilities object; false when nothing was written.
bool WriteLogLine(const QString& message, const QString& context = QString(),
                  const QString& logName = QStringLiteral(".log"), int level = -1);
