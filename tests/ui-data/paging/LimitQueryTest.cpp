// The grid paging bar: page counts, the SQL tail, header clicks ordering on the server,
// the page box, the update lock; and a real paged statement on the populated store.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "TestDatabase.h"
#include "uDataSet.h"
#include "uDataSetModel.h"
#include "uFrameLimitQuery.h"
#include "uRegistryStore.h"

namespace {
// The callback counts how many times the frame asks the window to refresh.
struct Bar {
    QWidget host;
    TFrameLimitQuery* frame;
    int calls = 0;
    Bar()
    {
        frame = TFrameLimitQuery::CreateFrame(&host, [this](TFrameLimitQuery*) { ++calls; });
    }
    // The page size is set through the editView combo text, and "ALL" turns paging off.
    void SetPageSize(const QString& text) { frame->editView->setCurrentText(text); }
};
} // namespace

TEST(LimitQuery, PageCounts)
{
    struct Case {
        int records, pageSize, pages, page;
    };
    // The page count is the number of records divided by the page size, rounded up: 41/20 gives 3
    // pages. Zero records give 0 pages and page 0.
    for (const Case& c : {Case{0, 20, 0, 0}, Case{40, 20, 2, 1}, Case{41, 20, 3, 1}, Case{1, 20, 1, 1},
                          Case{100000, 100, 1000, 1}}) {
        Bar b;
        b.SetPageSize(QString::number(c.pageSize));
        b.frame->SetTotalRecords(c.records);
        EXPECT_EQ(b.frame->TotalPages(), c.pages) << c.records;
        EXPECT_EQ(b.frame->CurrentPage(), c.page) << c.records;
    }
    Bar all;
    all.SetPageSize("ALL");
    all.frame->SetTotalRecords(41);
    EXPECT_EQ(all.frame->TotalPages(), 1);
    EXPECT_TRUE(all.frame->IsPagingOff());
    EXPECT_FALSE(all.frame->lcPageGroup->isEnabled());
}

TEST(LimitQuery, LimitTail)
{
    Bar b;
    b.SetPageSize("50");
    b.frame->SetTotalRecords(1000);
    b.frame->GoToPage(3);
    // The offset is (page − 1) × size, so page 3 at size 50 gives OFFSET 100. Page 1 gets no
    // OFFSET at all.
    EXPECT_EQ(b.frame->GetLimitSQL(), " LIMIT 50 OFFSET 100");
    b.frame->GoToPage(1);
    EXPECT_EQ(b.frame->GetLimitSQL(), " LIMIT 50");
    b.SetPageSize("ALL");
    EXPECT_EQ(b.frame->GetLimitSQL(), "");
}

TEST(LimitQuery, HeaderClicksOrderOnTheServer)
{
    Bar b;
    QStandardItemModel model(3, 3);
    QTableView view;
    view.setModel(&model);
    b.frame->AddLimitColumn(&view, 0, "e.sku");
    // "%0:s" is replaced by the sort direction, while a plain expression such as "e.sku" has the
    // direction appended to it.
    b.frame->AddLimitColumn(&view, 1, "CAST(price AS DECIMAL) %0:s");
    b.frame->SetTotalRecords(100);
    b.frame->GoToPage(4);
    const int before = b.calls;
    const char* expected[] = {" ORDER BY CAST(price AS DECIMAL) ASC", " ORDER BY CAST(price AS DECIMAL) DESC",
                              " ORDER BY CAST(price AS DECIMAL) ASC"};
    // Clicks on the same header cycle through ASC, DESC and ASC again.
    for (int i = 0; i < 3; ++i) {
        emit view.horizontalHeader()->sectionClicked(1);
        QString order;
        b.frame->GetOrderBySQL(order);
        EXPECT_EQ(order, expected[i]);
        EXPECT_EQ(b.frame->CurrentPage(), 1);
        EXPECT_EQ(b.calls, before + i + 1); // each click shows page 1 again
    }
    emit view.horizontalHeader()->sectionClicked(0);
    // Clicking another column replaces the ordering and resets the earlier column to none. The
    // default page size of 20 appears here as LIMIT 20.
    EXPECT_EQ(b.frame->GetLimitSQL(), " ORDER BY e.sku ASC LIMIT 20");
    EXPECT_EQ(b.frame->ColumnSortOrder(&view, 1), lsoNone);
    view.setColumnHidden(0, true); // a hidden column does not order
    EXPECT_EQ(b.frame->GetLimitSQL(), " LIMIT 20");
    emit view.horizontalHeader()->sectionClicked(2); // not registered: nothing
    // The hidden column leaves the SQL but keeps its ascending state.
    EXPECT_EQ(b.frame->ColumnSortOrder(&view, 0), lsoAscending);

    // everything loaded: the grid sorts its own rows, no new query
    b.SetPageSize("ALL");
    const int calls = b.calls;
    emit view.horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(b.calls, calls);
    // With paging off, ordering is handed to the view's own sorting.
    EXPECT_TRUE(view.isSortingEnabled());
}

TEST(LimitQuery, PageBoxClampsAndNavigates)
{
    Bar b;
    // Setting the page box clamps values to the range 1–5.
    b.frame->SetTotalRecords(100); // 5 pages
    b.frame->editCurrentPages->setValue(0);
    EXPECT_EQ(b.frame->editCurrentPages->value(), 1);
    b.frame->editCurrentPages->setValue(9);
    EXPECT_EQ(b.frame->editCurrentPages->value(), 5);
    // Only editingFinished moves to the page in the box.
    emit b.frame->editCurrentPages->editingFinished();
    EXPECT_EQ(b.frame->CurrentPage(), 5);
    EXPECT_FALSE(b.frame->acNextPage->isEnabled());
    EXPECT_TRUE(b.frame->acPrevPage->isEnabled());
    b.frame->acPrevPage->trigger();
    EXPECT_EQ(b.frame->CurrentPage(), 4);
    b.frame->acFirstPage->trigger();
    EXPECT_EQ(b.frame->CurrentPage(), 1);
    EXPECT_FALSE(b.frame->acFirstPage->isEnabled());
    b.frame->acLastPage->trigger();
    EXPECT_EQ(b.frame->CurrentPage(), 5);
    EXPECT_EQ(b.frame->lcTotalPages->text(), "of 5 pages");
    EXPECT_EQ(b.frame->lcTotalRecord->text(), "Total 100 records found");
}

TEST(LimitQuery, UpdateLockAndSilentReset)
{
    Bar b;
    // Changes made between BeginUpdate and EndUpdate raise no callback.
    b.frame->BeginUpdate();
    b.frame->SetTotalRecords(77);
    b.frame->EndUpdate();
    EXPECT_EQ(b.calls, 0);
    b.frame->SetTotalRecords(78); // recalculating never calls the window back
    EXPECT_EQ(b.calls, 0);
    // ResetPaging(true) switches paging off without calling back.
    b.frame->ResetPaging(true);
    EXPECT_EQ(b.calls, 0);
    EXPECT_TRUE(b.frame->IsPagingOff());
    // Turning paging back on restores size 20 and raises exactly one callback.
    b.frame->SetShowAllRows(false);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(b.frame->editView->currentText(), "20");
}

TEST(LimitQuery, PageSizeKeptInFormStorage)
{
    QTemporaryDir dir;
    TRegistryStore store(dir.filePath("hive"));
    {
        Bar b;
        b.frame->RestoreFormStorage(store, "\\Software\\Test\\fmProducts");
        // With nothing stored yet, restoring leaves paging off.
        EXPECT_TRUE(b.frame->IsPagingOff()); // nothing stored yet: all rows
        b.SetPageSize("100");
        b.frame->SaveFormStorage(store, "\\Software\\Test\\fmProducts");
    }
    Bar b;
    b.frame->RestoreFormStorage(store, "\\Software\\Test\\fmProducts");
    EXPECT_EQ(b.frame->editView->currentText(), "100");
}

TEST(LimitQuery, PagesOfTheProductTable)
{
    BL_REQUIRE_FIXTURE("magento1-populated.sql.gz");
    QString error;
    const QString dbName = BlTest::SharedFixtureDatabase("magento1-populated.sql.gz", &error);
    ASSERT_FALSE(dbName.isEmpty()) << error.toStdString();
    const auto connection = BlTest::ConnectTestServer(dbName, true);
    TMyConnection& conn = *connection;

    const QString select = "SELECT entity_id, sku FROM catalog_product_entity";
    TMyQuery q;
    q.Connection = &conn;
    TDataSetModel model(&q);
    QTableView view;
    view.setModel(&model);
    Bar b;
    // The refresh runs the select with the frame's tail, then sets the total inside BeginUpdate
    // and EndUpdate so that setting it raises no further refresh.
    b.frame->OnRefresh = [&](TFrameLimitQuery* f) {
        q.Close();
        q.SQL = select + f->GetLimitSQL();
        q.Open();
        f->BeginUpdate();
        f->SetTotalRecords(conn.GetValue("SELECT COUNT(*) FROM catalog_product_entity").toInt());
        f->EndUpdate();
    };
    b.frame->AddLimitColumn(&view, 1, "sku");
    b.frame->OnRefresh(b.frame); // the window's first showing
    const int total = conn.GetValue("SELECT COUNT(*) FROM catalog_product_entity").toInt();
    ASSERT_GT(total, 20);
    EXPECT_EQ(b.frame->TotalRecords(), total);
    EXPECT_EQ(model.rowCount(), 20);
    emit view.horizontalHeader()->sectionClicked(1);
    emit view.horizontalHeader()->sectionClicked(1); // descending
    const QString lastSku =
        conn.GetValue("SELECT sku FROM catalog_product_entity ORDER BY sku DESC LIMIT 1").toString();
    // After two clicks the order is descending, so the first row holds the largest sku.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), lastSku);
    b.frame->acNextPage->trigger();
    EXPECT_EQ(q.SQL, select + " ORDER BY sku DESC LIMIT 20 OFFSET 20");
    // The second page holds the rest of the rows, up to 20.
    EXPECT_EQ(model.rowCount(), std::min(20, total - 20));
}
