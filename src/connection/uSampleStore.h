#pragma once
// The built-in sample store "mag_sample" on the local database server: created on first start
// from the program's compressed SQL resource. It appears only complete: the script is restored
// into a working database whose tables are then moved over in one RENAME TABLE.
#include <QString>

#include <functional>

// The database name of the sample store and its resource.
QString SampleStoreDatabaseName();
QString SampleStoreResourceName();

// True when the sample store exists on the local server; creates it when missing. progress
// receives texts for the splash (percent done). False with the reason in *error on failure.
bool EnsureSampleStore(const std::function<void(const QString&)>& progress = {}, QString* error = nullptr);
