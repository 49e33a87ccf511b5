// Memory tables, walks that come back to the user's record, the field routines and the fast
// locate maps.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

#include "DataSetTestSupport.h"
#include "uDBUtilsDataSet.h"
#include "uDBUtilsFastLocate.h"

namespace {

// a memory table with a SKU and a quantity, filled with the given SKUs
std::unique_ptr<TdxMemData> MakeTable(const QStringList& skus)
{
    // The table numbers qty from 0 in list order, leaves notes null, and ends on the first record.
    auto m = std::make_unique<TdxMemData>();
    m->AddField("sku", ftWideString, 64);
    m->AddField("qty", ftInteger);
    m->AddField("notes", ftWideMemo);
    m->Open();
    int q = 0;
    for (const QString& s : skus) {
        m->Append();
        m->FieldByName("sku")->SetAsString(s);
        m->FieldByName("qty")->SetAsInteger(q++);
        m->Post();
    }
    m->First();
    return m;
}

} // namespace

TEST(MemData, StatesBookmarksAndRecIds)
{
    auto m = MakeTable({"a", "b", "c", "d"});
    EXPECT_EQ(m->RecordCount(), 4);
    // A hidden RecId field, numbered from 1, is added automatically.
    EXPECT_EQ(m->FieldByName("RecId")->AsInteger(), 1);
    EXPECT_FALSE(m->FieldByName("RecId")->Visible);
    m->SetRecNo(3);
    // Bookmark on "c", the third record.
    const TBookmark c = m->GetBookmark();
    m->First();
    m->Insert();   // before "a": bookmarks of the others stay valid
    m->FieldByName("sku")->SetAsString("z");
    m->Post();
    EXPECT_EQ(m->RecNo(), 1);
    // After the insert at the front, "c" is record 4 and the bookmark still finds it.
    m->GotoBookmark(c);
    EXPECT_EQ(m->FieldByName("sku")->AsString(), "c");
    EXPECT_EQ(m->RecNo(), 4);
    m->Delete();
    // Deleting the record invalidates its bookmark, and the cursor moves on to "d".
    EXPECT_FALSE(m->BookmarkValid(c));
    EXPECT_EQ(m->FieldByName("sku")->AsString(), "d");
    // cancel gives the stored values back; an edit outside edit state is refused
    m->Edit();
    m->FieldByName("qty")->SetAsInteger(99);
    m->Cancel();
    // Cancel brings back d's stored qty, 3, its position in a, b, c, d.
    EXPECT_EQ(m->FieldByName("qty")->AsInteger(), 3);
    // Outside edit state a set throws EDataSetError, while text that is not a number throws
    // EConvertError in either state.
    EXPECT_THROW(m->FieldByName("qty")->SetAsInteger(1), EDataSetError);
    EXPECT_THROW(m->FieldByName("qty")->SetValue("abc"), EConvertError);
    m->Edit();
    EXPECT_THROW(m->FieldByName("qty")->SetValue("abc"), EConvertError);
    m->Cancel();
    // the walk: First/Next until Eof visits every record once
    int seen = 0;
    for (m->First(); !m->Eof(); m->Next())
        ++seen;
    // Four records: the inserted "z" plus a, b and d.
    EXPECT_EQ(seen, 4);
}

TEST(MemData, RequiredFieldsAndEventsMuting)
{
    TdxMemData m;
    // The fourth argument marks the field as required.
    m.AddField("name", ftWideString, 20, true);
    m.Open();
    int newRecords = 0;
    m.OnNewRecord = [&](TDataSet&) { ++newRecords; };
    m.Append();
    // The failed Post leaves the record in insert state, so Cancel is still needed.
    EXPECT_THROW(m.Post(), EDataSetError);   // "name" must have a value
    EXPECT_EQ(m.State(), TDataSetState::dsInsert);
    m.Cancel();
    // While muted, the second Append fires no OnNewRecord, so the count stays at 1.
    m.MuteEvents();
    m.Append();
    m.UnmuteEvents();
    m.Cancel();
    EXPECT_EQ(newRecords, 1);
}

TEST(DataSetWalk, NestedWalksRestoreThePosition)
{
    auto m = MakeTable({"a", "b", "c", "d", "e"});
    m->SetRecNo(3);
    // The walk saves the position, disables controls and moves to the first record.
    BeginDataSetWalk(m.get(), true);
    EXPECT_EQ(m->RecNo(), 1);
    BeginDataSetWalk(m.get(), true);
    m->Last();
    // Ending the inner walk returns nothing yet: the nesting is counted.
    EndDataSetWalk(m.get());
    EXPECT_TRUE(m->ControlsDisabled());   // the outer walk still runs
    EndDataSetWalk(m.get());
    EXPECT_FALSE(m->ControlsDisabled());
    EXPECT_EQ(m->RecNo(), 3);
    // records deleted so that the saved position is gone: the data set stays where it is
    m->SetRecNo(5);
    {
        // The scope object begins the walk when it is constructed and ends it when it is
        // destroyed.
        TDataSetWalk walk(m.get(), true);
        m->Delete();
        m->Delete();
        m->Last();
    }
    // Deleting from record 5 leaves the cursor on 4, and deleting 4 leaves it on 3, the last
    // record; the saved record is gone, so the cursor stays at 3.
    EXPECT_EQ(m->RecNo(), 3);
}

TEST(DataSetRoutines, BlankChangedDefaultsAndRecIds)
{
    auto m = MakeTable({"a", "b"});
    m->Edit();
    m->FieldByName("sku")->SetAsString("   ");
    // A text of only spaces counts as blank, but qty 0 does not.
    EXPECT_TRUE(IsFieldBlank(m->FieldByName("sku")));
    m->FieldByName("qty")->SetAsInteger(0);
    EXPECT_FALSE(IsFieldBlank(m->FieldByName("qty")));
    // Record "a" already had qty 0, so setting 0 is no change.
    EXPECT_FALSE(IsFieldChanged(m->FieldByName("qty")));   // it was 0 already
    EXPECT_TRUE(IsFieldChanged(m->FieldByName("sku")));
    m->Cancel();

    TField* qty = m->FieldByName("qty");
    qty->DefaultExpression = "7";
    TdxMemData f;
    f.AddField("price", ftFloat)->DefaultExpression = "1.5";
    QVariant v;
    const QLocale keep;
    // Under the German locale the decimal separator is a comma; the default expression "1.5" must
    // still give 1.5, and the locale is restored at once.
    QLocale::setDefault(QLocale(QLocale::German));
    GetFieldDefaultValue(f.FieldByName("price"), v);
    QLocale::setDefault(keep);
    EXPECT_DOUBLE_EQ(v.toDouble(), 1.5);

    // required fields get their default or the empty value of their type
    m->FieldByName("notes")->Required = true;
    qty->Required = true;
    m->Append();
    // qty gets its default 7, and notes, null until now, gets the empty value of its type.
    FillRequiredDefaults(m.get());
    EXPECT_EQ(qty->AsInteger(), 7);
    EXPECT_FALSE(m->FieldByName("notes")->IsNull());
    m->Cancel();
    m->FieldByName("notes")->Required = false;

    // RecIds renumbered only when the first two are equal
    ResetDataSetRecIds(m.get());
    // RecordValue takes a zero-based index, so index 1 is the second record, left at 2 because the
    // RecIds were distinct.
    EXPECT_EQ(m->RecordValue(1, m->FieldByName("RecId")).toInt(), 2);
    m->SetRecNo(2);
    m->Edit();
    m->FieldByName("RecId")->SetAsInteger(1);
    m->Post();
    // Both RecIds are now 1, so renumbering runs and gives 1 and 2.
    ResetDataSetRecIds(m.get());
    EXPECT_EQ(m->RecordValue(0, m->FieldByName("RecId")).toInt(), 1);
    EXPECT_EQ(m->RecordValue(1, m->FieldByName("RecId")).toInt(), 2);
}

TEST(DataSetRoutines, AddFieldsToOpenMemoryTableAddsNothing)
{
    auto m = MakeTable({"a"});
    const int before = m->FieldCount();
    TFieldDef extra;
    extra.Name = "extra";
    extra.DataType = ftInteger;
    // On an open memory table the call adds no field.
    AddFieldsToDSet(m.get(), {extra}, false);
    EXPECT_EQ(m->FieldCount(), before);
    QString text;
    GetFieldTypeDescription(39, text);
    EXPECT_EQ(text, "Unicode text memo field");
    GetFieldTypeDescription(38, text);
    // A code with no description gives "Unknown type".
    EXPECT_EQ(text, "Unknown type");
}

TEST(DataSetRoutines, AddUnknownTypeFieldsUsesColumnTypes)
{
    BL_REQUIRE_TEST_SERVER();
    auto c = DataSetTest::Connect(QString());
    TMyQuery q;
    q.Connection = c.get();
    q.SQL = "SELECT 'x' AS sku, 5 AS qty, 1.5 AS price";
    // price is declared ahead; sku and qty have no fields until the binding handler makes them
    // from the column types.
    q.AddField("price", ftFloat);
    // the first open names the columns; the fields of sku and qty are made at binding
    q.OnBeforeBindingFields = [](TDataSet& ds) {
        // Names may be wrapped in backticks; the call returns true when it added fields.
        EXPECT_TRUE(AddUnknownTypeFields(&ds, {"`sku`", "qty"}, true, true));
    };
    q.Open();
    ASSERT_NE(q.FindField("sku"), nullptr);
    // The display labels are the column names with the first letter in upper case.
    EXPECT_EQ(q.FieldByName("sku")->DisplayLabel, "Sku");
    EXPECT_EQ(q.FieldByName("qty")->DisplayLabel, "Qty");
    EXPECT_EQ(q.FieldByName("qty")->AsInteger(), 5);
    // Fields made this way carry bit 2 in Tag.
    EXPECT_EQ(q.FieldByName("qty")->Tag & 2, 2);
    // Once the fields exist, a second call adds nothing and returns false.
    EXPECT_FALSE(AddUnknownTypeFields(&q, {"sku", "qty"}, true, true));
}

TEST(FastLocate, FindsTheFirstRecordOfARun)
{
    auto m = MakeTable({"B", "C", "A", "A", "D"});
    TFastLocateClass fl(m.get(), false, "sku");
    m->SetRecNo(5);
    // Building walks the whole data set and then returns to record 5.
    fl.BuildBookmarkMap();
    EXPECT_EQ(m->RecNo(), 5);   // the walk came back
    ASSERT_TRUE(fl.FastLocate("A", true));
    // "A" is at records 3 and 4; the first of the run, 3, is found.
    EXPECT_EQ(m->RecNo(), 3);
    // Without normalising, " a " does not match "A".
    EXPECT_FALSE(fl.FastLocate(" a ", false));
    // appended records are found once added
    m->Append();
    m->FieldByName("sku")->SetAsString("abc");
    m->Post();
    // A record appended after the build is unknown until AddCurrentRecord puts it in the map.
    EXPECT_FALSE(fl.FastLocate("abc", false));
    fl.AddCurrentRecord();
    m->First();
    ASSERT_TRUE(fl.FastLocate("abc", true));
    EXPECT_EQ(m->FieldByName("sku")->AsString(), "abc");
    fl.RemoveCurrentRecord();
    EXPECT_FALSE(fl.FastLocate("abc", false));

    TFastLocateClass normalised(m.get(), true, "sku");
    normalised.BuildBookmarkMap();
    // The normalised map trims the key and ignores case, so " ABC " finds "abc".
    EXPECT_TRUE(normalised.FastLocate(" ABC ", false));
    // a memo key is not supported
    TFastLocateClass memo(m.get(), false, "notes");
    // A memo key throws on build, and lookups then fail.
    EXPECT_THROW(memo.BuildBookmarkMap(), EFastLocateError);
    EXPECT_FALSE(memo.FastLocate("x", false));
}

TEST(FastLocate, ComputedKeysOnTheStore)
{
    BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");
    QString err;
    const QString db = BlTest::SharedFixtureDatabase("magento1-populated.sql.gz", &err);
    ASSERT_FALSE(db.isEmpty()) << err.toStdString();
    auto c = DataSetTest::Connect(db);
    TMyQuery q;
    q.Connection = c.get();
    q.SQL = "SELECT entity_id, parent_id, position FROM catalog_category_entity ORDER BY entity_id";
    q.Open();
    // The key is the pair parent_id and position, compared element by element as integers.
    TFastLocateClass_1 fl(
        &q, [](TDataSet& ds) { return QVariant(QVariantList{ds.FieldByName("parent_id")->AsInteger(),
                                                            ds.FieldByName("position")->AsInteger()}); },
        [](const QVariant& a, const QVariant& b) {
            const QVariantList x = a.toList(), y = b.toList();
            for (int i = 0; i < 2; ++i)
                if (x[i].toInt() != y[i].toInt())
                    return x[i].toInt() < y[i].toInt() ? -1 : 1;
            return 0;
        });
    fl.BuildMap();
    const QString want = BlTest::QueryValue(
        "SELECT MIN(entity_id) FROM catalog_category_entity WHERE parent_id = 2 AND position = 1", db);
    // Among equal keys the record with the lowest entity_id must be found, which the MIN query on
    // the server checks.
    ASSERT_TRUE(fl.Locate(QVariantList{2, 1}, true, true));
    EXPECT_EQ(q.FieldByName("entity_id")->AsString(), want);
    // A key with no matching record gives false.
    EXPECT_FALSE(fl.Locate(QVariantList{99999, 1}, true, true));
}
