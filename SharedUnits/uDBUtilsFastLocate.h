#pragma once
// Finding records of a data set by key through a map built once: one ordered-map lookup and
// one jump instead of a search of the data set for every row of an import.
//
//   TFastLocateClass fl(&query, true, "sku");
//   fl.BuildBookmarkMap();
//   if (fl.FastLocate(sku, true)) { ...update the record... }
//   else { query.Append(); ...; query.Post(); fl.AddCurrentRecord(); }
#include "uDataSet.h"

#include <QVariant>

#include <functional>
#include <map>
#include <variant>

BL_DECLARE_EXCEPTION(EFastLocateError, Exception)

class TFastLocateClass {
public:
    TFastLocateClass(TDataSet* dataSet, bool normalise, const QString& keyFieldName);
    ~TFastLocateClass();
    TFastLocateClass(const TFastLocateClass&) = delete;
    TFastLocateClass& operator=(const TFastLocateClass&) = delete;

    void BuildBookmarkMap();
    bool FastLocate(const QVariant& key, bool goTo);
    void AddCurrentRecord();
    void RemoveCurrentRecord();
    void FreeBookMarksMap();
    TDataSet* GetDataSet() const { return dataSet_; }

    const QString KeyFieldName;
    const bool Normalise;

private:
    using TKey = std::variant<QString, qint32, bool, double, qint64>;
    TField* KeyField() const;
    static bool Supported(TFieldType t);
    bool KeyOf(const TField* f, const QVariant& v, TKey* key) const;
    bool CurrentKey(TKey* key) const;
    TDataSet* dataSet_;
    std::map<TKey, TBookmark> map_;
};

// Keys the caller computes from several fields; the first record of each key is mapped
// (by record number, which shifts when records are inserted before others).
class TFastLocateClass_1 {
public:
    using TKeyFunc = std::function<QVariant(TDataSet& query)>;
    using TComparator = std::function<int(const QVariant& a, const QVariant& b)>;
    TFastLocateClass_1(TDataSet* query, TKeyFunc keyFunc, TComparator comparator);
    TFastLocateClass_1(const TFastLocateClass_1&) = delete;   // the map's order points into it
    TFastLocateClass_1& operator=(const TFastLocateClass_1&) = delete;

    void BuildMap();
    // keys are values here: FreeKey has nothing left to free and is accepted for the callers
    bool Locate(const QVariant& key, bool goTo, bool freeKey = false);
    void RemoveCurrentRecord();
    TDataSet* Query() const { return query_; }

private:
    struct Less {
        const TComparator* cmp;
        bool operator()(const QVariant& a, const QVariant& b) const { return (*cmp)(a, b) < 0; }
    };
    TDataSet* query_;
    TKeyFunc keyFunc_;
    TComparator comparator_;
    std::map<QVariant, int, Less> map_;
};
