/*
 * Helpers shared by the program's windows. Grid and tree helpers move and test the current row and
 * selection, fit column widths, switch edit triggers and save header layouts. Text helpers do
 * small string normalisations and number rounding, and a few cover files, key state and the splash
 * screen. The layout helpers use ForEachLayoutView to find every named table or tree inside a
 * component and build its storage key. RestoreGridLayouts and StoreGridLayouts then read or write
 * each header's state under that key.
 */
#include "uCommonUtils.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>

#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uHTMLMessageDialog.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uTransliterate.h"
#include "uUtils.h"
#include "uUtilsForms.h"

namespace uCommonUtils_detail {

// Only tables and trees have a header whose state is kept. Any other view gets null and is skipped
// by the layout helpers.
QHeaderView* HeaderOf(QAbstractItemView* view)
{
    if (auto* t = qobject_cast<QTableView*>(view))
        return t->horizontalHeader();
    if (auto* t = qobject_cast<QTreeView*>(view))
        return t->header();
    return nullptr;
}

// the frames between the view and the component, outermost first
QStringList FramePath(QWidget* view, QWidget* component)
{
    // Walks up from the view to the component, excluding the component. Only named parents flagged
    // with the blBaseFrame property count, and prepend puts the outermost one first.
    QStringList path;
    for (QWidget* p = view->parentWidget(); p && p != component; p = p->parentWidget())
        if (p->property("blBaseFrame").toBool() && !p->objectName().isEmpty())
            path.prepend(p->objectName());
    return path;
}

template <class F>
void ForEachLayoutView(QWidget* component, const QString& key, F f)
{
    // Views are visited last found first. Each key is the storage key followed by "\" and each
    // frame name, so a grid inside frame "frList" under key K is stored in K\frList under the
    // grid's own name.
    const QList<QAbstractItemView*> views = component->findChildren<QAbstractItemView*>();
    for (qsizetype i = views.size() - 1; i >= 0; --i) {
        QAbstractItemView* v = views[i];
        QHeaderView* h = HeaderOf(v);
        if (!h || v->objectName().isEmpty())
            continue;
        QString k = key;
        for (const QString& frame : FramePath(v, component))
            k += QLatin1Char('\\') + frame;
        f(v, h, k);
    }
}

} // namespace uCommonUtils_detail

// ---- grids and trees ---------------------------------------------------------------------------

void SelectFocusedRow(QAbstractItemView* view, bool focusFirst)
{
    if (!view || !view->model())
        return;
    // With focusFirst, the current cell first moves to row 0, column 0. The selection is then
    // cleared and the whole current row selected.
    if (focusFirst && view->model()->rowCount() > 0)
        view->setCurrentIndex(view->model()->index(0, 0));
    SelectFocusedGridRow(view, true);
}

void SelectFocusedRecord(QAbstractItemView* view)
{
    if (!view || !view->model() || view->model()->rowCount() == 0)
        return;
    // Adds the current row without clearing, so earlier selected rows stay selected.
    SelectFocusedGridRow(view, false);
}

void SelectFocusedGridRow(QAbstractItemView* view, bool clear)
{
    if (!view || !view->selectionModel())
        return;
    QItemSelectionModel* s = view->selectionModel();
    if (clear)
        s->clearSelection();
    const QModelIndex cur = view->currentIndex();
    if (cur.isValid())
        s->select(cur, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SelectFirstTreeNode(QAbstractItemView* tree)
{
    // Acts only when the tree already has a current item. It then makes the first top-level row
    // current and the only selection.
    if (!tree || !tree->model() || !tree->currentIndex().isValid())
        return;
    const QModelIndex first = tree->model()->index(0, 0);
    tree->setCurrentIndex(first);
    tree->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void GridHasFocusedRow(QAction* action, QAbstractItemView* view)
{
    if (!action)
        return;
    try {
        // Enabled only with a model, at least one row and a valid current index. On a throw, the
        // action is disabled.
        action->setEnabled(view && view->model() && view->model()->rowCount() > 0 && view->currentIndex().isValid());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.GridHasFocusedRow()"));
        action->setEnabled(false);
    }
}

void GridHasSelectedRow(QAction* action, QAbstractItemView* view)
{
    if (!action)
        return;
    try {
        action->setEnabled(view && view->model() && view->model()->rowCount() > 0 && view->selectionModel() &&
                           view->selectionModel()->hasSelection());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.GridHasSelectedRow()"));
        action->setEnabled(false);
    }
}

void ApplyBestFit(QAbstractItemView* view)
{
    if (!view) {
        LogException(std::runtime_error("CurrView is NIL"), QStringLiteral("uCommonUtils.ApplyBestFit() : CurrView is NIL"));
        return;
    }
    // Repainting is switched off while each column is resized, and switched on again afterwards.
    view->setUpdatesEnabled(false);
    if (auto* t = qobject_cast<QTableView*>(view))
        t->resizeColumnsToContents();
    else if (auto* t = qobject_cast<QTreeView*>(view))
        for (int c = 0; c < (t->model() ? t->model()->columnCount() : 0); ++c)
            t->resizeColumnToContents(c);
    view->setUpdatesEnabled(true);
}

void ApplyQuickGridEditor(QObject* component, bool on)
{
    if (!component)
        return;
    try {
        const QList<QAbstractItemView*> views = component->findChildren<QAbstractItemView*>();
        for (qsizetype i = views.size() - 1; i >= 0; --i) {
            QAbstractItemView* v = views[i];
            // Only views that allow editing are switched. "On" allows every trigger, so a single
            // click or a change of current cell starts editing. "Off" leaves double click, the
            // edit key and any typed key.
            if (v->editTriggers() == QAbstractItemView::NoEditTriggers)
                continue; // a grid without editing is left alone
            v->setEditTriggers(on ? QAbstractItemView::AllEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmProducts.SetQuickGridEditor()"));
    }
}

int FindViewColumnByFieldName(const QString& fieldName, const QAbstractItemView* view)
{
    return FindGridColumnByFieldName(fieldName, view);
}

bool LocateInGrid(QAbstractItemView* view, const QString& fieldName, const QVariant& value)
{
    if (!view || !view->model())
        return false;
    const int col = FindViewColumnByFieldName(fieldName, view);
    if (col < 0)
        return false;
    const QAbstractItemModel* m = view->model();
    // Compares each row's display data in that column with value using QVariant equality. It
    // reports only whether a match exists and does not move the current row. An unknown field name
    // gives false.
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, col).data() == value)
            return true;
    return false;
}

QList<QTreeWidgetItem*> GetAllTreeNodes(QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> out;
    if (!tree)
        return out;
    // The iterator visits every item depth-first, children after their parent, including those
    // under collapsed nodes.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << *it;
    return out;
}

QTreeWidgetItem* FindTreeNodeByData(QTreeWidget* tree, qint64 number)
{
    for (QTreeWidgetItem* i : GetAllTreeNodes(tree)) {
        const QVariant d = i->data(0, Qt::UserRole);
        // Items with no data in column 0 are skipped, so number 0 does not match an item without
        // data. The first match in depth-first order wins.
        if (d.isValid() && d.toLongLong() == number)
            return i;
    }
    return nullptr;
}

QWidget* AddTabSheet(const QString& caption, int n, QTabWidget* pages)
{
    auto* page = new QWidget(pages);
    // The page belongs to the tab widget. Its name and "tag" property both carry n, so code can
    // find the page again by either.
    page->setObjectName(QStringLiteral("cxTabSheet_%1").arg(n));
    page->setProperty("tag", n);
    pages->addTab(page, caption);
    return page;
}

void RestoreGridLayouts(QWidget* component, const QString& storageKey)
{
    if (!component)
        return;
    try {
        TRegistryStore reg;
        uCommonUtils_detail::ForEachLayoutView(component, storageKey, [&](QAbstractItemView* v, QHeaderView* h,
                                                                          const QString& key) {
            // A missing key or an empty saved state leaves the header as it was.
            if (!reg.OpenKeyReadOnly(key))
                return;
            const QByteArray state = reg.ReadBinaryData(v->objectName());
            if (!state.isEmpty())
                h->restoreState(state);
        });
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("RestoreGridLayouts()"));
    }
}

void StoreGridLayouts(QWidget* component, const QString& storageKey)
{
    if (!component)
        return;
    try {
        TRegistryStore reg;
        uCommonUtils_detail::ForEachLayoutView(component, storageKey, [&](QAbstractItemView* v, QHeaderView* h,
                                                                          const QString& key) {
            // Each view has its own try, so one failed write does not stop the rest. Flush runs
            // once after all of them.
            try {
                if (reg.OpenKey(key, true))
                    reg.WriteBinaryData(v->objectName(), h->saveState());
            } catch (const std::exception& e) {
                LogException(e, QStringLiteral("StoreGridLayouts()"));
            }
        });
        reg.Flush();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("StoreGridLayouts()"));
    }
}

// ---- texts, numbers, files -------------------------------------------------------------------

bool IsValidCodeName(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool lower = c >= QLatin1Char('a') && c <= QLatin1Char('z');
        // The first character must be a lowercase ASCII letter, and the others may be lowercase
        // letters, digits or underscores. "price_2" passes, while "2price" and "Price" fail.
        if (i == 0 ? !lower : !(lower || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')))
            return false;
    }
    return true;
}

QString FormatListMessage(const QString& listText, const QString& format)
{
    // Example: "a*, b*, c, " is trimmed to "a*, b*, c,", stars are removed and the final comma
    // chopped, giving "a, b, c". That text is inserted into format.
    QString list = listText.trimmed();
    list.remove(QLatin1Char('*'));
    if (list.endsWith(QLatin1Char(',')))
        list.chop(1);
    return FormatConstantText(format, {list});
}

void ShowListMessage(const QString& listText, const QString& format)
{
    ShowMessageWarning(FormatListMessage(listText, format));
}

void ShowHTMLMessageDialog(const QString& html, const QString& caption, const QString& labelText, QWidget* owner)
{
    ShowHTMLMessage(html, caption, owner, labelText);
}

bool EnterAsTab(QKeyEvent* key, QWidget* control)
{
    if (!key || !control || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
        return false;
    // The Tab press is sent at once to control. Accepting the original key keeps it from being
    // handled further.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(control, &tab);
    key->accept();
    return true;
}

bool IsCtrlDown()
{
    // Reads the keyboard state now, not the state stored in any event.
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

bool IsShiftDown()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

QString GetRandomToken()
{
    const QString t = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    // The token is the MD5 hex (32 characters) of the current time to the millisecond, so calls
    // within the same millisecond return the same token.
    return QString::fromLatin1(QCryptographicHash::hash(UnicodeToAnsi(t), QCryptographicHash::Md5).toHex());
}

QString NormalizePathSlashes(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Every run of slashes becomes one, wherever it stands: "a\\\\b//c" gives "a/b/c".
    while (t.contains(QLatin1String("//")))
        t.replace(QLatin1String("//"), QLatin1String("/"));
    return t;
}

void TrimStringList(QStringList& list)
{
    TrimListItems(list);
}

bool TextInArray(const QString& text, const QStringList& array)
{
    return array.contains(text, Qt::CaseSensitive);
}

QString NormalizeURLkey(const QString& text, const QString& defaultText)
{
    try {
        // Blank or whitespace-only text, or a throw during transliteration, gives defaultText.
        if (!text.trimmed().isEmpty())
            return TransliterateToLatin(text);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonUtils.NormalizeURLkey()"));
    }
    return defaultText;
}

QString StripAfterLastSeparator(const QString& text)
{
    // "Red * 2" gives "Red". Text with no "*" is returned trimmed.
    const qsizetype p = text.lastIndexOf(QLatin1Char('*'));
    return (p < 0 ? text : text.left(p)).trimmed();
}

QString NormalizeProductType(const QString& productType)
{
    static const QStringList types = {QStringLiteral("configurable"), QStringLiteral("grouped"),
                                      QStringLiteral("virtual"),      QStringLiteral("bundle"),
                                      QStringLiteral("downloadable"), QStringLiteral("giftcard")};
    // The check is case-sensitive: "Bundle" becomes "simple".
    return types.contains(productType) ? productType : QStringLiteral("simple");
}

void LabelWithValue(QString& text, const QString& label)
{
    // Empty text gives "label 0". "5" gives "label 5".
    text = text.isEmpty() ? label + QStringLiteral(" 0") : label + QLatin1Char(' ') + text;
}

QString DeleteAmpersand(const QString& text)
{
    static const QString marker = QStringLiteral("/*~ampersand~*/");
    QString t = text;
    // Doubled ampersands are kept as one while single ones are dropped: "A&&B&C" gives "A&BC".
    t.replace(QLatin1String("&&"), marker);
    t.remove(QLatin1Char('&'));
    t.replace(marker, QStringLiteral("&"));
    return t;
}

double RoundToDecimals(int digits, double value)
{
    // Negative digit counts are treated as 0. Rounding is half away from zero: 0.125 with 2 digits
    // gives 12.5, rounded up to 13, so 0.13, and -0.125 gives -0.13.
    const double p = std::pow(10.0, std::max(digits, 0));
    const double a = std::fabs(value) * p;
    double whole = std::floor(a);
    // the product of a decimal fraction is rarely exact: 0.25 * 10 may be 2.4999999999999996
    if (a - whole >= 0.5 - 1e-9)
        whole += 1;
    const double r = whole / p;
    return value < 0 ? -r : r;
}

bool ContainsHTTPScheme(const QString& text)
{
    // Matches anywhere in the text and is case-sensitive.
    return text.contains(QLatin1String("http://")) || text.contains(QLatin1String("https://"));
}

QString GetDomainName(const QString& address)
{
    QString t = address;
    for (const QString& prefix : {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("www.")})
        if (t.startsWith(prefix))
            t.remove(0, prefix.size());
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        t.truncate(slash);
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot != t.size() - 1)
        t.truncate(dot);
    static const QString unsafe = QStringLiteral("\"*-./:<=>?\\|");
    for (QChar& c : t)
        if (unsafe.contains(c))
            c = QLatin1Char('_');
    if (!t.isEmpty() && t[0].isDigit())
        t.prepend(QLatin1Char('_'));
    return t;
}

QString JoinVariants(const QVariantList& values, const QString& separator)
{
    QStringList parts;
    for (const QVariant& v : values) {
        // Null and blank values are dropped: [" a ", null, "", "b"] joined with ", " gives "a, b".
        const QString s = v.isNull() ? QString() : v.toString().trimmed();
        if (!s.isEmpty())
            parts << s;
    }
    return parts.join(separator);
}

QString ReplaceLineEnds(const QString& text, const QString& replacement)
{
    QString t = text;
    // CRLF is replaced first, so it becomes a single replacement rather than two.
    t.replace(QLatin1String("\r\n"), replacement);
    t.replace(QLatin1Char('\r'), replacement);
    t.replace(QLatin1Char('\n'), replacement);
    return t;
}

void AppendIfNotEmpty(QString& text, const QString& suffix)
{
    if (!text.isEmpty())
        text += suffix;
}

QString StripTrailingNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = t.size();
    // "Item_12" gives "Item". Digits not preceded by "_", as in "Item12", are kept.
    while (i > 0 && t[i - 1].isDigit())
        --i;
    if (i > 0 && t[i - 1] == QLatin1Char('_'))
        return t.left(i - 1).trimmed();
    return t;
}

qint64 GetTrailingNumber(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = t.size();
    while (i > 0 && t[i - 1].isDigit())
        --i;
    // "Item_12" gives 12. "Item_" has no digits and gives 0, as does text without the "_" form.
    if (i > 0 && t[i - 1] == QLatin1Char('_'))
        return t.mid(i).toLongLong();
    return 0;
}

bool DeleteFileTree(const QString& path)
{
    const QFileInfo fi(path);
    // isDir follows links, so a link to a folder is removed as a link instead of having its
    // target's contents deleted.
    if (fi.isDir() && !fi.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

QString GetLocalDBFDataDir()
{
    const QString dir = GetProgramDataDir() + QStringLiteral("LocalDBFData/");
    // Created when missing, on every call.
    QDir().mkpath(dir);
    return dir;
}

void SplashSendProgress(const QString& text, int percent)
{
    try {
        // The call is queued only to top-level windows named fmSplash. processEvents then delivers
        // it and repaints at once, instead of after the current work returns to the event loop.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("fmSplash"))
                QMetaObject::invokeMethod(w, "SplashProgress", Qt::QueuedConnection, Q_ARG(QString, text),
                                          Q_ARG(int, percent));
        QCoreApplication::processEvents();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmProducts.SplashSendProgress()"));
    }
}
