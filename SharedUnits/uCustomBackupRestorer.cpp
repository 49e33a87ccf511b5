/*
 * Holds the state shared by restorers: Create makes the concrete TBackupRestorer, BeginOperation
 * resets state and both lists, and AddError records failures.
 */
#include "uCustomBackupRestorer.h"

#include "uBackupRestorer.h"

std::unique_ptr<TCustomBackupRestorer> TCustomBackupRestorer::Create(TMyConnection* connection)
{
    return std::make_unique<TBackupRestorer>(connection);
}

TCustomBackupRestorer::TCustomBackupRestorer(TMyConnection* connection) : connection_(connection)
{
}

TCustomBackupRestorer::~TCustomBackupRestorer() = default;

void TCustomBackupRestorer::BeginOperation()
{
    state_ = StateNone;
    hasError_ = false;
    errorList_.clear();
    messageList_.clear();
}

void TCustomBackupRestorer::AddError(const QString& text)
{
    hasError_ = true;
    errorList_.append(text);
}
