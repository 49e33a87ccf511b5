#pragma once
// Routines on data sets and their fields: creating fields by type, adding fields for
// columns, copying records, defaults of required fields, blank and changed tests, safe
// posts, walks that come back to the user's record, and RecId renumbering of memory tables.
#include "uDataSet.h"

#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// OLE variant type codes, as the program's stored formats know them
enum TVarTypeCode : int {
    varEmptyCode = 0, varSmallintCode = 2, varIntegerCode = 3, varDoubleCode = 5, varCurrencyCode = 6,
    varDateCode = 7, varOleStrCode = 8, varBooleanCode = 11, varVariantCode = 12, varInt64Code = 20
};

std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, const QString& name = QString(), int size = 0);
int FieldTypeToVarType(TFieldType dataType);
void GetFieldTypeDescription(int dataType, QString& text);

// Adds fields of the real column types for names the data set has no field for (names may be
// back-quoted); false when every name already had a field.
bool AddUnknownTypeFields(TDataSet* dataSet, const QStringList& names, bool reopen, bool niceLabels);
void AddFieldsToDSet(TdxMemData* memData, const std::vector<TFieldDef>& fieldDefs, bool clearFields);

void CopyDataFromDataSetInDataSet(TDataSet* source, TdxMemData* target);
void CopyCurrentRowFromDataSetInDataSet(TDataSet* source, TdxMemData* target);
void CopyFieldValue(TDataSet* source, TDataSet* target, const QString& fieldName);

bool SetDefaultValue(TDataSet* dataSet, const QString& fieldName, const QVariant& value);
void GetFieldDefaultValue(const TField* field, QVariant& value);
void SetEmptyRequiredValue(TField* field);
void FillRequiredDefaults(TDataSet* dataSet);

bool IsFieldBlank(const TField* field);
bool IsFieldChanged(const TField* field);
bool IsMyDACField(const TField* field);

bool ForcePostDataSet(TDataSet* dataSet, bool cancelOnError);
void PostIfEditing(TDataSet* dataSet);

// Always in pairs, EndDataSetWalk in a finally path (a scope guard: TDataSetWalk).
void BeginDataSetWalk(TDataSet* dataSet, bool goFirst);
void EndDataSetWalk(TDataSet* dataSet);
class TDataSetWalk {
public:
    TDataSetWalk(TDataSet* dataSet, bool goFirst) : ds_(dataSet) { BeginDataSetWalk(ds_, goFirst); }
    ~TDataSetWalk() { EndDataSetWalk(ds_); }
    TDataSetWalk(const TDataSetWalk&) = delete;
    TDataSetWalk& operator=(const TDataSetWalk&) = delete;
private:
    TDataSet* ds_;
};

void ResetDataSetRecIds(TdxMemData* memData);

// At shut-down: logs the walks that were begun and never ended, and forgets them.
void FinalizeDataSetBookmarks();
