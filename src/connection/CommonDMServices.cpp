/*
 * Carries out the small services of the common data module: product filters saved in a table of
 * the store database and shown as combo box items, message boxes with a remembered answer, the
 * tips window, desktop notifications, usage events of connection attempts, and start-up values
 * read once. The filter routines check the table through a schema cache tied to the current store
 * connection and run their SQL through dmCommonData(), so they follow its reconnect rules. Each
 * combo item carries its filter id in its text, and that id is parsed back when an item is
 * selected or deleted. Most public routines catch and log their exceptions; GetNextID raises
 * instead. The start-up values are written by InitializeCommonDataStartupValues and read later,
 * both under one mutex.
 */
#include "CommonDMServices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <mutex>

#include "CommonDM.h"
#include "TolvoLang.h"
#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDataSet.h"
#include "uExceptionLog.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"
#include "uStatisticsTrackerUtils.h"
#include "uStoreModelServices.h"
#include "uTips.h"
#include "uUtils.h"

namespace CommonDMServices_detail {

QString FilterTable()
{
    return QString::fromLatin1(TdmCommonDataServices::FilterTableName);
}

// Both strings are written together by InitializeCommonDataStartupValues and read by the getters,
// so every access holds lock.
struct TStartupValues {
    std::mutex lock;
    QString browser;
    QString temp;
};

// A function-local static, built on first use, so the values exist before anything has written
// them (both empty).
TStartupValues& Startup()
{
    static TStartupValues v;
    return v;
}

// The program of the desktop's default web browser, from its desktop entry ("" when unknown).
QString FindDefaultBrowser()
{
    // Asks xdg-settings for the default browser's desktop file; a run longer than 3000 ms, a crash
    // or a nonzero exit code gives "".
    QProcess p;
    p.start(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")});
    if (!p.waitForFinished(3000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    const QString desktopFile = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    if (desktopFile.isEmpty())
        return QString();
    // The desktop file is looked up in the applications folders, and only its first line starting
    // with Exec= is used.
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFile);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.startsWith(QLatin1String("Exec=")))
            continue;
        // The program is the first blank-separated word after "Exec=", e.g. "Exec=browser %u"
        // gives "browser"; findExecutable turns it into a full path when it is on the PATH,
        // otherwise the bare word is returned.
        const QString program = line.mid(5).section(QLatin1Char(' '), 0, 0);
        const QString full = QStandardPaths::findExecutable(program);
        return full.isEmpty() ? program : full;
    }
    return QString();
}

} // namespace CommonDMServices_detail

// Sets NewOrderNotification to true only when the setting does not exist yet, so a stored false is
// kept; a settings error is logged and construction goes on.
TdmCommonDataServices::TdmCommonDataServices()
{
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        if (!settings->ValueExists(QStringLiteral("NewOrderNotification")))
            settings->SetBool(QStringLiteral("NewOrderNotification"), true);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.DataModuleCreate()"));
    }
    // The resize rules are loaded outside the try, so an error here leaves the constructor, and
    // with it the first dmCommonDataServices() call.
    ResizeRules.LoadTable();
    ResizeRules.LoadRulesListFromCurrentStoreConfiguration();
}

// Saves the resize rules; an error is logged and not thrown out of the destructor.
TdmCommonDataServices::~TdmCommonDataServices()
{
    try {
        ResizeRules.SaveTable();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.DataModuleDestroy()"));
    }
}

// Built on the first call and destroyed at program exit, which is when the resize rules are saved.
TdmCommonDataServices& dmCommonDataServices()
{
    static TdmCommonDataServices services;
    return services;
}

// ---- saved product filters ---------------------------------------------------------------------

TDatabaseInfo& TdmCommonDataServices::SchemaCache()
{
    // The cache is rebuilt whenever the store connection differs from the one it was made for, so
    // a table check never uses the schema of an earlier connection.
    TMyConnection* connection = TdmCommonData::DefaultConnection();
    if (!schema_ || schemaConnection_ != connection) {
        schema_ = std::make_unique<TDatabaseInfo>(connection);
        schemaConnection_ = connection;
    }
    return *schema_;
}

bool TdmCommonDataServices::FilterTableExists()
{
    // With no store connection this raises instead of answering false; AddFilterProduct and
    // InitFilters catch and log it.
    if (!TdmCommonData::DefaultConnection())
        throw Exception(QStringLiteral("There is no store connection"));
    return SchemaCache().TableExists(CommonDMServices_detail::FilterTable());
}

QString TdmCommonDataServices::FilterItemText(int id, const QString& filterStr)
{
    // For id 7 and the text abc it gives Filter #7 - "abc", which FilterIdFromItemText reads back
    // as 7.
    return QStringLiteral("Filter #%1 - \"%2\"").arg(id).arg(filterStr);
}

int TdmCommonDataServices::FilterIdFromItemText(const QString& text)
{
    // Example: in Filter #7 - "abc" the text after the first '#' is 7 - "abc", which is cut at its
    // first blank to 7. Text with no '#', or with no number there, gives -1.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return -1;
    QString rest = text.mid(hash + 1);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        rest = rest.left(blank);
    bool ok = false;
    const int id = rest.trimmed().toInt(&ok);
    return ok ? id : -1;
}

void TdmCommonDataServices::CreateFilterProductTable()
{
    try {
        const QString table = CommonDMServices_detail::FilterTable();
        TDatabaseInfo& cache = SchemaCache();
        // the cache may lag behind the database (another program made the table meanwhile):
        // the saved filters are never dropped, the table is only made when it is missing
        cache.LoadTable(table);
        if (cache.TableExists(table))
            return;
        dmCommonData().ExecCustomSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        dmCommonData().ExecCustomSQL(
            QStringLiteral("CREATE TABLE %1 (id int(11) NOT NULL AUTO_INCREMENT, filter_str varchar(255) default NULL, "
                           "condition_str text NOT NULL, search_in_description tinyint(1) unsigned NOT NULL, "
                           "PRIMARY KEY (id))")
                .arg(table));
        // Reloads the new table into the cache, so later FilterTableExists calls see it.
        cache.LoadTable(table);
    } catch (const std::exception& e) {
        // The error is only logged; AddFilterProduct then goes on, and its insert fails and
        // returns false.
        LogException(e, QStringLiteral("TdmCommonData.CreateFilterProductTable()"));
    }
}

bool TdmCommonDataServices::AddFilterProduct(QComboBox* combo, const QString& filterStr, bool searchInDescription,
                                             const QString& conditionStr)
{
    try {
        const QString table = CommonDMServices_detail::FilterTable();
        if (!FilterTableExists())
            CreateFilterProductTable();
        // The id is MAX(id) + 1, read just before the insert and written explicitly. If GetNextID
        // raises, the save ends with false.
        const qint64 id = GetNextID(table, QStringLiteral("id"));
        const qint64 rows = dmCommonData().ExecCustomSQL(
            QStringLiteral("INSERT INTO %1 (id, filter_str, condition_str, search_in_description) VALUES ('%2', '%3', "
                           "'%4', '%5')")
                .arg(table)
                .arg(id)
                .arg(MySQLEscapeString(filterStr), MySQLEscapeString(conditionStr))
                .arg(searchInDescription ? 1 : 0));
        // Any row count other than 1 counts as not saved, so no combo item is added.
        if (rows != 1)
            throw Exception(QStringLiteral("The filter was not saved"));
        // The combo is optional; the row is saved either way.
        if (combo)
            combo->addItem(FilterItemText(int(id), filterStr));
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.AddFilterProduct()"));
        return false;
    }
}

// Keeps the first fixedItems items (none for a negative count) and removes the others from the
// end, so the indices of the remaining items never shift.
void TdmCommonDataServices::InitFilters(QComboBox* combo, int fixedItems)
{
    try {
        if (combo)
            while (combo->count() > std::max(fixedItems, 0))
                combo->removeItem(combo->count() - 1);
        // A table that was only now created holds no filters, so the combo is left with its fixed
        // items.
        if (!FilterTableExists()) {
            CreateFilterProductTable();
            return;
        }
        TMyQuery q;
        q.Connection = TdmCommonData::DefaultConnection();
        q.SQL = QStringLiteral("SELECT f.id, f.filter_str FROM %1 f ORDER BY id").arg(CommonDMServices_detail::FilterTable());
        dmCommonData().OpenDataSet(&q);
        // OpenDataSet opens nothing before the first connect, so an inactive query is turned into
        // an error that is then logged.
        if (!q.Active())
            throw Exception(QStringLiteral("The saved filters could not be read"));
        for (q.First(); !q.Eof(); q.Next())
            if (combo)
                combo->addItem(FilterItemText(q.Fields(0)->Value().toInt(), q.Fields(1)->Value().toString()));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.InitFilters()"));
    }
}

void TdmCommonDataServices::DeleteFilterProduct(QComboBox* combo, int newIndex)
{
    try {
        if (!combo)
            return;
        const int selected = combo->currentIndex();
        // An unselected combo, or an item whose text holds no id, deletes nothing.
        const int id = GetFilterProductID(combo);
        if (selected < 0 || id < 0)
            return;
        // If the delete raises, the combo changes below are skipped, so the item stays when its
        // row was not deleted.
        dmCommonData().ExecCustomSQL(
            QStringLiteral("DELETE FROM %1 WHERE (id = '%2')").arg(CommonDMServices_detail::FilterTable()).arg(id));
        // newIndex is applied before the removal, so it counts in the list as it was with the old
        // item still in it.
        if (newIndex >= 0)
            combo->setCurrentIndex(newIndex);
        combo->removeItem(selected);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.DeleteFilterProduct()"));
    }
}

int TdmCommonDataServices::GetFilterProductID(QComboBox* combo)
{
    try {
        if (!combo || combo->currentIndex() < 0)
            return -1;
        return FilterIdFromItemText(combo->currentText());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.GetFilterProductID()"));
        return -1;
    }
}

// Example: keys 3 and 9 give MAX 9 and return 10; an empty table gives a null MAX and returns 1.
qint64 GetNextID(const QString& table, const QString& field, TMyConnection* connection, bool addPrefix)
{
    // With addPrefix the marker is put in front of the table name and expanded by PrepareSQL, so
    // the query and the error message use the expanded name.
    const QString name = addPrefix ? PrepareSQL(QStringLiteral("/*PREFIX*/") + table) : table;
    TMyQuery q;
    q.Connection = connection ? connection : TdmCommonData::DefaultConnection();
    q.SQL = QStringLiteral("SELECT MAX(%1) FROM %2").arg(field, name);
    dmCommonData().OpenDataSet(&q);
    if (!q.Active() || q.FieldCount() == 0)
        throw Exception(QStringLiteral("The next key of %1 could not be read").arg(name));
    const QVariant v = q.IsEmpty() ? QVariant() : q.Fields(0)->Value();
    return (v.isNull() ? 0 : v.toLongLong()) + 1;
}

// ---- remembered answers ------------------------------------------------------------------------

int TdmCommonDataServices::GetDialogCheckedState(int dialogId)
{
    // The states are read again on every call; -2 means no answer is remembered for this dialog.
    return DialogStateLookup(ReadDialogCheckedState(), dialogId);
}

int TdmCommonDataServices::ShowDontAskAgainDialog(int dialogId, const QString& text, int rememberOnly,
                                                  TMsgDlgType dialogType, TMsgDlgBtn defaultButton,
                                                  TMsgDlgButtons buttons, const QString& savedText,
                                                  const QString& title)
{
    // A remembered answer is returned without showing any box.
    const int remembered = GetDialogCheckedState(dialogId);
    if (remembered != -2)
        return remembered;
    if (title.isEmpty()) // the boxes carry the product title already
        return MessageDlgDontAskAgainEx(dialogId, text, savedText, nullptr, rememberOnly, dialogType, defaultButton,
                                        buttons, {}, 0);
    // a title of the caller's own reaches the box through the show hook for this one box; a
    // hook already in place still sees the box and is put back afterwards
    std::function<void(TMessageDlg*)> previous = MessageBoxShowHook();
    // The new hook sets the caller's title and then calls the earlier hook, so both take effect on
    // this box.
    SetMessageBoxShowHook([title, previous](TMessageDlg* box) {
        box->setWindowTitle(title);
        if (previous)
            previous(box);
    });
    // The destructor of TRestore puts the earlier hook back when the function returns or the box
    // raises, so the title never reaches later boxes.
    struct TRestore {
        std::function<void(TMessageDlg*)> hook;
        ~TRestore() { SetMessageBoxShowHook(std::move(hook)); }
    } restore{std::move(previous)};
    return MessageDlgDontAskAgainEx(dialogId, text, savedText, nullptr, rememberOnly, dialogType, defaultButton,
                                    buttons, {}, 0);
}

// ---- tips, notification ------------------------------------------------------------------------

QString TdmCommonDataServices::TipsFileName(int languageId)
{
    // Both names are looked up beside the executable, e.g. language 3 tries tips_3.txt and then
    // tips.txt.
    const QString dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString own = dir + QStringLiteral("tips_%1.txt").arg(languageId);
    if (QFile::exists(own))
        return own;
    const QString common = dir + QStringLiteral("tips.txt");
    return QFile::exists(common) ? common : QString();
}

void TdmCommonDataServices::ShowTipsOfTheDay()
{
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        TfmTips tips;
        // The start-up check box starts from ShowTrickTips; its state is written back and saved
        // only after the modal window returns normally.
        tips.SetShowAtStartup(settings->GetBool(QStringLiteral("ShowTrickTips")));
        // The handler loads the tips of the current language (language 0 when there is no language
        // manager) and moves to the next tip; a missing file or a failed load leaves the window as
        // it is.
        tips.SetOnClose(
            [](TfmTips* window, void*) {
                int language = 0;
                if (TTolvoLanguageManager* lang = LangManager())
                    language = int(lang->GetLanguageID());
                const QString file = TipsFileName(language);
                if (!file.isEmpty() && window->LoadTips(file))
                    window->bNextTipClick();
            },
            nullptr);
        tips.exec();
        settings->SetBool(QStringLiteral("ShowTrickTips"), tips.GetShowAtStartup());
        settings->SaveGlobalValues();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.ShowTipsOfTheDay()"));
    }
}

TJvDesktopAlertEx* TdmCommonDataServices::ShowNotification(const QString& text)
{
    try {
        // If showing the alert fails, the error is logged and null is returned instead of the
        // alert.
        return ShowDesktopAlertText(
            text, GetSharedStringConstant(QStringLiteral("cvBrisklaneNotification"), QStringLiteral("Brisklane Notification")), 5);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.daNotificationShow()"));
        return nullptr;
    }
}

// ---- connection statistics ---------------------------------------------------------------------

QString ConnectionStatisticsName(const TConfigItem* config, bool success)
{
    // The checks run in this order: SSH comes before the other direct kinds, and a direct
    // connection counts as Direct only without the embedded server. E.g. a direct SSH
    // configuration with success gives "SSH Connection Successful Attempts", and a configuration
    // that matches no check gives "" and sends no event.
    if (!config)
        return QString();
    QString kind;
    if (config->IsDirect() && config->UsesSSH())
        kind = QStringLiteral("SSH");
    else if (config->IsHTTPTunnel())
        kind = QStringLiteral("HTTP Tunel");
    else if (config->IsDirect() && !config->UsesEmbeddedServer())
        kind = QStringLiteral("Direct");
    else if (config->IsBridge())
        kind = QStringLiteral("Bridge");
    else if (config->UsesEmbeddedServer())
        kind = QStringLiteral("Embedded");
    else
        return QString();
    return kind + (success ? QStringLiteral(" Connection Successful Attempts") : QStringLiteral(" Connection Attempts"));
}

namespace CommonDMServices_detail {

void CountConnection(bool success)
{
    try {
        const QString name = ConnectionStatisticsName(ManagerSettings()->CurrentConfig, success);
        // An empty name sends no event.
        if (!name.isEmpty())
            SendStatisticsEvent(QStringLiteral("Connection Types"), name, 1);
    } catch (...) {
        // the statistics never disturb a connect
    }
}

} // namespace CommonDMServices_detail

void CountConnectionAttempt()
{
    CommonDMServices_detail::CountConnection(false);
}

void CountConnectionSuccess()
{
    CommonDMServices_detail::CountConnection(true);
}

// ---- start-up values ---------------------------------------------------------------------------

void InitializeCommonDataStartupValues()
{
    // The browser lookup runs before the lock is taken, since it may wait up to 3 s for
    // xdg-settings; only the assignments hold the mutex.
    QString browser;
    try {
        browser = CommonDMServices_detail::FindDefaultBrowser();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.GetDefaultBrowserInfo()"));
    }
    auto& v = CommonDMServices_detail::Startup();
    std::lock_guard<std::mutex> g(v.lock);
    v.browser = browser;
    v.temp = GetTempDir();
}

QString DefaultBrowserPath()
{
    auto& v = CommonDMServices_detail::Startup();
    std::lock_guard<std::mutex> g(v.lock);
    return v.browser;
}

QString CommonTempPath()
{
    auto& v = CommonDMServices_detail::Startup();
    std::lock_guard<std::mutex> g(v.lock);
    // Before the start-up values are set, or when no folder was found, the temporary folder is
    // asked for again on each call.
    return v.temp.isEmpty() ? GetTempDir() : v.temp;
}
