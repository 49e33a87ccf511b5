#pragma once
// Database names that belong to the program or to MySQL itself, so that database lists never
// offer them; and the program-wide name lists of the exception handlers.
#include <QString>
#include <QStringList>

// The comma-separated internal names (the program's own local databases and MySQL's).
const QString& InternalDatabaseNames();
// True when the name, trimmed and in any letter case, is one of them or starts with
// "autoimport_db_".
bool IsInternalDatabaseName(const QString& name);

// Exception classes for which no error report is offered (upper case, sorted).
const QStringList& IgnoredExceptionClasses();
// Messages for which no error report is offered (lower case, sorted).
const QStringList& IgnoredExceptionMessages();
// Exception classes that the exception report only logs (upper case, sorted).
const QStringList& SkippedExceptionClasses();
// The clipboard formats of the catalog window.
const QStringList& CatalogClipboardFormats();
// An order or customer another window asks the orders or customers window to show (-1 none).
extern int GoToOrderID;
extern int GoToCustomerID;
