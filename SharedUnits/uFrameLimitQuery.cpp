/*
 * Server-side paging for grids. TLimitQueryPager keeps the record total, page size, current page
 * and the sort orders of the registered columns, and builds the ORDER BY, LIMIT and OFFSET tail
 * from them. TFrameLimitQuery wraps one pager in a bar with page-size choices, navigation actions,
 * a page-number box and totals. Its actions and header clicks move the pager, and the pager calls
 * back into the frame through OnRefresh, which runs the window's fetch, and OnChanged, which
 * redraws the numbers. UpdateLock, taken by BeginUpdate and released by EndUpdate, holds back the
 * window's refresh, so setting the total from inside a refresh does not start another one.
 */
#include "uFrameLimitQuery.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "uDataFrameTexts.h"
#include "uExceptionLog.h"
#include "uRegistryStore.h"
#include "uSharedConstants.h"

// ---- the pager ------------------------------------------------------------------------------

QString TLimitQueryPager::DirectionWord(int sortOrder)
{
    // Maps a sort order to its SQL keyword; lsoNone and any unknown value give an empty text.
    switch (sortOrder) {
    case lsoAscending:
        return QStringLiteral("ASC");
    case lsoDescending:
        return QStringLiteral("DESC");
    default:
        return QString();
    }
}

int TLimitQueryPager::PageCount(int totalRecords, int pageSize, bool pagingOff)
{
    // No records means no pages, even with paging off.
    if (totalRecords <= 0)
        return 0;
    if (pagingOff)
        return 1;
    // A size of zero or less counts as 1. The division rounds up: 45 records at 20 per page gives
    // (45 + 19) / 20 = 3 pages. The sum is taken in 64 bits so a total near the int limit does not
    // overflow.
    const int size = pageSize > 0 ? pageSize : 1;
    return int((qint64(totalRecords) + size - 1) / size);
}

QString TLimitQueryPager::GetOrderBySQL() const
{
    // Only the first visible column with a sort order counts, in registration order;
    // ColumnHeaderClick clears the others anyway.
    for (const TSortColumn& c : Columns) {
        if (!c.Visible || c.SortOrder == lsoNone)
            continue;
        const QString dir = DirectionWord(c.SortOrder);
        // An expression holding "%0:s" gets the direction word at each place: "name %0:s, id %0:s"
        // sorted descending gives " ORDER BY name DESC, id DESC". Otherwise the word is appended
        // after the whole expression.
        if (c.SQLExpression.contains(QLatin1String("%0:s")))
            return QStringLiteral(" ORDER BY ") + QString(c.SQLExpression).replace(QLatin1String("%0:s"), dir);
        return QStringLiteral(" ORDER BY %1 %2").arg(c.SQLExpression, dir);
    }
    return QString();
}

QString TLimitQueryPager::GetLimitPart() const
{
    // With paging off the whole result is fetched, so there is no LIMIT at all.
    if (PagingOff)
        return QString();
    const int size = PageSize > 0 ? PageSize : 1;
    QString sql = QStringLiteral(" LIMIT %1").arg(size);
    // Pages 0 and 1 start at the first row. Page 3 at 20 per page gives " LIMIT 20 OFFSET 40",
    // with the product taken in 64 bits.
    if (CurrentPage > 1)
        sql += QStringLiteral(" OFFSET %1").arg(qint64(size) * (CurrentPage - 1));
    return sql;
}

void TLimitQueryPager::callRefresh()
{
    // Any open BeginUpdate suppresses the window's refresh; OnChanged still fires.
    if (UpdateLock <= 0 && OnRefresh)
        OnRefresh();
}

void TLimitQueryPager::CalculatePages()
{
    // A recount always puts the current page back to the first page, or to 0 when there are no
    // records.
    TotalPages = PageCount(TotalRecords, PageSize, PagingOff);
    if (OnChanged)
        OnChanged();
    // GoToPage would start a refresh, and the lock keeps this step to a recount. The catch
    // releases the lock before rethrowing, so an exception cannot leave refreshes blocked.
    BeginUpdate();
    try {
        GoToPage(TotalPages > 0 ? 1 : 0);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TLimitQueryPager::SetPageSize(int pageSize, bool pagingOff)
{
    // Sizes below 1 are stored as 1.
    PageSize = pageSize > 0 ? pageSize : 1;
    PagingOff = pagingOff;
    CalculatePages();
    // The refresh comes after the recount has released its own lock, so the window fetches once
    // with the new LIMIT. An outer BeginUpdate still suppresses it.
    callRefresh();
}

void TLimitQueryPager::SetTotalRecords(int count)
{
    // Negative counts are stored as 0. The lock makes this a recount only. The window calls it
    // from its refresh routine, and without the lock the page reset inside CalculatePages would
    // start a new refresh.
    TotalRecords = count < 0 ? 0 : count;
    BeginUpdate();
    try {
        CalculatePages();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TLimitQueryPager::GoToPage(int page)
{
    // The page is taken as given, with no range check; the bar keeps it in range by disabling its
    // actions and clamping the page box. The refresh runs before OnChanged, so the bar shows the
    // numbers after the fetch.
    CurrentPage = page;
    callRefresh();
    if (OnChanged)
        OnChanged();
}

// ---- the frame ------------------------------------------------------------------------------

TFrameLimitQuery::TFrameLimitQuery(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameLimitQuery"), parent)
    , Texts(QStringLiteral("csLimitQuery"))
{
    // The makeAction lambda below captures this reference.
    TConstantStorage& texts = Texts;
    LoadDataFrameTexts(texts, QStringLiteral("FrameLimitQuery"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    auto* lcView = new QLabel(texts.GetConstant(QStringLiteral("lcView.Caption")), this);
    lcView->setObjectName(QStringLiteral("lcView"));
    editView = new QComboBox(this);
    editView->setObjectName(QStringLiteral("editView"));
    // The last item must stay "ALL": IsPagingOff tests the last index, and that text does not
    // parse as a number. The items are added before the signal is connected, so filling the list
    // starts no refresh.
    editView->addItems({QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("50"), QStringLiteral("100"),
                        QStringLiteral("200"), QStringLiteral("ALL")});
    auto* lcPerPage = new QLabel(texts.GetConstant(QStringLiteral("lcPerPage.Caption")), this);
    lcPerPage->setObjectName(QStringLiteral("lcPerPage"));
    row->addWidget(lcView);
    row->addWidget(editView);
    row->addWidget(lcPerPage);

    lcPageGroup = new QWidget(this);
    lcPageGroup->setObjectName(QStringLiteral("lcPageGroup"));
    auto* pages = new QHBoxLayout(lcPageGroup);
    pages->setContentsMargins(0, 0, 0, 0);
    // Each navigation action gets a standard icon, a tooltip from its "<name>.Hint" text, and a
    // flat tool button inside the page group.
    auto makeAction = [&](const char* name, QStyle::StandardPixmap icon, QToolButton*& button, const char* buttonName) {
        auto* a = new QAction(style()->standardIcon(icon), QString(), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(texts.GetConstant(QString::fromLatin1(name) + QStringLiteral(".Hint")));
        button = new QToolButton(lcPageGroup);
        button->setObjectName(QString::fromLatin1(buttonName));
        button->setDefaultAction(a);
        button->setAutoRaise(true);
        return a;
    };
    acFirstPage = makeAction("acFirstPage", QStyle::SP_MediaSkipBackward, btFirstPage, "btFirstPage");
    acPrevPage = makeAction("acPrevPage", QStyle::SP_MediaSeekBackward, btPrevPage, "btPrevPage");
    acNextPage = makeAction("acNextPage", QStyle::SP_MediaSeekForward, btNextPage, "btNextPage");
    acLastPage = makeAction("acLastPage", QStyle::SP_MediaSkipForward, btLastPage, "btLastPage");
    editCurrentPages = new QSpinBox(lcPageGroup);
    editCurrentPages->setObjectName(QStringLiteral("editCurrentPages"));
    // The box has no step buttons and a range of 0 up to the int maximum; the valueChanged handler
    // below narrows typed values to the real page count.
    editCurrentPages->setButtonSymbols(QAbstractSpinBox::NoButtons);
    editCurrentPages->setRange(0, std::numeric_limits<int>::max());
    editCurrentPages->setMinimumWidth(50);
    PagesCaption = texts.GetConstant(QStringLiteral("lcTotalPages.Caption"));
    RecordsCaption = texts.GetConstant(QStringLiteral("lcTotalRecord.Caption"));
    lcTotalPages = new QLabel(lcPageGroup);
    lcTotalPages->setObjectName(QStringLiteral("lcTotalPages"));
    pages->addWidget(btFirstPage);
    pages->addWidget(btPrevPage);
    pages->addWidget(editCurrentPages);
    pages->addWidget(lcTotalPages);
    pages->addWidget(btNextPage);
    pages->addWidget(btLastPage);
    row->addWidget(lcPageGroup);
    row->addStretch(1);
    lcTotalRecord = new QLabel(this);
    lcTotalRecord->setObjectName(QStringLiteral("lcTotalRecord"));
    row->addWidget(lcTotalRecord);

    // The pager's callbacks lead to the window's refresh routine, with this frame as its argument,
    // and to the redraw of the numbers.
    pager_.OnRefresh = [this] {
        if (OnRefresh)
            OnRefresh(this);
    };
    pager_.OnChanged = [this] { showNumbers(); };
    connect(editView, &QComboBox::currentIndexChanged, this, [this] { viewChanged(); });
    // Previous and next only step from the current page; updateActions disables them at the first
    // and last page, as read from the page box.
    connect(acFirstPage, &QAction::triggered, this, [this] { GoToPage(pager_.TotalPages > 0 ? 1 : 0); });
    connect(acPrevPage, &QAction::triggered, this, [this] { GoToPage(pager_.CurrentPage - 1); });
    connect(acNextPage, &QAction::triggered, this, [this] { GoToPage(pager_.CurrentPage + 1); });
    connect(acLastPage, &QAction::triggered, this, [this] { GoToPage(pager_.TotalPages); });
    connect(editCurrentPages, &QSpinBox::valueChanged, this, [this](int v) {
        // showNumbers sets the value itself under inShow_, so only typed values are clamped. With
        // 5 pages, typing 0 becomes 1 and typing 9 becomes 5; with no pages, any value above 0
        // becomes 0. Each setValue re-enters this handler once with the clamped value.
        if (inShow_)
            return;
        if (pager_.TotalPages > 0 && v < 1)
            editCurrentPages->setValue(1);
        else if (v > pager_.TotalPages)
            editCurrentPages->setValue(pager_.TotalPages);
        updateActions();
    });
    // Navigation happens only when editing ends, not on each keystroke.
    connect(editCurrentPages, &QSpinBox::editingFinished, this, [this] { pageEdited(); });

    // Index 0 ("20") is current after the items were added, so pagingState agrees with this size;
    // showNumbers then shows the empty totals.
    pager_.PageSize = 20;
    pagingState();
    showNumbers();
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&Texts);
    // the totals are made from the captions: made again in the new language
    lang_->OnTextsChanged = [this] {
        PagesCaption = Texts.GetConstant(QStringLiteral("lcTotalPages.Caption"));
        RecordsCaption = Texts.GetConstant(QStringLiteral("lcTotalRecord.Caption"));
        showNumbers();
    };
    lang_->FrameLoaded();
}

TFrameLimitQuery::~TFrameLimitQuery()
{
    // Disconnects the header signals hooked by AddLimitColumn.
    ClearLimitColumns();
}

TFrameLimitQuery* TFrameLimitQuery::CreateFrame(QWidget* panel, TRefreshEvent onRefresh, QWidget* childForm)
{
    (void)childForm;
    // OnRefresh is set only after construction, so nothing the constructor does reaches the
    // window's routine.
    auto* frame = new TFrameLimitQuery(panel);
    frame->OnRefresh = std::move(onRefresh);
    TCustomBaseFrame::CreateBaseFrame(frame, panel);
    return frame;
}

bool TFrameLimitQuery::IsPagingOff() const
{
    return editView->currentIndex() == editView->count() - 1;
}

void TFrameLimitQuery::pagingState()
{
    const bool off = IsPagingOff();
    bool ok = false;
    // "ALL" does not parse, which gives a size of 1; GetLimitPart ignores it because paging is
    // off.
    const int size = editView->currentText().toInt(&ok);
    pager_.PageSize = ok && size > 0 ? size : 1;
    pager_.PagingOff = off;
    // With paging off, the page group is disabled, the record total is hidden, and the registered
    // grids sort their own rows because they hold the whole result. With paging on they must not,
    // because they hold only one page.
    lcPageGroup->setEnabled(!off);
    lcTotalRecord->setVisible(!off);
    for (auto& [index, item] : LimitColumns)
        if (item.Column)
            item.Column->setSortingEnabled(off);
}

void TFrameLimitQuery::viewChanged()
{
    try {
        pagingState();
        // SetPageSize recounts from the first page and then asks the window to fetch again.
        pager_.SetPageSize(pager_.PageSize, pager_.PagingOff);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.editViewPropertiesChange()"));
    }
}

void TFrameLimitQuery::showNumbers()
{
    // inShow_ keeps the page box's valueChanged handler from clamping this value set by the code.
    inShow_ = true;
    editCurrentPages->setValue(pager_.CurrentPage);
    inShow_ = false;
    // The captions are formatted with the counts; the language callback rebuilds the captions.
    lcTotalPages->setText(FormatConstantText(PagesCaption, {pager_.TotalPages}));
    lcTotalRecord->setText(FormatConstantText(RecordsCaption, {pager_.TotalRecords}));
    updateActions();
    editCurrentPages->update();
}

void TFrameLimitQuery::updateActions()
{
    // Uses the page box value, which can differ from the current page while the user types. With 3
    // pages and 3 typed, next and last are disabled, and first and previous are enabled.
    const int typed = editCurrentPages->value();
    acFirstPage->setEnabled(typed > 1);
    acPrevPage->setEnabled(typed > 1);
    acNextPage->setEnabled(typed < pager_.TotalPages);
    acLastPage->setEnabled(typed < pager_.TotalPages);
}

void TFrameLimitQuery::pageEdited()
{
    const int typed = editCurrentPages->value();
    // Finishing an edit on the page already shown starts no refresh.
    if (typed != pager_.CurrentPage)
        GoToPage(typed);
}

void TFrameLimitQuery::SetTotalRecords(int count)
{
    try {
        pager_.SetTotalRecords(count);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.SetTotalRecords()"));
    }
}

void TFrameLimitQuery::GoToPage(int page)
{
    try {
        pager_.GoToPage(page);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.GoToPage()"));
    }
}

void TFrameLimitQuery::ResetPaging(bool silent)
{
    // With silent, the lock holds back the refresh that switching to "ALL" causes through
    // viewChanged. If "ALL" is already chosen, the index does not change and nothing happens.
    if (silent)
        BeginUpdate();
    editView->setCurrentIndex(editView->count() - 1);
    if (silent)
        EndUpdate();
}

void TFrameLimitQuery::SetShowAllRows(bool showAll)
{
    // Not showing all rows picks the first size, 20 per page.
    editView->setCurrentIndex(showAll ? editView->count() - 1 : 0);
}

void TFrameLimitQuery::syncVisibility() const
{
    // A registered column counts as visible only while its view exists and its section is not
    // hidden, so a hidden column cannot drive the ORDER BY. pager_ is mutable so the const SQL
    // getters can do this.
    for (const auto& [index, item] : LimitColumns)
        if (item.PagerIndex >= 0 && item.PagerIndex < int(pager_.Columns.size()))
            pager_.Columns[size_t(item.PagerIndex)].Visible = item.Column && !item.Column->isColumnHidden(item.Section);
}

QString TFrameLimitQuery::GetLimitSQL() const
{
    // Synced on each call so the ORDER BY follows the grid's column visibility at that moment.
    syncVisibility();
    return pager_.GetLimitSQL();
}

void TFrameLimitQuery::GetOrderBySQL(QString& sql) const
{
    syncVisibility();
    sql = pager_.GetOrderBySQL();
}

void TFrameLimitQuery::AddLimitColumn(QTableView* view, int section, const QString& sqlExpression)
{
    // A null view is ignored.
    if (!view)
        return;
    // A view's header is connected once, however many of its sections are registered; the lambda
    // holds a QPointer to the view.
    bool hooked = false;
    for (const auto& [index, item] : LimitColumns)
        hooked = hooked || item.Column == view;
    if (!hooked)
        connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this, v = QPointer<QTableView>(view)](int s) { ColumnHeaderClick(v, s); });
    // A newly registered grid follows the current mode: it sorts itself only with paging off.
    view->setSortingEnabled(IsPagingOff());
    TLimitColumnItem item;
    item.Column = view;
    item.Section = section;
    item.SQLExpression = sqlExpression;
    // PagerIndex ties the item to its entry in pager_.Columns, pushed next, so the two lists must
    // be cleared together.
    item.PagerIndex = int(pager_.Columns.size());
    pager_.Columns.push_back({sqlExpression, lsoNone, true});
    // Keys grow from 0 as one more than the greatest key, so the map keeps registration order.
    const int index = LimitColumns.empty() ? 0 : LimitColumns.rbegin()->first + 1;
    LimitColumns.emplace(index, item);
}

void TFrameLimitQuery::ClearLimitColumns()
{
    for (auto& [index, item] : LimitColumns)
        if (item.Column)
            disconnect(item.Column->horizontalHeader(), &QHeaderView::sectionClicked, this, nullptr);
    LimitColumns.clear();
    pager_.Columns.clear();
}

TLimitColumnItem* TFrameLimitQuery::findColumn(QTableView* view, int section)
{
    for (auto& [index, item] : LimitColumns)
        if (item.Column == view && item.Section == section)
            return &item;
    return nullptr;
}

const TLimitColumnItem* TFrameLimitQuery::findColumn(QTableView* view, int section) const
{
    // The const overload reuses the non-const search.
    return const_cast<TFrameLimitQuery*>(this)->findColumn(view, section);
}

int TFrameLimitQuery::ColumnSortOrder(QTableView* view, int section) const
{
    const TLimitColumnItem* item = findColumn(view, section);
    // An unregistered view or section gives lsoNone.
    return item ? pager_.Columns[size_t(item->PagerIndex)].SortOrder : lsoNone;
}

void TFrameLimitQuery::ColumnHeaderClick(QTableView* view, int section)
{
    try {
        TLimitColumnItem* clicked = findColumn(view, section);
        if (!clicked || !view)
            return;
        // With no pages, or with paging off, the whole result is already in the grid.
        if (pager_.TotalPages <= 0 || !lcPageGroup->isEnabled()) {
            // everything is loaded: the grid sorts its own rows
            if (!view->isSortingEnabled()) {
                view->setSortingEnabled(true);
                // The grid sorts in the indicator order its header already shows.
                view->sortByColumn(section, view->horizontalHeader()->sortIndicatorOrder());
            }
            return;
        }
        // The server sorts here. Grid sorting is turned off on every registered view so a page is
        // not reordered locally, and every other column loses its order so only one column sorts.
        for (auto& [index, item] : LimitColumns) {
            if (item.Column)
                item.Column->setSortingEnabled(false);
            if (&item != clicked)
                pager_.Columns[size_t(item.PagerIndex)].SortOrder = lsoNone;
        }
        int& order = pager_.Columns[size_t(clicked->PagerIndex)].SortOrder;
        // Toggles: none or descending becomes ascending, and ascending becomes descending.
        order = order == lsoAscending ? lsoDescending : lsoAscending;
        view->horizontalHeader()->setSortIndicatorShown(true);
        view->horizontalHeader()->setSortIndicator(section, order == lsoAscending ? Qt::AscendingOrder
                                                                                  : Qt::DescendingOrder);
        // A new order starts from page 1, and GoToPage asks the window to fetch with the new ORDER
        // BY.
        GoToPage(1);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.ColumnHeaderClick()"));
    }
}

void TFrameLimitQuery::RestoreFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        const int all = editView->count() - 1;
        // A missing key, a missing value and an out-of-range stored index all select "ALL", which
        // means paging off. A changed index runs viewChanged and so a refresh.
        if (!storage.OpenKey(key, false)) {
            editView->setCurrentIndex(all);
            return;
        }
        const int index = storage.ReadInteger(objectName() + QStringLiteral("_editView_ItemIndex"), all);
        editView->setCurrentIndex(index >= 0 && index <= all ? index : all);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.RestoreFormStorage()"));
    }
}

void TFrameLimitQuery::SaveFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        // Stores the index of the page-size choice under the frame's object name, where
        // RestoreFormStorage reads it back.
        if (!storage.OpenKey(key, true))
            return;
        storage.WriteInteger(objectName() + QStringLiteral("_editView_ItemIndex"), editView->currentIndex());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameLimitQuery.SaveFormStorage()"));
    }
}
