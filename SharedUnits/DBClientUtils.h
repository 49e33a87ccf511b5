#pragma once
// XML data packets of plug-ins: the "DATAPACKET" document of client data sets, read into a
// memory data set with the packet's fields, its attribute-to-field names and row states
// (2 deletes the current record, 8 changes it, anything else appends one).
#include "uDataSet.h"

#include <QDateTime>
#include <QString>

BL_DECLARE_EXCEPTION(EDataPacketError, EDatabaseError)

// A data set filled from a data packet (a memory table without a record counter).
class TClientDataSet : public TDataSet {
public:
    // the packet of the fields and rows (see GetDataSetAsText)
    QString XMLData() const;
};

// Fills the client data set from the packet: fields from METADATA/FIELDS, then the rows.
// A text that is not XML, or not a data packet, raises EDataPacketError; errors of the rows
// (an impossible date, a failing post) reach the caller.
void LoadDataPacketXML(TClientDataSet& clientDataSet, const QString& xml);

// "yyyymmdd", "hh:nn:ss" + three digits of milliseconds, or both joined by "T"; numbers
// that are not numbers count as 0; an impossible date or time raises EConvertError.
QDateTime DataPacketStrToDateTime(const QString& text);
