#pragma once
// Paging of large grids: only one page of a statement is fetched and the server sorts.
//
// TLimitQueryPager holds the paging state and builds the ORDER BY / LIMIT / OFFSET tail of
// the window's statement; TFrameLimitQuery is the bar above or below the grid (page size,
// navigation, page number, totals) around a pager, and turns header clicks of registered
// columns into server-side sort orders.
//
// A window: create the frame with its refresh routine, register the sortable columns
// (AddLimitColumn), and in the refresh routine run statement + GetLimitSQL(), then the COUNT
// statement, whose result goes to SetTotalRecords inside BeginUpdate/EndUpdate.
#include "uCustomBaseFrame.h"
#include "uDataFrameTexts.h"
#include "uSharedConstants.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QSpinBox;
class QTableView;
class QToolButton;

// sort orders of a column
enum TLimitSortOrder { lsoNone = 0, lsoAscending = 1, lsoDescending = 2 };

class TLimitQueryPager {
public:
    struct TSortColumn {
        QString SQLExpression; // may hold "%0:s" for the direction word
        int SortOrder = lsoNone;
        bool Visible = true;
    };

    int TotalRecords = 0;
    int TotalPages = 0;
    int CurrentPage = 0;
    int UpdateLock = 0;
    int PageSize = 20;
    bool PagingOff = false;
    std::vector<TSortColumn> Columns; // registration order
    std::function<void()> OnRefresh;  // the window's callback (not while UpdateLock > 0)
    std::function<void()> OnChanged;  // the bar shows the new numbers

    void BeginUpdate() { ++UpdateLock; }
    void EndUpdate() { if (UpdateLock > 0) --UpdateLock; }

    // " ORDER BY ..." of the first visible column that has a sort order, else ""
    QString GetOrderBySQL() const;
    // " LIMIT n" and " OFFSET m" from page 2 on; "" with paging off
    QString GetLimitPart() const;
    QString GetLimitSQL() const { return GetOrderBySQL() + GetLimitPart(); }

    // page size or paging off changed: page count, then the callback
    void SetPageSize(int pageSize, bool pagingOff);
    void SetTotalRecords(int count);
    void GoToPage(int page);
    // pages for the total: 0 for no records, 1 with paging off, else rounded up
    void CalculatePages();

    static QString DirectionWord(int sortOrder);
    // the page count of a total at a page size (0 for no records)
    static int PageCount(int totalRecords, int pageSize, bool pagingOff);

private:
    void callRefresh();
};

// A registered sortable column: a section of a table view's header.
struct TLimitColumnItem {
    QPointer<QTableView> Column;
    int Section = -1;
    QString SQLExpression;
    int PagerIndex = -1;
};

class TFrameLimitQuery : public TCustomBaseFrame {
    Q_OBJECT
public:
    using TRefreshEvent = std::function<void(TFrameLimitQuery*)>;

    explicit TFrameLimitQuery(QWidget* parent = nullptr);
    ~TFrameLimitQuery() override;
    static TFrameLimitQuery* CreateFrame(QWidget* panel, TRefreshEvent onRefresh, QWidget* childForm = nullptr);

    TLimitQueryPager& Pager() { return pager_; }
    int TotalRecords() const { return pager_.TotalRecords; }
    int TotalPages() const { return pager_.TotalPages; }
    int CurrentPage() const { return pager_.CurrentPage; }
    int UpdateLock() const { return pager_.UpdateLock; }
    TRefreshEvent OnRefresh;

    void AddLimitColumn(QTableView* view, int section, const QString& sqlExpression);
    void ClearLimitColumns();
    void GetLimitSQL(QString& sql) const { sql = GetLimitSQL(); }
    void GetOrderBySQL(QString& sql) const;
    void GetLimitPart(QString& sql) const { sql = pager_.GetLimitPart(); }
    QString GetLimitSQL() const;
    void SetTotalRecords(int count);
    void GoToPage(int page);
    bool IsPagingOff() const;
    void ResetPaging(bool silent);
    void SetShowAllRows(bool showAll);
    void BeginUpdate() { pager_.BeginUpdate(); }
    void EndUpdate() { pager_.EndUpdate(); }
    // the sort order of a registered column (lsoNone when not registered)
    int ColumnSortOrder(QTableView* view, int section) const;
    // a click on a header section of a registered column
    void ColumnHeaderClick(QTableView* view, int section);

    void RestoreFormStorage(TRegistryStore& storage, const QString& key) override;
    void SaveFormStorage(TRegistryStore& storage, const QString& key) override;

    QComboBox* editView = nullptr;
    QWidget* lcPageGroup = nullptr;
    QToolButton* btFirstPage = nullptr;
    QToolButton* btPrevPage = nullptr;
    QSpinBox* editCurrentPages = nullptr;
    QToolButton* btNextPage = nullptr;
    QToolButton* btLastPage = nullptr;
    QLabel* lcTotalPages = nullptr;
    QLabel* lcTotalRecord = nullptr;
    QAction* acFirstPage = nullptr;
    QAction* acPrevPage = nullptr;
    QAction* acNextPage = nullptr;
    QAction* acLastPage = nullptr;
    QString PagesCaption;
    QString RecordsCaption;
    std::map<int, TLimitColumnItem> LimitColumns;
    TConstantStorage Texts;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    void pagingState();
    void viewChanged();
    void showNumbers();
    void pageEdited();
    void updateActions();
    TLimitColumnItem* findColumn(QTableView* view, int section);
    const TLimitColumnItem* findColumn(QTableView* view, int section) const;

    void syncVisibility() const;

    mutable TLimitQueryPager pager_;
    bool inShow_ = false;
    std::unique_ptr<TFrameLanguageController> lang_;
};
