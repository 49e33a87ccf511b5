#pragma once
// The stored routines the program installs in the store database, all named "bl_...": the
// list, the check whether they are installed for this program version and table prefix, and
// their installation. Only the program's own routines are ever dropped: a store's routine
// that merely starts with "bl" (such as "blog_x") is never touched.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TMyConnection;

struct TStoredProcItem {
    QString Name;
    QString SQL;   // statements separated by "/*DELIMITER*/"
};

class TStoredProcList {
public:
    TStoredProcList();
    ~TStoredProcList();

    // Empties the list and adds bl_manager_version and bl_table_prefix.
    void Initialize(const QString& version, const QString& tablePrefix);
    // Raises "Procedure "name" exists" for a name already present.
    void AddProcedure(const QString& name, const QString& sql);
    static QString GetRoutinePrefix() { return QStringLiteral("bl_"); }
    int Count() const { return int(items_.size()); }
    const TStoredProcItem* GetByIndex(int index) const { return items_.at(size_t(index)).get(); }
    bool Exists(const QString& name) const;

    // Installs the routines on the connection when they are missing or out of date.
    void InstallProcedures(TMyConnection* connection);
    // True when an installation is needed; with dropExisting the program's routines found
    // are dropped first.
    bool CheckProcedures(bool dropExisting);

    bool Installed = false;
    QString Version() const { return version_; }
    QString TablePrefix() const { return prefix_; }

private:
    // the program's routines in the database: (name, type), names as stored
    std::vector<std::pair<QString, QString>> listInstalled();
    QString version_;
    QString prefix_;
    std::vector<std::unique_ptr<TStoredProcItem>> items_;
    TMyConnection* connection_ = nullptr;
};

// The SQL text of a function without parameters returning a constant text.
QString StoredFunctionSQL(const QString& name, const QString& value);

// The one routine list of the program.
TStoredProcList& StoredProcList();
