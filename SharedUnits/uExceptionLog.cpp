#include "uExceptionLog.h"

// Placeholder until the program log is built: lines are dropped, as before the
// common-utilities object exists.
void LogException(const std::exception&, const QString&) {}

bool WriteLogLine(const QString&, const QString&, const QString&, int)
{
    return false;
}
