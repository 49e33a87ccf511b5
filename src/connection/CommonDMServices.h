#pragma once
// The small services of the common data module: the saved product filters of the catalog
// window (table bl_products_filter of the store database), message boxes whose answer the
// user can ask to remember, the tips window, the desktop notification, the usage events of
// connection attempts, the picture resize rules, and the start-up values (default browser,
// temporary folder). Every routine logs its errors and goes on.
#include <QString>

#include <memory>

#include "uImageResizeRules.h"
#include "uMessageUtils.h"

class QComboBox;
class TDatabaseInfo;
class TMyConnection;
class TJvDesktopAlertEx;

class TdmCommonDataServices {
public:
    TdmCommonDataServices();
    ~TdmCommonDataServices();
    TdmCommonDataServices(const TdmCommonDataServices&) = delete;
    TdmCommonDataServices& operator=(const TdmCommonDataServices&) = delete;

    static constexpr const char* FilterTableName = "bl_products_filter";

    // --- saved product filters (on the store connection) ---
    // Removes the combo's items from index fixedItems on and adds one item per saved filter
    // ("Filter #<id> - "<text>""); creates the table when it is missing.
    void InitFilters(QComboBox* combo, int fixedItems);
    // Saves a filter and appends its item; false when it was not saved.
    bool AddFilterProduct(QComboBox* combo, const QString& filterStr, bool searchInDescription,
                          const QString& conditionStr);
    // Deletes the selected item's filter, selects newIndex (when 0 or more) and removes the
    // formerly selected item. Nothing is removed when the row could not be deleted.
    void DeleteFilterProduct(QComboBox* combo, int newIndex);
    // The id of the selected item, -1 when none.
    int GetFilterProductID(QComboBox* combo);
    // The number after the first "#" up to the next blank; -1 when there is none.
    static int FilterIdFromItemText(const QString& text);
    static QString FilterItemText(int id, const QString& filterStr);
    // Creates the table when the store database does not have it.
    void CreateFilterProductTable();

    // --- remembered answers ---
    // The remembered answer of the dialog, -2 when none.
    int GetDialogCheckedState(int dialogId);
    // The remembered answer without a box, else the box with the "Don't ask me again" check
    // box; rememberOnly -1 remembers any answer, else only that one. An empty title means the
    // product title.
    int ShowDontAskAgainDialog(int dialogId, const QString& text, int rememberOnly, TMsgDlgType dialogType,
                               TMsgDlgBtn defaultButton, TMsgDlgButtons buttons, const QString& savedText,
                               const QString& title = QString());

    // --- tips, notification ---
    // The tips window, modal, with its start-up box bound to the setting ShowTrickTips.
    void ShowTipsOfTheDay();
    // The tips file of the language: "tips_<id>.txt" in the program's folder, else "tips.txt"
    // there; "" when neither exists.
    static QString TipsFileName(int languageId);
    // The desktop notification "Brisklane Notification" with the text, shown for 5 seconds.
    TJvDesktopAlertEx* ShowNotification(const QString& text);

    // --- picture resize rules ---
    TImageResizeRules ResizeRules;

private:
    TDatabaseInfo& SchemaCache();
    bool FilterTableExists();
    std::unique_ptr<TDatabaseInfo> schema_;
    TMyConnection* schemaConnection_ = nullptr;
};

// The program's common data services (created on first use, the resize rules loaded).
TdmCommonDataServices& dmCommonDataServices();

// The new key of a table: MAX(field) + 1 ("SELECT MAX(%s) FROM %s"; the table gets the
// table-prefix marker first when addPrefix); 1 for an empty table. Connection null: the
// store connection. Raises when the value cannot be read - a key guessed without the
// database would be wrong.
qint64 GetNextID(const QString& table, const QString& field, TMyConnection* connection = nullptr,
                 bool addPrefix = false);

// The usage event "Connection Types" of a connect of the current configuration (at the start
// and at the end of the full reconnect).
void CountConnectionAttempt();
void CountConnectionSuccess();
// The event's name for a configuration: "SSH", "HTTP Tunel", "Direct", "Bridge" or
// "Embedded" and " Connection Attempts" or " Connection Successful Attempts"; "" for none.
class TConfigItem;
QString ConnectionStatisticsName(const TConfigItem* config, bool success);

// Start-up values: the default browser's program and the temporary folder.
void InitializeCommonDataStartupValues();
QString DefaultBrowserPath();
QString CommonTempPath();
