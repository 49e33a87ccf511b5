/*
 * Keeps a lower-cased set of the connection's table names and builds SQL value lists from a query
 * column. The set is filled by one SHOW TABLES on first use and guarded by a mutex. TableExists
 * and LoadTable both take the lock and load the full list first, so a single-table update is not
 * lost to a later full load.
 */
#include "uStoreModelServices.h"

#include "uDBUtils.h"

void TDatabaseInfo::LoadAll()
{
    // Runs with lock_ held by its callers; the set is rebuilt from scratch and names are
    // lower-cased so the tests ignore case.
    std::unique_ptr<TMyResult> r = connection_->OpenSQL(QStringLiteral("SHOW TABLES"));
    tables_.clear();
    while (r->Next())
        tables_.insert(r->Text(0).toLower());
    loaded_ = true;
}

bool TDatabaseInfo::TableExists(const QString& tableName, bool addPrefix)
{
    // The prefix is applied before the lock is taken, through PrepareSQL on the marker.
    const QString name = addPrefix ? PrepareSQL(QStringLiteral("/*PREFIX*/") + tableName) : tableName;
    QMutexLocker g(&lock_);
    if (!loaded_)
        LoadAll();
    return tables_.contains(name.trimmed().toLower());
}

void TDatabaseInfo::LoadTable(const QString& tableName)
{
    QMutexLocker g(&lock_);
    if (!loaded_)
        LoadAll();
    std::unique_ptr<TMyResult> r =
        connection_->OpenSQL(QStringLiteral("SHOW TABLES LIKE '%1'").arg(MySQLEscapeString(tableName)));
    // A returned row means the table is there: it is added to the set, otherwise removed from it.
    if (r->Next()) {
        tables_.insert(tableName.toLower());
        // the columns are read so that a broken table fails here
        connection_->OpenSQL(QStringLiteral("DESCRIBE `%1`").arg(QString(tableName).replace('`', "``")));
    } else {
        tables_.remove(tableName.toLower());
    }
}

void GetEntityFieldValue(const QString& sql, const QString& fieldName, bool inBrackets, QString& result,
                         TMyConnection* connection)
{
    TMyQuery q;
    q.Connection = connection;
    q.SQL = PrepareSQL(sql);
    q.Open();
    // With an empty fieldName the first field is used; a query with no fields gives an empty list.
    const TField* f = fieldName.isEmpty() ? (q.FieldCount() ? q.Fields(0) : nullptr) : q.FieldByName(fieldName);
    QStringList values;
    if (f) {
        for (int i = 0; i < q.RecordCount(); ++i) {
            const QVariant v = q.RecordValue(i, f);
            // NULL values become the bare word NULL, integer and float types stay unquoted, and
            // all else is escaped and quoted; an integer field holding 3 and 7 gives "(3, 7)" with
            // inBrackets, and no rows give empty text or "()".
            if (v.isNull())
                values << QStringLiteral("NULL");
            else if (f->DataType == ftSmallint || f->DataType == ftInteger || f->DataType == ftLargeint ||
                     f->DataType == ftFloat || f->DataType == ftWord)
                values << v.toString();
            else
                values << QLatin1Char('\'') + MySQLEscapeString(v.toString()) + QLatin1Char('\'');
        }
    }
    result = values.join(QStringLiteral(", "));
    if (inBrackets)
        result = QLatin1Char('(') + result + QLatin1Char(')');
}

void UnlockDataSetFields(TDataSet* dataSet)
{
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        dataSet->Fields(i)->Required = false;
        dataSet->Fields(i)->ReadOnly = false;
    }
}
