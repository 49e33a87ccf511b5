#pragma once
// The texts of the shared choosers, configuration frames, the paging bar and the filter-name
// dialog: one ":/lang/windows/<name>.txt" resource each, in the same form as every window's.
#include <QString>

class TConstantStorage;

// Makes the resources of these texts available and gives the name back (for base-class
// constructors that load the window's texts themselves).
QString WithDataFrameTexts(const QString& windowName);
// Loads the lines "key=text" of the resource into the storage; false (logged) when missing.
bool LoadDataFrameTexts(TConstantStorage& storage, const QString& windowName);
