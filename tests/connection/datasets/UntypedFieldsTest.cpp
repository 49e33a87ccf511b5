// Fields a window declares without a type get the column types on the first open; a window's
// field for a column the query no longer returns fails that open, naming the column.
#include "../StoreTestFixture.h"

#include "uExceptions.h"

using ConnectionTest::StoreFixture;

// SaveUntypedFields removes the two ftUnknown placeholders from the query and sets their variables
// to nullptr; the first open then recreates them from the result columns, keeping each saved Name
// and Tag.
TEST_F(StoreFixture, PlaceholderFieldsGetTheColumnTypesOnTheFirstOpen)
{
    TdmCommonData& dm = dmCommonData();
    const auto query = WindowQuery("fmItems", "qItems", "SELECT id, qty, name FROM t ORDER BY id");
    TMyQuery& q = *query;
    TField* qItemsid = q.AddField("id", ftInteger);
    qItemsid->Name = "qItemsid";
    TField* qItemsqty = q.AddField("qty", ftUnknown);
    qItemsqty->Name = "qItemsqty";
    // The Tag set here is checked on the recreated field, which shows the saved placeholder's Tag
    // carries over to the field made on open.
    qItemsqty->Tag = 1;
    TField* qItemsname = q.AddField("name", ftUnknown);
    qItemsname->Name = "qItemsname";
    qItemsname->Tag = 4;   // a text of 512 characters
    // Keys are the fields' Name values, and the TField** entries let the module set the test's own
    // pointer variables: to nullptr on save and to the new field on open.
    const QHash<QString, TField**> variables{
        {"qItemsid", &qItemsid}, {"qItemsqty", &qItemsqty}, {"qItemsname", &qItemsname}};

    dm.SaveUntypedFields({&q}, variables);
    EXPECT_EQ(qItemsqty, nullptr);
    EXPECT_EQ(qItemsname, nullptr);
    // Only the field declared with a type remains before the open, so a FieldCount of 1 means both
    // placeholders were taken out.
    ASSERT_EQ(q.FieldCount(), 1);
    EXPECT_EQ(q.Fields(0), qItemsid) << "a typed field stays as it is";

    // The events are hooked before the first open so the saved placeholders are handled on it;
    // each test unhooks at its end.
    dm.HookCommonDataSetEvents({&q});
    dm.OpenDataSet(&q);
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(q.FieldCount(), 3);
    ASSERT_NE(qItemsqty, nullptr);
    EXPECT_EQ(qItemsqty->DataType, ftInteger);
    EXPECT_EQ(qItemsqty->Name, "qItemsqty");
    EXPECT_EQ(qItemsqty->Tag, 1);
    // Because of ORDER BY id, the first row is the lowest id, and this test expects qty 10 and
    // name "one" for it.
    EXPECT_EQ(qItemsqty->AsInteger(), 10);
    ASSERT_NE(qItemsname, nullptr);
    EXPECT_EQ(qItemsname->DataType, ftWideString);
    EXPECT_EQ(qItemsname->Size, 512);
    EXPECT_EQ(qItemsname->AsString(), "one");

    // later opens keep the fields
    TField* const kept = qItemsqty;
    q.Close();
    dm.OpenDataSet(&q);
    EXPECT_EQ(qItemsqty, kept);
    dm.UnhookCommonDataSetEvents({&q});
}

TEST_F(StoreFixture, PlaceholderOfAColumnTheQueryNoLongerReturnsFailsTheFirstOpen)
{
    TdmCommonData& dm = dmCommonData();
    const auto query = WindowQuery("fmOld", "qOld", "SELECT id, qty FROM t");
    TMyQuery& q = *query;
    // The query returns only id and qty, so this placeholder has no column, and the first open is
    // expected to throw.
    TField* qOldgone = q.AddField("gone", ftUnknown);
    qOldgone->Name = "qOldgone";
    dm.SaveUntypedFields({&q}, {{"qOldgone", &qOldgone}});
    dm.HookCommonDataSetEvents({&q});
    try {
        dm.OpenDataSet(&q);
        // ADD_FAILURE, unlike FAIL, does not return, so the unhook at the end still runs when the
        // open wrongly succeeds.
        ADD_FAILURE() << "the open must fail";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Reference on field \"gone\" not found");
    }
    // After the failed open, the dataset stays closed and the variable stays nullptr, so no field
    // is made for the missing column.
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(qOldgone, nullptr);
    dm.UnhookCommonDataSetEvents({&q});
}
