// The program's stored routines in the store database.
#include "uStoredProcedure.h"

#include "uConnectionState.h"
#include "uDBUtils.h"
#include "uExceptionLog.h"
#include "uMyConnection.h"

BL_DECLARE_EXCEPTION(EStoredProcError, Exception)

namespace uStoredProcedure_detail {

// Backticks are doubled, so the name stays one quoted identifier.
QString Quoted(const QString& name)
{
    QString q = name;
    q.replace(u'`', QStringLiteral("``"));
    return u'`' + q + u'`';
}

} // namespace uStoredProcedure_detail

QString StoredFunctionSQL(const QString& name, const QString& value)
{
    const QString q = uStoredProcedure_detail::Quoted(name);
    return QStringLiteral("DROP FUNCTION IF EXISTS ") + q + QStringLiteral("; /*DELIMITER*/\n") +
           QStringLiteral("CREATE FUNCTION ") + q + QStringLiteral("() \n") +
           QStringLiteral("  RETURNS text CHARSET utf8 \n") + QStringLiteral("BEGIN \n") +
           QStringLiteral("  RETURN '") + MySQLEscapeString(value) + QStringLiteral("'; \n") +
           QStringLiteral("END; \n") + QStringLiteral("/*DELIMITER*/");
}

TStoredProcList::TStoredProcList() = default;
TStoredProcList::~TStoredProcList() = default;

void TStoredProcList::Initialize(const QString& version, const QString& tablePrefix)
{
    // The two functions return the version and prefix given here, so CheckProcedures can read them
    // back from the database and compare.
    version_ = version;
    prefix_ = tablePrefix;
    items_.clear();
    const QString p = GetRoutinePrefix();
    AddProcedure(p + QStringLiteral("manager_version"), StoredFunctionSQL(p + QStringLiteral("manager_version"), version));
    AddProcedure(p + QStringLiteral("table_prefix"), StoredFunctionSQL(p + QStringLiteral("table_prefix"), tablePrefix));
}

bool TStoredProcList::Exists(const QString& name) const
{
    // Matching ignores case, so names as the server stores them still match the list.
    for (const auto& i : items_)
        if (i->Name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TStoredProcList::AddProcedure(const QString& name, const QString& sql)
{
    // Names are unique in any case, so each routine is installed only once.
    if (Exists(name))
        throw EStoredProcError(QStringLiteral("Procedure \"%1\" exists").arg(name));
    items_.push_back(std::make_unique<TStoredProcItem>(TStoredProcItem{name, sql}));
}

std::vector<std::pair<QString, QString>> TStoredProcList::listInstalled()
{
    // information_schema, with "_" escaped: "bl_%" unescaped would also match "blog_x"
    std::vector<std::pair<QString, QString>> found;
    QString pattern = GetRoutinePrefix();
    pattern.replace(QStringLiteral("_"), QStringLiteral("\\_"));
    std::unique_ptr<TMyResult> r = connection_->OpenSQL(
        QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES "
                       "WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME LIKE '%1%%'")
            .arg(MySQLEscapeString(pattern)));
    while (r->Next())
        found.emplace_back(r->Text(0), r->Text(1));
    return found;
}

bool TStoredProcList::CheckProcedures(bool dropExisting)
{
    // Without a connection, installation counts as needed.
    if (!connection_)
        return true;
    std::vector<std::pair<QString, QString>> found;
    bool needed = false;
    try {
        if (!connection_->Connected())
            ConnectWithSession(*connection_);
        found = listInstalled();
        int ours = 0;
        // Only routines of this list are counted. With two in the list and only bl_manager_version
        // installed, ours is 1 and installation is needed.
        for (const auto& f : found)
            if (Exists(f.first))
                ++ours;
        if (ours != Count()) {
            needed = true;
        } else {
            // All routines are present, so both functions are called. A version or prefix that
            // differs from this list's means the installed routines are out of date.
            std::unique_ptr<TMyResult> r = connection_->OpenSQL(
                QStringLiteral("SELECT %1manager_version(), %1table_prefix()").arg(GetRoutinePrefix()));
            if (r->RowCount() != 1 || !r->Next())
                needed = true;
            else
                needed = r->Text(0) != version_ || r->Text(1) != prefix_;
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TStoredProcList.CheckProcedures()"));
        // Any failure, such as a missing function or a lost connection, counts as needed. found
        // may then be empty, in which case nothing is dropped.
        needed = true;
    }
    if (needed && dropExisting) {
        // only the routines of this list: others of the store stay
        for (const auto& f : found) {
            if (!Exists(f.first))
                continue;
            try {
                // The type read from information_schema selects DROP FUNCTION or DROP PROCEDURE. A
                // failing drop is logged, and the remaining drops go on.
                connection_->ExecSQL(QStringLiteral("DROP %1 IF EXISTS %2")
                                         .arg(f.second, uStoredProcedure_detail::Quoted(f.first)));
            } catch (const std::exception& e) {
                LogException(e, QStringLiteral("TStoredProcList.CheckProcedures()"));
            }
        }
    }
    return needed;
}

void TStoredProcList::InstallProcedures(TMyConnection* connection)
{
    connection_ = connection;
    // Installed is set first and cleared only when running the SQL fails, so routines that are
    // already up to date leave it true.
    Installed = true;
    if (!CheckProcedures(true))
        return;
    try {
        for (const auto& item : items_) {
            // Statements run in list order, and the first failure stops the rest.
            for (const TDelimitedStatement& statement : SplitDelimitedScript(item->SQL))
                connection_->ExecSQL(statement.Text);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TStoredProcList.InstallProcedures()"));
        Installed = false;
    }
}

TStoredProcList& StoredProcList()
{
    // One list per process, created on the first call.
    static TStoredProcList list;
    return list;
}
