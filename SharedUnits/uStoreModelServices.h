#pragma once
// What the shared routines use of the store data model, in small working versions: the
// table-schema cache's table test and reload, the value list of a query column, and the
// unlocking of a data set's fields. The store data model replaces them behind the same
// names.
#include "uDataSet.h"

#include <QMutex>
#include <QSet>
#include <QString>

class TDatabaseInfo {
public:
    explicit TDatabaseInfo(TMyConnection* connection) : connection_(connection) {}
    // true when the table is in the cache (the name gets the table-prefix marker first when
    // asked); the cache is filled with SHOW TABLES on first use
    bool TableExists(const QString& tableName, bool addPrefix = false);
    // re-reads one table into the cache
    void LoadTable(const QString& tableName);

private:
    void LoadAll();
    TMyConnection* connection_;
    QMutex lock_;
    QSet<QString> tables_;
    bool loaded_ = false;
};

// The values of one field over all rows of the query as SQL literals joined by ", " (inside
// "(" and ")" when inBrackets); the first field when fieldName is empty.
void GetEntityFieldValue(const QString& sql, const QString& fieldName, bool inBrackets, QString& result,
                         TMyConnection* connection);

// Clears Required and ReadOnly on every field of the data set.
void UnlockDataSetFields(TDataSet* dataSet);
