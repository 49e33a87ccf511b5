#pragma once
// Small routines windows share: selecting and finding rows, columns and tree nodes of the
// grids (Qt item views), keeping grid layouts in the registry store, and a few text, number
// and file routines. Routines that can fail log their errors and give a safe result.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAbstractItemView;
class QAction;
class QKeyEvent;
class QObject;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// ---- grids and trees ---------------------------------------------------------------------------

// Focuses the first row when asked (and there are rows), clears the selection and selects
// the current row when there is one.
void SelectFocusedRow(QAbstractItemView* view, bool focusFirst);
// Selects the current row when there are rows and a current one (the selection is kept).
void SelectFocusedRecord(QAbstractItemView* view);
// Clears the selection when asked, then selects the current row when there is one.
void SelectFocusedGridRow(QAbstractItemView* view, bool clear);
// Walks from the current node to the first node of the tree and focuses and selects it.
void SelectFirstTreeNode(QAbstractItemView* tree);
// Enables the action when the view has rows and a current row (a selected row).
void GridHasFocusedRow(QAction* action, QAbstractItemView* view);
void GridHasSelectedRow(QAction* action, QAbstractItemView* view);
// Fits the column widths to their contents.
void ApplyBestFit(QAbstractItemView* view);
// Every editable grid below the component starts its editor at once (on) or on a double
// click or key (off); read-only grids are left alone.
void ApplyQuickGridEditor(QObject* component, bool on);
// The column of the field (header GridFieldNameRole, letter case ignored); -1 when none.
int FindViewColumnByFieldName(const QString& fieldName, const QAbstractItemView* view);
// True when some row holds the value in the field's column; false without such a column.
bool LocateInGrid(QAbstractItemView* view, const QString& fieldName, const QVariant& value);
// Every node of the tree, parents before their children.
QList<QTreeWidgetItem*> GetAllTreeNodes(QTreeWidget* tree);
// The first node (in the order above) whose data (column 0, Qt::UserRole) is the number.
QTreeWidgetItem* FindTreeNodeByData(QTreeWidget* tree, qint64 number);
// A new page "cxTabSheet_<n>" with the caption and the tag n (property "tag").
QWidget* AddTabSheet(const QString& caption, int n, QTabWidget* pages);

// Grid layouts (column order, widths, sort) of every named item view below the component,
// kept under the registry key, one binary value per view; the views of a frame go under the
// key followed by "\" and the frame's name. Storing swallows the errors of each view.
void RestoreGridLayouts(QWidget* component, const QString& storageKey);
void StoreGridLayouts(QWidget* component, const QString& storageKey);

// ---- texts, numbers, files -------------------------------------------------------------------

// Attribute codes and gift registry type codes: a lower-case letter a-z first, then
// lower-case letters, digits or "_".
bool IsValidCodeName(const QString& text);
// The list trimmed, every "*" removed and a final "," dropped, filled into the format and
// shown as a warning.
void ShowListMessage(const QString& listText, const QString& format);
QString FormatListMessage(const QString& listText, const QString& format);
// The HTML message dialog, modal (an empty page when the HTML is blank).
void ShowHTMLMessageDialog(const QString& html, const QString& caption, const QString& labelText, QWidget* owner);
// An Enter key becomes a Tab to the control; true when the key was taken.
bool EnterAsTab(QKeyEvent* key, QWidget* control);
bool IsCtrlDown();
bool IsShiftDown();
// MD5 (32 lower-case hex digits) of the local time "dd.MM.yyyy HH:mm:ss.zzz".
QString GetRandomToken();
// "\" -> "/", then "//" -> "/" until none is left
QString NormalizePathSlashes(const QString& text);
void TrimStringList(QStringList& list);
bool TextInArray(const QString& text, const QStringList& array);
// The text in Latin letters when its trimmed form is not empty, else the default.
QString NormalizeURLkey(const QString& text, const QString& defaultText);
// The text before its last "*", trimmed (the whole text trimmed without "*").
QString StripAfterLastSeparator(const QString& text);
// "simple" unless the text is exactly one of the other product types.
QString NormalizeProductType(const QString& productType);
// "<label> <text>", or "<label> 0" for an empty text.
void LabelWithValue(QString& text, const QString& label);
// Accelerator marks removed, "&&" becomes "&".
QString DeleteAmpersand(const QString& text);
// Halves round away from zero; digits below 0 count as 0.
double RoundToDecimals(int digits, double value);
bool ContainsHTTPScheme(const QString& text);
// A name made of a web address: scheme, "www." and path removed, the last dot part dropped,
// unsafe characters as "_", a "_" before a leading digit.
QString GetDomainName(const QString& address);
// The trimmed texts of the values, empty ones left out, joined.
QString JoinVariants(const QVariantList& values, const QString& separator);
QString ReplaceLineEnds(const QString& text, const QString& replacement);
void AppendIfNotEmpty(QString& text, const QString& suffix);
// "name_12" -> "name"; "name12" stays; "name_" -> "name".
QString StripTrailingNumber(const QString& text);
// "name_12" -> 12; anything else 0.
qint64 GetTrailingNumber(const QString& text);
// Deletes a file, or a folder with everything in it; true on success.
bool DeleteFileTree(const QString& path);
// The program data folder plus "LocalDBFData/", created when missing.
QString GetLocalDBFDataDir();
// The "please wait" splash shows the text.
void SplashSendProgress(const QString& text, int percent);
