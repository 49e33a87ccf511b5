/*
 * Maps each key value of one data set field to the record that holds it, so an import can find a
 * record with one ordered-map lookup and one jump. TFastLocateClass turns field values into a
 * typed key and stores bookmarks under it. The key is text (optionally trimmed and lower-cased),
 * an integer, a boolean, or a day number for dates and times. TFastLocateClass_1 stores record
 * numbers under keys that the caller computes and orders with its own comparator. Both build their
 * maps in a walk from the first record that gives the cursor back when done. Records added or
 * removed later must be reported with AddCurrentRecord or RemoveCurrentRecord to keep the map in
 * step.
 */
#include "uDBUtilsFastLocate.h"

#include "uDBUtilsDataSet.h"
#include "uExceptionLog.h"
#include "uSharedConstants.h"

namespace uDBUtilsFastLocate_detail {

[[noreturn]] void Unsupported()
{
    throw EFastLocateError(GetSharedStringConstant(QStringLiteral("cvUnsupportedFieldType"),
                                                   QStringLiteral("Unsupported field type")));
}

// Days counted from midnight of 1899-12-30, with the time of day as the fraction: noon on that day
// gives 0.5, and six in the morning one day later gives 1.25.
double DateNumber(const QDateTime& dt)
{
    static const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return double(base.msecsTo(dt)) / 86400000.0;
}

} // namespace uDBUtilsFastLocate_detail

TFastLocateClass::TFastLocateClass(TDataSet* dataSet, bool normalise, const QString& keyFieldName)
    : KeyFieldName(keyFieldName), Normalise(normalise), dataSet_(dataSet)
{
    // Throws at construction when the data set has no field of this name, because FieldByName
    // fails on a missing field.
    KeyField();   // the key field must exist
}

TFastLocateClass::~TFastLocateClass()
{
    FreeBookMarksMap();
}

TField* TFastLocateClass::KeyField() const
{
    return dataSet_->FieldByName(KeyFieldName);
}

bool TFastLocateClass::Supported(TFieldType t)
{
    switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftSmallint: case ftInteger: case ftBoolean:
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftLargeint:
        return true;
    default:
        return false;
    }
}

// Every key of one field takes the same alternative of the variant, chosen by the field's type.
// The variant orders by alternative first, so a key converted for another type never matches. A
// null value, other than a null QString, has no key.
bool TFastLocateClass::KeyOf(const TField* f, const QVariant& v, TKey* key) const
{
    if (v.isNull() && v.typeId() != QMetaType::QString)
        return false;
    bool ok = true;
    switch (f->DataType) {
    case ftString: case ftFixedChar: case ftWideString: {
        QString s = v.toString();
        if (Normalise)
            s = s.trimmed().toLower();
        *key = s;
        return true;
    }
    case ftSmallint: case ftInteger:
        *key = qint32(v.toInt(&ok));
        return ok;
    case ftBoolean:
        *key = v.toBool();
        return true;
    case ftFloat: case ftCurrency:
        *key = v.toDouble(&ok);
        return ok;
    case ftDate: case ftTime: case ftDateTime: {
        QDateTime dt = v.toDateTime();
        // A date alone counts as midnight, and a time alone counts as that time on 1899-12-30, so
        // both become the same kind of day number as a full date and time.
        if (v.typeId() == QMetaType::QDate)
            dt = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QTime)
            dt = QDateTime(QDate(1899, 12, 30), v.toTime());
        if (!dt.isValid())
            return false;
        *key = uDBUtilsFastLocate_detail::DateNumber(dt);
        return true;
    }
    case ftLargeint:
        *key = qint64(v.toLongLong(&ok));
        return ok;
    default:
        uDBUtilsFastLocate_detail::Unsupported();
    }
}

bool TFastLocateClass::CurrentKey(TKey* key) const
{
    const TField* f = KeyField();
    if (!Supported(f->DataType))
        uDBUtilsFastLocate_detail::Unsupported();
    try {
        // A key whose stored text cannot be converted counts as no key, so the record is left out
        // of the map rather than stopping the build.
        return KeyOf(f, f->Value(), key);
    } catch (const std::exception&) {
        return false;   // a record whose key cannot be read is not mapped
    }
}

void TFastLocateClass::BuildBookmarkMap()
{
    TDataSetWalk walk(dataSet_, true);
    FreeBookMarksMap();
    const TField* f = KeyField();
    if (!Supported(f->DataType))
        uDBUtilsFastLocate_detail::Unsupported();
    std::optional<TKey> last;
    while (!dataSet_->Eof()) {
        TKey key;
        // A record is stored only when its key differs from the previous mapped key. In a run of
        // equal keys the first record is kept, while a key met again after other keys replaces the
        // earlier bookmark. A record without a key leaves the previous key as it was.
        if (CurrentKey(&key) && (!last || *last != key)) {
            last = key;
            map_[key] = dataSet_->GetBookmark();
        }
        dataSet_->Next();
    }
}

bool TFastLocateClass::FastLocate(const QVariant& key, bool goTo)
{
    try {
        const TField* f = KeyField();
        // An unsupported key type reports "not found" here, while building the map throws.
        if (!Supported(f->DataType))
            return false;
        TKey k;
        // A search value that cannot take the field's key form (for example "abc" for an integer
        // field) throws; the handler below logs the error and passes it on.
        if (!KeyOf(f, key, &k))
            throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into a key")
                                    .arg(QString::fromLatin1(key.typeName())));
        auto it = map_.find(k);
        if (it == map_.end())
            return false;
        if (goTo)
            dataSet_->GotoBookmark(it->second);
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFastLocateClass.FastLocate()"));
        throw;
    }
}

void TFastLocateClass::AddCurrentRecord()
{
    TKey key;
    if (!CurrentKey(&key))
        return;
    // Replaces any bookmark already mapped for the same key, so the record added last wins.
    map_[key] = dataSet_->GetBookmark();
}

void TFastLocateClass::RemoveCurrentRecord()
{
    TKey key;
    if (CurrentKey(&key))
        map_.erase(key);
}

void TFastLocateClass::FreeBookMarksMap()
{
    map_.clear();
}

// ---------------------------------------------------------------------------------------

TFastLocateClass_1::TFastLocateClass_1(TDataSet* query, TKeyFunc keyFunc, TComparator comparator)
    : query_(query), keyFunc_(std::move(keyFunc)), comparator_(std::move(comparator)), map_(Less{&comparator_})
{
}

void TFastLocateClass_1::BuildMap()
{
    TDataSetWalk walk(query_, true);
    map_.clear();
    while (!query_->Eof()) {
        // Record numbers are 1-based and are not moved when records are inserted or deleted before
        // them, so BuildMap must run again after such changes.
        map_.emplace(keyFunc_(*query_), query_->RecNo());   // the first record of a key wins
        query_->Next();
    }
}

bool TFastLocateClass_1::Locate(const QVariant& key, bool goTo, bool)
{
    auto it = map_.find(key);
    if (it == map_.end())
        return false;
    if (goTo)
        query_->SetRecNo(it->second);
    return true;
}

void TFastLocateClass_1::RemoveCurrentRecord()
{
    // Drops the entry of the current record's key, whichever record that entry points to.
    map_.erase(keyFunc_(*query_));
}
