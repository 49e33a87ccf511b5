#pragma once
// The program's setting keys: name (spelled as stored, misspellings included), kind, scope
// and default. The common keys are declared by TCustomManagerSettings, the program's own by
// TManagerSettings after them.
#include <QtGlobal>

struct TSettingKeyDecl {
    const char* Name;
    quint8 Kind;         // skText, skPassword, skBoolean, skInteger
    quint8 Scope;        // ssConnection .. ssRunState
    const char* Default; // text; "1"/"0" for Booleans, decimal for integers
};

struct TSettingKeyTable {
    const TSettingKeyDecl* Keys;
    int Count;
};

TSettingKeyTable CommonSettingKeys();
TSettingKeyTable ProgramSettingKeys();
