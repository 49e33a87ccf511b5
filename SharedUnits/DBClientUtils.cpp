/*
 * Parses the XML data packets of client data sets and loads them into a TClientDataSet. It also
 * converts the packet's date and time strings. LoadDataPacketXML first scans the whole text with a
 * QXmlStreamReader, collecting the field definitions under METADATA/FIELDS and the attribute lists
 * of the ROWDATA rows. It then rebuilds the data set's fields, mapping each row attribute name to
 * a field. Each row is replayed as an append, an edit of the current record or a delete, chosen by
 * a leading RowState attribute. Values are stored through the field setters, and date values pass
 * through DataPacketStrToDateTime.
 */
#include "DBClientUtils.h"

#include <QXmlStreamReader>

#include <map>
#include <vector>

#include "uDBUtilsDataPacket.h"
#include "uExceptionLog.h"

namespace DBClientUtils_detail {
// Compares the lower-cased fieldtype. Unsigned types share the signed ones: ui1 goes to ftSmallint
// and ui4 to ftInteger. bin.hex is split by SUBTYPE into wide memo, memo or blob. Any unlisted
// type, including an empty one, becomes ftWideString.
TFieldType FieldTypeOf(const QString& fieldType, const QString& subType)
{
    const QString t = fieldType.toLower();
    if (t == QLatin1String("i1") || t == QLatin1String("i2") || t == QLatin1String("ui1"))
        return ftSmallint;
    if (t == QLatin1String("ui2"))
        return ftWord;
    if (t == QLatin1String("i4") || t == QLatin1String("ui4"))
        return ftInteger;
    if (t == QLatin1String("i8") || t == QLatin1String("ui8"))
        return ftLargeint;
    if (t == QLatin1String("boolean"))
        return ftBoolean;
    if (t == QLatin1String("r8") || t == QLatin1String("r4"))
        return ftFloat;
    if (t == QLatin1String("fixed") || t == QLatin1String("fixedfmt"))
        return ftFMTBcd;
    if (t == QLatin1String("date"))
        return ftDate;
    if (t == QLatin1String("time"))
        return ftTime;
    if (t == QLatin1String("datetime") || t == QLatin1String("sqldatetime"))
        return ftDateTime;
    if (t == QLatin1String("bin.hex")) {
        if (subType.compare(QLatin1String("WideText"), Qt::CaseInsensitive) == 0)
            return ftWideMemo;
        if (subType.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0)
            return ftMemo;
        return ftBlob;
    }
    return ftWideString;
}

// Reads count characters starting at from as an int. Text that is too short, absent or not a
// number yields 0. For a month or a day, that 0 makes the date invalid and ReadDate throws.
int ReadNumber(const QString& text, qsizetype from, qsizetype count)
{
    bool ok = false;
    const int v = text.mid(from, count).toInt(&ok);
    return ok ? v : 0;
}

// Reads digits by position: year from 0 to 3, month from 4 to 5, day from 6 to 7. A dashed form
// puts "-0" at position 4, which reads as month 0, so the date is invalid and EConvertError is
// thrown.
QDate ReadDate(const QString& t)
{
    const int y = ReadNumber(t, 0, 4), m = ReadNumber(t, 4, 2), d = ReadNumber(t, 6, 2);
    const QDate date(y, m, d);
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(t));
    return date;
}

// Reads hours at 0, minutes at 3, seconds at 6 and up to three millisecond digits from 8. The
// characters at 2 and 5 are skipped by position and never checked. The milliseconds must follow
// the seconds directly; when nothing follows, they are 0.
QTime ReadTime(const QString& t)
{
    const QTime time(ReadNumber(t, 0, 2), ReadNumber(t, 3, 2), ReadNumber(t, 6, 2), ReadNumber(t, 8, 3));
    if (!time.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(t));
    return time;
}
} // namespace DBClientUtils_detail

// Chooses the form by content. A T splits the text into date and time. Otherwise a colon means
// time only, placed on 1899-12-30. Otherwise the text is a date at midnight.
QDateTime DataPacketStrToDateTime(const QString& text)
{
    using namespace DBClientUtils_detail;
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    if (t >= 0)
        return QDateTime(ReadDate(text.left(t)), ReadTime(text.mid(t + 1)));
    if (text.contains(QLatin1Char(':')))
        return QDateTime(QDate(1899, 12, 30), ReadTime(text));
    return QDateTime(ReadDate(text), QTime(0, 0));
}

QString TClientDataSet::XMLData() const
{
    QString xml;
    // GetDataSetAsText receives the data set as non-const and writes the packet into xml.
    GetDataSetAsText(const_cast<TClientDataSet&>(*this), false, xml);
    return xml;
}

void LoadDataPacketXML(TClientDataSet& cds, const QString& xml)
{
    using namespace DBClientUtils_detail;
    // the whole packet is read first: a damaged text changes nothing
    struct FieldDef {
        // One FIELD element's attributes; name may later be replaced by a nested FIELDNAME
        // parameter.
        QString attr, name, type, subType;
        // WIDTH parses as 0 when it is absent or not a number.
        int width = 0;
        bool required = false;
    };
    std::vector<FieldDef> defs;
    std::vector<QXmlStreamAttributes> rows;
    QXmlStreamReader r(xml);
    // Holds the element names from the root down to the current element. Depth and ancestors
    // decide what a start element means; for example, depth 4 under METADATA/FIELDS with an
    // attrname is a field definition.
    QStringList path;
    bool isPacket = false, hasFields = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString tag = r.name().toString();
            path << tag;
            // Only the root element's name sets isPacket.
            if (path.size() == 1)
                isPacket = tag == QLatin1String("DATAPACKET");
            else if (path.size() == 3 && path[1] == QLatin1String("METADATA") && tag == QLatin1String("FIELDS"))
                hasFields = true;
            else if (path.size() == 4 && path[2] == QLatin1String("FIELDS") && path[1] == QLatin1String("METADATA") &&
                     r.attributes().hasAttribute(QStringLiteral("attrname"))) {
                const QXmlStreamAttributes a = r.attributes();
                FieldDef d;
                d.attr = a.value(QStringLiteral("attrname")).toString();
                d.name = a.value(QStringLiteral("fieldname")).toString();
                d.type = a.value(QStringLiteral("fieldtype")).toString();
                d.subType = a.value(QStringLiteral("SUBTYPE")).toString();
                d.width = a.value(QStringLiteral("WIDTH")).toInt();
                // Required is true only for "true" in any letter case.
                d.required = a.value(QStringLiteral("required")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                defs.push_back(d);
                path.last() = QStringLiteral("FIELD*"); // its children may name the field
            } else if (path.size() == 5 && path[3] == QLatin1String("FIELD*") && !defs.empty() &&
                       r.attributes().value(QStringLiteral("Name")) == QLatin1String("FIELDNAME") &&
                       r.attributes().hasAttribute(QStringLiteral("Value"))) {
                // A child whose Name is FIELDNAME overrides the name of the field just read with
                // its Value. The FIELD* marker restricts this to children of elements that
                // produced a definition.
                defs.back().name = r.attributes().value(QStringLiteral("Value")).toString();
            } else if (path.size() == 3 && path[1] == QLatin1String("ROWDATA")) {
                // Every child of ROWDATA at depth 3 is kept as a row, whatever its element name;
                // its attributes stay in document order.
                rows.push_back(r.attributes());
            }
        } else if (r.isEndElement()) {
            path.removeLast();
        }
    }
    if (r.hasError())
        throw EDataPacketError(QStringLiteral("The text is not an XML data packet: %1").arg(r.errorString()));
    // A well-formed text without a DATAPACKET root or without METADATA/FIELDS returns here and
    // leaves the data set untouched.
    if (!isPacket || !hasFields)
        return;

    // Controls stay disabled during the rebuild. Both the normal path and the catch re-enable
    // them.
    cds.DisableControls();
    try {
        cds.Close();
        cds.ClearFields();
        std::map<QString, TField*> byAttr;
        for (const FieldDef& d : defs) {
            // The field name is fieldname, falling back to attrname. A field that FindField
            // already returns is reused instead of added.
            const QString name = d.name.isEmpty() ? d.attr : d.name;
            TField* field = cds.FindField(name);
            if (!field)
                field = cds.AddField(name, FieldTypeOf(d.type, d.subType), d.width, d.required);
            // Rows address fields by attrname. If two definitions share an attrname, the later one
            // wins.
            byAttr[d.attr] = field;
        }
        cds.Open();
        for (const QXmlStreamAttributes& attrs : rows) {
            qsizetype first = 0;
            bool append = true;
            // RowState is honoured only as the first attribute, matched after trimming and in any
            // letter case. Setting first to 1 keeps it out of the value loop. RowState="2" deletes
            // the current record, if there is one, and adds nothing.
            if (!attrs.isEmpty() && attrs[0].name().toString().trimmed().toLower() == QLatin1String("rowstate")) {
                first = 1;
                const int state = attrs[0].value().toInt();
                if (state == 2) {
                    if (!cds.IsEmpty())
                        cds.Delete();
                    continue;
                }
                // State 8 edits the current record in place, or appends when the set is empty.
                // Edit is called only from browse.
                if (state == 8) {
                    append = cds.IsEmpty(); // nothing to change: the row is a new one
                    if (!append && cds.State() == TDataSetState::dsBrowse)
                        cds.Edit();
                }
            }
            // Rows without a RowState, or with any other state, append a new record.
            if (append)
                cds.Append();
            for (qsizetype i = first; i < attrs.size(); ++i) {
                const auto it = byAttr.find(attrs[i].name().toString());
                // Attributes with no field definition, or mapped to a null field, are skipped.
                if (it == byAttr.end() || !it->second)
                    continue;
                TField* field = it->second;
                const QString value = attrs[i].value().toString();
                switch (field->DataType) {
                case ftFloat: case ftCurrency:
                    field->SetAsFloat(value.toDouble());
                    break;
                case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
                    field->SetAsDateTime(DataPacketStrToDateTime(value));
                    break;
                case ftBoolean:
                    field->SetAsBoolean(value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                                        value == QLatin1String("1"));
                    break;
                default:
                    field->SetAsString(value);
                }
            }
            // Each required field that the row left null is set to an empty string before the
            // record is posted.
            for (int i = 0; i < cds.FieldCount(); ++i)
                if (cds.Fields(i)->Required && cds.Fields(i)->IsNull())
                    cds.Fields(i)->SetAsString(QString());
            cds.Post();
        }
        // Leaves the cursor on the first record.
        cds.First();
    } catch (...) {
        // When a row fails mid-record, any pending insert or edit is cancelled before the error is
        // rethrown.
        if (cds.State() == TDataSetState::dsEdit || cds.State() == TDataSetState::dsInsert)
            cds.Cancel();
        cds.EnableControls();
        throw;
    }
    cds.EnableControls();
}
