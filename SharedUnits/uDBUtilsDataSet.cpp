/*
 * Routines over TDataSet fields and records: making fields by type, adding missing fields from
 * FieldDefs, copying values between data sets, filling required fields with defaults or empty
 * values, change and blank tests, posting, and renumbering RecId. BeginDataSetWalk and
 * EndDataSetWalk share one program-wide map from data set to saved record number, so their calls
 * must come in pairs per data set. FinalizeDataSetBookmarks logs and drops any entries still open.
 * AddUnknownTypeFields logs errors and passes them on, while AddFieldsToDSet, the two row-copy
 * routines and SetDefaultValue only log them.
 */
#include "uDBUtilsDataSet.h"

#include "uDBUtils.h"
#include "uUtils.h"
#include "uExceptionLog.h"
#include "uSharedConstants.h"

#include <map>

namespace uDBUtilsDataSet_detail {

// a saved position of one data set, and how many walks beyond the first are open on it
struct TSaveBookMarkClass {
    // RecNo -1 means no position was read.
    int RecNo = -1;
    int NestCount = 0;
};

std::map<const TDataSet*, TSaveBookMarkClass>& BookMarks()
{
    // The map is keyed by the data set's address, so an entry must be released before that data
    // set is destroyed.
    static std::map<const TDataSet*, TSaveBookMarkClass> map;
    return map;
}

QString UnsupportedTypeMessage(const QString& name, int type)
{
    QString description;
    GetFieldTypeDescription(type, description);
    // The named shared string is used when present; the literal is the fallback. %1 is the field
    // name and %2 the type description.
    return GetSharedStringConstant(QStringLiteral("cvFieldUnsupportedType"),
                                   QStringLiteral("Field \"%1\" - unsupported data type: %2"))
        .arg(name, description);
}

bool IsMemo(const TField* f)
{
    return f->DataType == ftMemo || f->DataType == ftWideMemo;
}

QDateTime FromDelphiDate(double d)
{
    // Days since 1899-12-30 become milliseconds, rounded half away from zero. For example, 1.5
    // days is 129600000 ms, which gives 1899-12-31 12:00.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(d * 86400000.0 + (d >= 0 ? 0.5 : -0.5)));
}

} // namespace uDBUtilsDataSet_detail

std::unique_ptr<TField> CreateFieldOfType(TFieldType dataType, const QString& name, int size)
{
    // NewFieldOfType takes the name first; a null result means the type has no field class, and
    // callers test for it.
    return std::unique_ptr<TField>(NewFieldOfType(name, dataType, size));
}

int FieldTypeToVarType(TFieldType dataType)
{
    switch (dataType) {
    case ftString: case ftMemo: case ftWideString: case ftWideMemo: return varOleStrCode;
    case ftSmallint: return varSmallintCode;
    case ftInteger: return varIntegerCode;
    case ftBoolean: return varBooleanCode;
    case ftFloat: return varDoubleCode;
    case ftCurrency: return varCurrencyCode;
    case ftDate: case ftTime: case ftDateTime: return varDateCode;
    case ftLargeint: return varInt64Code;
    // Every type not listed maps to the general variant code.
    default: return varVariantCode;
    }
}

void GetFieldTypeDescription(int dataType, QString& text)
{
    static const char* const texts[] = {
        "Unknown or undetermined", "Character or string field", "16-bit integer field",
        "32-bit integer field", "16-bit unsigned integer field", "Boolean field",
        "Floating-point numeric field", "Money field",
        "Binary-Coded Decimal field that can be converted to Currency type without a loss of precision.",
        "Date field", "Time field", "Date and time field", "Fixed number of bytes (binary storage)",
        "Variable number of bytes (binary storage)", "Auto-incrementing 32-bit integer counter field",
        "Binary Large OBject field", "Text memo field", "Bitmap field", "Formatted text memo field",
        "Paradox OLE field", "dBASE OLE field", "Typed binary field",
        "Output cursor from an Oracle stored procedure (TParam only)", "Fixed character field",
        "Wide string field", "Large integer field", "Abstract Data Type field", "Array field", "REF field",
        "DataSet field", "BLOB fields in Oracle 8 tables", "CLOB fields in Oracle 8 tables",
        "Data of unknown or undetermined type", "References to interfaces (IUnknown)",
        "References to IDispatch interfaces", "globally unique identifier (GUID) values",
        "Date and time field accessed through dbExpress",
        "Binary-Coded Decimal field that is too large for ftBCD."};
    // The table is read by the numeric value of dataType, so entry i describes type value i.
    // ftWideMemo is tested only when its value falls outside the table.
    if (dataType >= 0 && dataType < int(sizeof(texts) / sizeof(texts[0])))
        text = QString::fromLatin1(texts[dataType]);
    else if (dataType == ftWideMemo)
        text = QStringLiteral("Unicode text memo field");
    else
        text = QStringLiteral("Unknown type");
}

bool AddUnknownTypeFields(TDataSet* dataSet, const QStringList& names, bool reopen, bool niceLabels)
{
    try {
        const bool wasOpen = reopen && dataSet->Active();
        QStringList clean;
        // Backticks are trimmed, so "`price`" is looked up as "price".
        for (const QString& n : names)
            clean << TrimChar(n, QLatin1Char('`'));
        bool missing = false;
        for (const QString& n : clean)
            if (!dataSet->FindField(n))
                missing = true;
        // When every field already exists, the data set is not touched and the result is false.
        if (!missing)
            return false;
        dataSet->MuteEvents();
        try {
            for (const QString& n : clean) {
                if (dataSet->FindField(n))
                    continue;
                // The data set is closed before the definition search, even when no definition is
                // then found. The result stays true in that case.
                dataSet->Close();
                const TFieldDef* def = nullptr;
                // Names match without regard to letter case. When several definitions match, the
                // last one wins.
                for (const TFieldDef& d : dataSet->FieldDefs)
                    if (d.Name.compare(n, Qt::CaseInsensitive) == 0)
                        def = &d;
                if (!def)
                    continue;
                std::unique_ptr<TField> f = CreateFieldOfType(def->DataType, def->Name, def->Size);
                if (!f)
                    throw EDataSetError(uDBUtilsDataSet_detail::UnsupportedTypeMessage(n, def->DataType));
                // The field takes the requested spelling of the name, not the definition's
                // spelling.
                f->FieldName = n;
                f->Required = def->Required;
                f->Tag |= 2;   // added here
                if (niceLabels) {
                    QString label = n;
                    label.replace(QLatin1Char('_'), QLatin1Char(' '));
                    // "unit_price" becomes the label "Unit price". Only an ASCII lowercase first
                    // letter is capitalised.
                    if (!label.isEmpty() && label[0] >= QLatin1Char('a') && label[0] <= QLatin1Char('z'))
                        label[0] = label[0].toUpper();
                    f->DisplayLabel = label;
                }
                dataSet->AddField(std::move(f));
            }
        } catch (...) {
            // Events are unmuted before the error goes on, so the data set is not left muted.
            dataSet->UnmuteEvents();
            throw;
        }
        dataSet->UnmuteEvents();
        // The data set is reopened only when reopen was asked for and it was open at the start.
        if (wasOpen && !dataSet->Active())
            dataSet->Open();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uDButils.AddUnknownTypeFields()"));
        throw;
    }
}

void AddFieldsToDSet(TdxMemData* memData, const std::vector<TFieldDef>& fieldDefs, bool clearFields)
{
    try {
        // Fields are added only to a closed data set. Errors are logged and not passed on, and
        // fields added before a failing one stay.
        if (memData->Active())
            throw EDataSetError(GetSharedStringConstant(QStringLiteral("cvCantAddFieldOpen"),
                                                        QStringLiteral("Can't add field - dataset is open")));
        if (clearFields)
            memData->ClearFields();
        for (const TFieldDef& d : fieldDefs) {
            // A name that already exists stops the run with an error.
            if (memData->FindField(d.Name))
                throw EDataSetError(GetSharedStringConstant(QStringLiteral("cvFieldAlreadyExists"),
                                                            QStringLiteral("Field \"%1\" already exist in dataset"))
                                        .arg(d.Name));
            std::unique_ptr<TField> f = CreateFieldOfType(d.DataType, d.Name, d.Size);
            if (!f)
                throw EDataSetError(uDBUtilsDataSet_detail::UnsupportedTypeMessage(d.Name, d.DataType));
            f->Required = d.Required;
            memData->AddField(std::move(f));
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uDBUtils.AddFieldsToDSet()"));
    }
}

void CopyFieldValue(TDataSet* source, TDataSet* target, const QString& fieldName)
{
    const TField* s = source->FindField(fieldName);
    TField* t = target->FindField(fieldName);
    if (!s || !t)
        return;
    const char* d;
    qsizetype n;
    // When GetData reports no data, the target is cleared, i.e. set to NULL.
    if (!s->GetData(&d, &n)) {
        t->Clear();
    } else if (s->DataType == t->DataType && source->UnicodeText == target->UnicodeText) {
        t->SetAsBytes(QByteArray(d, n));   // the stored form as it is
    } else {
        t->SetValue(s->Value());
    }
}

void CopyDataFromDataSetInDataSet(TDataSet* source, TdxMemData* target)
{
    source->DisableControls();
    target->DisableControls();
    try {
        // Both data sets are opened if needed. Each source row is appended to the target, with
        // fields matched by name. The source cursor is left at its end.
        if (!source->Active())
            source->Open();
        if (!target->Active())
            target->Open();
        source->First();
        while (!source->Eof()) {
            target->Append();
            for (int i = 0; i < source->FieldCount(); ++i)
                CopyFieldValue(source, target, source->Fields(i)->FieldName);
            target->Post();
            source->Next();
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uDBUtils.CopyDataFromDataSetInDataSet()"));
    }
    // The controls are enabled again whether or not the copy failed.
    target->EnableControls();
    source->EnableControls();
}

void CopyCurrentRowFromDataSetInDataSet(TDataSet* source, TdxMemData* target)
{
    try {
        // The target's current record is overwritten rather than a new one appended.
        target->Edit();
        for (int i = 0; i < source->FieldCount(); ++i)
            CopyFieldValue(source, target, source->Fields(i)->FieldName);
        target->Post();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uDBUtils.CopyCurrentRowFromDataSetInDataSet()"));
    }
}

bool SetDefaultValue(TDataSet* dataSet, const QString& fieldName, const QVariant& value)
{
    try {
        TField* f = dataSet->FindField(fieldName);
        // Only a NULL field is set; a field that is missing or already filled leaves the result
        // true.
        if (f && f->IsNull()) {
            // For a required memo, an empty value is written as an empty string.
            if (f->Required && uDBUtilsDataSet_detail::IsMemo(f) && value.toString().isEmpty())
                f->SetAsString(QString(""));
            else
                f->SetValue(value);
        }
        return true;
    } catch (const std::exception& e) {
        // The error, the field and the value go to the ".log" file, and false is returned.
        WriteLogLine(QStringLiteral("%1 FieldName:%2 Value:%3").arg(ExceptionMessage(e), fieldName, value.toString()),
                     QStringLiteral("uDBUtils.SetDefaultValue"), QStringLiteral(".log"));
        return false;
    }
}

void GetFieldDefaultValue(const TField* field, QVariant& value)
{
    const QString expr = field->DefaultExpression;
    switch (field->DataType) {
    case ftDate: case ftTime: case ftDateTime:
        // An unreadable date text reads as 0, which gives 1899-12-30 00:00.
        value = uDBUtilsDataSet_detail::FromDelphiDate(SQLDateStrToDateTime(expr));
        break;
    case ftFloat: case ftCurrency: {
        bool ok = false;
        const double d = expr.trimmed().toDouble(&ok);   // "." whatever the locale
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(expr));
        value = d;
        break;
    }
    default:
        value = expr;
    }
}

void SetEmptyRequiredValue(TField* field)
{
    // The default expression is tried first. If it fails, the field falls through to the empty
    // value of its type.
    if (field->IsNull() && field->Required && !field->DefaultExpression.isEmpty()) {
        try {
            QVariant v;
            GetFieldDefaultValue(field, v);
            field->SetValue(v);
        } catch (const std::exception&) {
            // an unreadable default leaves the empty value below
        }
    }
    const bool memo = uDBUtilsDataSet_detail::IsMemo(field);
    const QString text = memo && !field->IsNull() ? field->AsString() : QString();
    // Only a required field that is NULL, or a required memo holding "" or a single NUL character,
    // gets an empty value.
    if (!((field->IsNull() && field->Required) ||
          (memo && field->Required && (text.isEmpty() || text == QString(QChar(0))))))
        return;
    switch (field->DataType) {
    case ftString: case ftWideString: case ftMemo: case ftWideMemo:
        field->SetAsString(QString(""));
        break;
    case ftSmallint: case ftInteger: case ftWord: case ftLargeint:
        field->SetAsLargeInt(0);
        break;
    case ftBoolean:
        field->SetAsBoolean(false);
        break;
    case ftFloat: case ftCurrency:
        field->SetAsFloat(0.0);
        break;
    case ftDate: case ftDateTime: case ftTime:
        // Day count 0 is written, which is 1899-12-30 00:00.
        field->SetValue(uDBUtilsDataSet_detail::FromDelphiDate(0));
        break;
    default:
        break;
    }
}

void FillRequiredDefaults(TDataSet* dataSet)
{
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField* f = dataSet->Fields(i);
        if (!f->Required)
            continue;
        // A required memo holding an empty text counts as empty, like NULL.
        const bool emptyMemo = uDBUtilsDataSet_detail::IsMemo(f) && !f->IsNull() && f->AsString().isEmpty();
        if (!f->IsNull() && !emptyMemo)
            continue;
        if (!f->DefaultExpression.isEmpty()) {
            try {
                QVariant v;
                GetFieldDefaultValue(f, v);
                f->SetValue(v);
            } catch (const std::exception&) {
                // A default that cannot be converted falls back to the type's empty value.
                SetEmptyRequiredValue(f);
            }
        } else {
            SetEmptyRequiredValue(f);
        }
    }
}

bool IsFieldBlank(const TField* field)
{
    if (field->IsNull())
        return true;
    // For a text field, whitespace only counts as blank; a non-NULL field that is not text is
    // never blank.
    if (field->IsText())
        return field->AsString().trimmed().isEmpty();
    return false;
}

bool IsFieldChanged(const TField* field)
{
    // A blob is judged by its Modified flag instead of a value comparison.
    if (field->DataType == ftBlob)
        return field->Modified();
    try {
        const QVariant now = field->Value();
        const QVariant old = field->OldValue();
        if (now.isNull() && old.isNull())
            return false;
        if (now.isNull() != old.isNull())
            return true;
        return now != old;
    } catch (const std::exception&) {
        // When the values cannot be read, the field counts as changed.
        return true;
    }
}

bool IsMyDACField(const TField* field)
{
    const auto* q = dynamic_cast<const TCustomMyDataSet*>(field ? field->DataSet() : nullptr);
    // True only for a field of a TCustomMyDataSet whose connection has UseUnicode set.
    return q && q->Connection && q->Connection->Options.UseUnicode;
}

bool ForcePostDataSet(TDataSet* dataSet, bool cancelOnError)
{
    const bool editing = dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert;
    // False means nothing was pending. True means the edit was posted, or cancelled after a failed
    // post.
    if (!editing)
        return false;
    try {
        dataSet->Post();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ForcePostDataSet"));
        // The failure is logged before it is rethrown or the edit is cancelled.
        if (!cancelOnError)
            throw;
        dataSet->Cancel();
    }
    return true;
}

void PostIfEditing(TDataSet* dataSet)
{
    // Unlike ForcePostDataSet, a failing Post is not caught here.
    if (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert)
        dataSet->Post();
}

void BeginDataSetWalk(TDataSet* dataSet, bool goFirst)
{
    auto& map = uDBUtilsDataSet_detail::BookMarks();
    if (dataSet->Active()) {
        auto it = map.find(dataSet);
        // The first walk on an active data set saves its record number, and each nested walk only
        // raises the count. For example, Begin saves record 7, a second Begin makes the count 1,
        // the first End makes it 0, and the last End returns to record 7.
        if (it == map.end())
            map[dataSet].RecNo = dataSet->RecNo();
        else
            ++it->second.NestCount;
    }
    // Controls are disabled even for an inactive data set, so every Begin needs its End to balance
    // EnableControls.
    dataSet->DisableControls();
    if (goFirst && dataSet->Active())
        dataSet->First();
}

void EndDataSetWalk(TDataSet* dataSet)
{
    auto& map = uDBUtilsDataSet_detail::BookMarks();
    auto it = map.find(dataSet);
    if (it != map.end()) {
        if (it->second.NestCount > 0) {
            --it->second.NestCount;
        } else {
            const int recNo = it->second.RecNo;
            map.erase(it);
            try {
                // The record is restored only when it still exists, e.g. it is skipped if the data
                // set now has fewer than 7 records.
                if (dataSet->Active() && recNo > 0 && dataSet->RecordCount() >= recNo)
                    dataSet->SetRecNo(recNo);
            } catch (const std::exception&) {
                // the position is not essential
            }
        }
    }
    dataSet->EnableControls();
}

void ResetDataSetRecIds(TdxMemData* memData)
{
    if (memData->RecordCount() < 2)
        return;
    TField* recId = memData->FindField(QStringLiteral("RecId"));
    if (!recId)
        return;
    const QVariant first = memData->RecordValue(0, recId);
    const QVariant second = memData->RecordValue(1, recId);
    // Renumbering runs only when the first two records share a RecId value. For example, 0, 0, 0
    // becomes 1, 2, 3 in record order, and the cursor is left at the end.
    if (first != second)
        return;
    memData->MuteEvents();
    memData->DisableControls();
    try {
        memData->First();
        int n = 1;
        while (!memData->Eof()) {
            memData->Edit();
            recId->SetAsInteger(n++);
            memData->Post();
            memData->Next();
        }
    } catch (...) {
        memData->EnableControls();
        memData->UnmuteEvents();
        throw;
    }
    memData->EnableControls();
    memData->UnmuteEvents();
}

void FinalizeDataSetBookmarks()
{
    auto& map = uDBUtilsDataSet_detail::BookMarks();
    // Every entry left means a BeginDataSetWalk without its matching End; the count is logged
    // before the map is cleared.
    if (!map.empty())
        WriteLogLine(QStringLiteral("%1 bookmarks not released").arg(map.size()),
                     QStringLiteral("uDBUtils.DataSetsBookMarks%WL%"), QStringLiteral(".log"));
    map.clear();
}
