// Internal database names and the shared name lists.
#include "uInternalDatabaseNamesList.h"

// Both stay -1 until another window sets them.
int GoToOrderID = -1;
int GoToCustomerID = -1;

namespace uInternalDatabaseNamesList_detail {

// Takes the list by value, so callers' initializer lists are trimmed, upper-cased and sorted in
// place on the copy.
QStringList SortedUpper(QStringList l)
{
    for (QString& s : l)
        s = s.trimmed().toUpper();
    l.sort();
    return l;
}

} // namespace uInternalDatabaseNamesList_detail

const QString& InternalDatabaseNames()
{
    // The single comma-separated string is the source for IsInternalDatabaseName, which splits it
    // once.
    static const QString names = QStringLiteral(
        "autoimportplugin_db,batchupdatedb,mysql,mysqlhelp,localimportdbcopy,multistoresearchdb,information_schema"
        ",mag_service,errorlogdb,engine_storage_db");
    return names;
}

bool IsInternalDatabaseName(const QString& name)
{
    // Built on the first call only, lowered and sorted so std::binary_search below can look names
    // up; the sort and the search both compare QString code units, so their orders agree.
    static const QStringList sorted = [] {
        QStringList l = InternalDatabaseNames().split(u',');
        for (QString& s : l)
            s = s.trimmed().toLower();
        l.sort();
        return l;
    }();
    const QString n = name.trimmed().toLower();
    // For example " MySQL " becomes "mysql" and is found by the search, while "AutoImport_DB_7"
    // matches through the prefix test alone.
    return n.startsWith(QLatin1String("autoimport_db_")) || std::binary_search(sorted.cbegin(), sorted.cend(), n);
}

const QStringList& IgnoredExceptionClasses()
{
    // the access-denied exception under its class name, TUserAccessDeniedException
    static const QStringList l = uInternalDatabaseNamesList_detail::SortedUpper(
        {"EIdReplyRFCError", "EIdConnClosedGracefully", "TUserAccessDeniedException", "ERegExpr",
         "EAssertionFailed", "EcxGridExport", "EcxEditValidationError", "EFCreateError", "EFOpenError"});
    return l;
}

const QStringList& IgnoredExceptionMessages()
{
    static const QStringList l = {
        QStringLiteral("unable to establish connection to remote database. check database settings.")};
    return l;
}

const QStringList& SkippedExceptionClasses()
{
    static const QStringList l = uInternalDatabaseNamesList_detail::SortedUpper(
        {"EOleException", "EAbstractError", "EcxInvalidDataControllerOperation", "EDatabaseError", "EListError"});
    return l;
}

// Fixed format names, kept in this order.
const QStringList& CatalogClipboardFormats()
{
    static const QStringList l = {QStringLiteral("BRISKLANE_PRODUCTS"), QStringLiteral("BRISKLANE_CATEGORIES"),
                                  QStringLiteral("BRISKLANE_OPTIONS")};
    return l;
}
