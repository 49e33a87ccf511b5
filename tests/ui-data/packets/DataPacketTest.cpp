// XML data packets: names, row states, dates, and a packet of a query on the populated store
// read back into a client data set.
#include <gtest/gtest.h>

#include "DBClientUtils.h"
#include "TestDatabase.h"
#include "uDBUtilsDataPacket.h"

namespace {
// F_1 is named by its fieldname attribute, F_2 by a FIELDNAME PARAM, and F_3 has no name so it
// keeps its attrname. The date value is yyyymmdd, 'T', then hh:mm:ss with three millisecond digits
// run on.
const char* const kPacket =
    "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"F_1\" fieldname=\"Product Name\" fieldtype=\"string.uni\" WIDTH=\"100\"/>"
    "<FIELD attrname=\"F_2\" fieldtype=\"r8\"><PARAM Name=\"FIELDNAME\" Value=\"Price\"/></FIELD>"
    "<FIELD attrname=\"F_3\" fieldtype=\"dateTime\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA>"
    "<ROW F_1=\"first\" F_2=\"1.5\" F_3=\"20121121T10:20:30500\"/>"
    "<ROW RowState=\"8\" F_1=\"first, changed\"/>"
    "<ROW RowState=\"4\" F_1=\"second\" F_2=\"2.25\"/>"
    "<ROW RowState=\"4\" F_1=\"third\"/>"
    "<ROW RowState=\"2\"/>"
    "</ROWDATA></DATAPACKET>";
}

TEST(DataPacket, NamesAndRowStates)
{
    TClientDataSet cds;
    LoadDataPacketXML(cds, kPacket);
    // The RowState 8 row supplies only F_1, so the first row keeps its Price of 1.5.
    ASSERT_EQ(cds.RecordCount(), 2); // the RowState 8 row changed the first, 2 deleted the third
    EXPECT_EQ(cds.FieldByName("Product Name")->AsString(), "first, changed");
    EXPECT_DOUBLE_EQ(cds.FieldByName("Price")->AsFloat(), 1.5);
    EXPECT_EQ(cds.FieldByName("F_3")->AsDateTime(), QDateTime(QDate(2012, 11, 21), QTime(10, 20, 30, 500)));
    cds.Next();
    EXPECT_EQ(cds.FieldByName("Product Name")->AsString(), "second");
    EXPECT_DOUBLE_EQ(cds.FieldByName("Price")->AsFloat(), 2.25);
}

TEST(DataPacket, DatesTimesAndGarbage)
{
    EXPECT_EQ(DataPacketStrToDateTime("20121121T10:20:30500"), QDateTime(QDate(2012, 11, 21), QTime(10, 20, 30, 500)));
    // A date with no time gives midnight, and a time with no date still parses.
    EXPECT_EQ(DataPacketStrToDateTime("20121121"), QDateTime(QDate(2012, 11, 21), QTime(0, 0)));
    EXPECT_EQ(DataPacketStrToDateTime("10:20:30000").time(), QTime(10, 20, 30));
    // Month 13 is rejected with EConvertError.
    EXPECT_THROW(DataPacketStrToDateTime("20121321"), EConvertError);
    TClientDataSet cds;
    EXPECT_THROW(LoadDataPacketXML(cds, "not xml at all <"), EDataPacketError);
    // A root element other than DATAPACKET leaves the data set inactive and throws nothing.
    LoadDataPacketXML(cds, "<OTHER/>"); // not a packet: nothing happens
    EXPECT_FALSE(cds.Active());
}

TEST(DataPacket, QueryOfThePopulatedStoreRoundTrips)
{
    BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");
    QString error;
    const QString dbName = BlTest::SharedFixtureDatabase("magento1-populated.sql.gz", &error);
    ASSERT_FALSE(dbName.isEmpty()) << error.toStdString();
    const auto connection = BlTest::ConnectTestServer(dbName, true);
    TMyConnection& conn = *connection;
    const QString sql = "SELECT e.entity_id, e.sku, e.created_at, e.has_options, v.value "
                        "FROM /*PREFIX*/catalog_product_entity e LEFT JOIN /*PREFIX*/catalog_product_entity_varchar v "
                        "ON v.entity_id = e.entity_id AND v.store_id = 0 ORDER BY e.entity_id, v.value_id LIMIT 300";
    QString xml;
    GetDataFromDataBase(sql, false, xml, &conn);
    ASSERT_TRUE(xml.startsWith("<DATAPACKET"));

    TClientDataSet cds;
    LoadDataPacketXML(cds, xml);
    TMyQuery q;
    q.Connection = &conn;
    q.SQL = sql;
    q.SQL.replace("/*PREFIX*/", "");
    q.Open();
    ASSERT_GT(q.RecordCount(), 0);
    ASSERT_EQ(cds.RecordCount(), q.RecordCount());
    ASSERT_EQ(cds.FieldCount(), q.FieldCount());
    // Rows are walked in step and fields are matched by name. Date-time fields are compared as
    // values and all others as text.
    for (q.First(), cds.First(); !q.Eof(); q.Next(), cds.Next())
        for (int i = 0; i < q.FieldCount(); ++i) {
            const TField* a = q.Fields(i);
            const TField* b = cds.FieldByName(a->FieldName);
            ASSERT_EQ(a->IsNull(), b->IsNull()) << a->FieldName.toStdString();
            if (a->DataType == ftDateTime)
                EXPECT_EQ(a->AsDateTime(), b->AsDateTime());
            else
                EXPECT_EQ(a->AsString(), b->AsString()) << a->FieldName.toStdString();
        }

    // memos with one trailing blank each
    QString withBlank;
    // This memo query passes true as the second argument, and the values loaded from it end with a
    // blank.
    GetDataFromDataBase("SELECT value FROM /*PREFIX*/catalog_product_entity_text WHERE value <> '' LIMIT 5", true,
                        withBlank, &conn);
    TClientDataSet memo;
    LoadDataPacketXML(memo, withBlank);
    ASSERT_GT(memo.RecordCount(), 0);
    EXPECT_TRUE(memo.Fields(0)->AsString().endsWith(' '));
}
