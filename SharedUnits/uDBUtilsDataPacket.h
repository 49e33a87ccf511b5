#pragma once
// A data set as an XML data packet for plug-ins (the client data set format):
//   <DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname=".." fieldtype=".." .../>
//   </FIELDS><PARAMS/></METADATA><ROWDATA><ROW attr=".." .../></ROWDATA></DATAPACKET>
// Numbers use "."; dates "yyyymmdd", times "hh:nn:ss" + milliseconds, date-times both
// joined by "T"; a NULL value gives no attribute.
#include <QString>

class TDataSet;
class TMyConnection;

// The rows of the data set from its first record (the data set stays open).
// appendBlankToMemos: every memo value gets one trailing blank.
void GetDataSetAsText(TDataSet& dataSet, bool appendBlankToMemos, QString& xml);
// The statement (table prefix marker expanded) run on the connection, by default the store
// connection of the program, as a packet. Errors are logged and passed on.
void GetDataFromDataBase(const QString& sql, bool appendBlankToMemos, QString& xml,
                         TMyConnection* connection = nullptr);
