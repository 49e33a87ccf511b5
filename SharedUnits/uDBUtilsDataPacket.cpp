/*
 * Writes a data set as an XML data packet with QXmlStreamWriter. There is one FIELD element per
 * field, typed by PacketType, then one ROW per record whose attributes are the values from
 * PacketValue. GetDataFromDataBase opens a read-only query on the given connection or the store
 * connection and hands it to GetDataSetAsText. Both routines clear the output first, then log and
 * rethrow any standard exception.
 */
#include "uDBUtilsDataPacket.h"

#include <QXmlStreamWriter>

#include "uDBUtils.h"
#include "uDataSet.h"
#include "uExceptionLog.h"
#include "uHostObjects.h"

namespace uDBUtilsDataPacket_detail {
struct TypeInfo {
    const char* fieldType;
    const char* subType; // nullptr: none
};

// Gives the packet fieldtype and an optional SUBTYPE. Every memo and binary kind is "bin.hex",
// told apart by the subtype, and any type not listed becomes "string.uni".
TypeInfo PacketType(const TField* f)
{
    switch (f->DataType) {
    case ftSmallint: return {"i2", nullptr};
    case ftWord: return {"ui2", nullptr};
    case ftInteger: case ftAutoInc: return {"i4", nullptr};
    case ftLargeint: return {"i8", nullptr};
    case ftBoolean: return {"boolean", nullptr};
    case ftFloat: case ftCurrency: return {"r8", nullptr};
    case ftBCD: case ftFMTBcd: return {"fixed", nullptr};
    case ftDate: return {"date", nullptr};
    case ftTime: return {"time", nullptr};
    case ftDateTime: case ftTimeStamp: return {"dateTime", nullptr};
    case ftMemo: case ftFmtMemo: return {"bin.hex", "Text"};
    case ftWideMemo: return {"bin.hex", "WideText"};
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftBytes: case ftVarBytes: return {"bin.hex", "Binary"};
    default: return {"string.uni", nullptr};
    }
}

QString PacketValue(const TField* f)
{
    switch (f->DataType) {
    case ftDate:
        return f->AsDateTime().date().toString(QStringLiteral("yyyyMMdd"));
    case ftTime:
        // Milliseconds follow the seconds with no separator, e.g. 13:05:07.250 gives
        // "13:05:07250".
        return f->AsDateTime().time().toString(QStringLiteral("HH:mm:sszzz"));
    case ftDateTime: case ftTimeStamp:
        return f->AsDateTime().toString(QStringLiteral("yyyyMMdd'T'HH:mm:sszzz"));
    case ftBoolean:
        return f->AsBoolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    default:
        // All other types use the field's own text form.
        return f->AsString();
    }
}
} // namespace uDBUtilsDataPacket_detail

void GetDataSetAsText(TDataSet& dataSet, bool appendBlankToMemos, QString& xml)
{
    using namespace uDBUtilsDataPacket_detail;
    // xml is assigned only after the whole packet is written, so any failure leaves it empty.
    xml.clear();
    try {
        QString out;
        QXmlStreamWriter w(&out);
        w.writeStartElement(QStringLiteral("DATAPACKET"));
        w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
        w.writeStartElement(QStringLiteral("METADATA"));
        w.writeStartElement(QStringLiteral("FIELDS"));
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            const TField* f = dataSet.Fields(i);
            const TypeInfo t = PacketType(f);
            w.writeEmptyElement(QStringLiteral("FIELD"));
            w.writeAttribute(QStringLiteral("attrname"), f->FieldName);
            w.writeAttribute(QStringLiteral("fieldtype"), QString::fromLatin1(t.fieldType));
            if (t.subType)
                w.writeAttribute(QStringLiteral("SUBTYPE"), QString::fromLatin1(t.subType));
            // WIDTH is given only for text fields that are not blobs; a size of 0 or less is
            // written as 255.
            if (f->IsText() && !f->IsBlob())
                w.writeAttribute(QStringLiteral("WIDTH"), QString::number(f->Size > 0 ? f->Size : 255));
        }
        w.writeEndElement(); // FIELDS
        w.writeEmptyElement(QStringLiteral("PARAMS"));
        w.writeEndElement(); // METADATA
        w.writeStartElement(QStringLiteral("ROWDATA"));
        // Controls stay disabled during the walk, and the bookmark brings back the current record
        // afterwards.
        dataSet.DisableControls();
        const TBookmark mark = dataSet.GetBookmark();
        try {
            for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
                // Attributes written after writeEmptyElement belong to this ROW. A NULL field is
                // skipped, so it has no attribute.
                w.writeEmptyElement(QStringLiteral("ROW"));
                for (int i = 0; i < dataSet.FieldCount(); ++i) {
                    const TField* f = dataSet.Fields(i);
                    if (f->IsNull())
                        continue;
                    QString v = PacketValue(f);
                    if (appendBlankToMemos && (f->DataType == ftMemo || f->DataType == ftWideMemo))
                        v += QLatin1Char(' ');
                    w.writeAttribute(f->FieldName, v);
                }
            }
        } catch (...) {
            // On failure the controls are enabled again before the error goes on; the record
            // position is not restored on this path.
            dataSet.EnableControls();
            throw;
        }
        // The old record is restored only while its bookmark is still valid.
        if (dataSet.BookmarkValid(mark))
            dataSet.GotoBookmark(mark);
        dataSet.EnableControls();
        w.writeEndElement(); // ROWDATA
        w.writeEndElement(); // DATAPACKET
        xml = out;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TBrisklanePluginsSupportUtils.GetDataFromDataBase"));
        throw;
    }
}

void GetDataFromDataBase(const QString& sql, bool appendBlankToMemos, QString& xml, TMyConnection* connection)
{
    xml.clear();
    try {
        TMyConnection* conn = connection;
        // With no connection given, the store connection is taken from DataRelatedMethods, if that
        // object exists.
        if (!conn && DataRelatedMethods())
            conn = DataRelatedMethods()->GetStoreConnection();
        if (!conn)
            throw EDatabaseError(QStringLiteral("There is no store connection"));
        TMyQuery q;
        q.Connection = conn;
        // "$def$" selects the current configuration's table prefix for the marker.
        q.SQL = PrepareSQL(sql, nullptr, QStringLiteral("$def$"));
        q.Options.EnableBoolean = false;
        q.ReadOnly = true;
        q.Open();
        GetDataSetAsText(q, appendBlankToMemos, xml);
        q.Close();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TBrisklanePluginsSupportUtils.GetDataFromDataBase()"));
        throw;
    }
}
