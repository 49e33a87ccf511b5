#pragma once
// The texts of the connection windows (":/lang/windows/<name>.txt"), registered on first use.
#include <QString>

// makes sure the texts are registered and gives the name back, for a base constructor's argument
QString ConnectionWindowName(const QString& name);
