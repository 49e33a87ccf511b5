#pragma once
// The running-program marker: while the program runs it holds a shared lock (flock) on a
// file named after the product in the user's runtime folder. Nothing in the program waits
// on it; it only tells other processes that the program runs.
#include <QString>

// The marker file: the runtime folder plus the application lock name and ".running".
QString RunningProgramMarkerFileName();
// Takes the marker (once; errors are ignored). True when it is held.
bool AcquireRunningProgramMarker();
// Gives it back (at the end of the program).
void ReleaseRunningProgramMarker();
// True when some process holds the marker (this one included).
bool IsProgramRunning();
