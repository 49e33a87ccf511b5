/*
 * Resets SSH settings to the struct's member defaults, and copies settings wholesale.
 */
#include "uSSHClientSettings.h"

void InitSSHClientSettings(TSSHClientSettings& settings)
{
    settings = TSSHClientSettings();
}

void AssignSSHClientSettings(TSSHClientSettings& target, const TSSHClientSettings& source)
{
    target = source;
}
