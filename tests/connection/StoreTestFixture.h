#pragma once
// A store connection on the test server with a fresh database (table t of CreateTables),
// and a counter of the statements a sender (a data set) sends.
#include <gtest/gtest.h>

#include "CommonDM.h"
#include "TestDatabase.h"
#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uMainDataConnection.h"
#include "uMyConnection.h"

#include <atomic>
#include <memory>

namespace ConnectionTest {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        BL_REQUIRE_TEST_SERVER();
        db_ = BlTest::CreateFreshDatabase("blconn");
        CreateTables();
        if (HasFatalFailure())
            return;
        TCustomManagerSettings* s = ManagerSettings();
        config_ = s->FindConfigItem("connection-test");
        if (!config_)
            config_ = s->AddConfigItem("connection-test");
        BlTest::SetTestServerConfig(config_, db_);
        config_->SetString("AfterConnectionScript", afterConnect_);
        main_ = std::make_unique<TMainDataConnection>();
        main_->SetConfig(config_);
        main_->ReconnectPauseMs = 0;
        main_->AskReconnect = [](const QString&) { return 2; };   // Close Program
        main_->CloseProgram = [] {};
        main_->CommonReconnectDataModule();
        ASSERT_TRUE(main_->ZConnection1()->Connected()) << LastConnectionError().toStdString();
    }
    void TearDown() override
    {
        main_.reset();
        StoreConnectionState = scsNotConnected;
        if (!db_.isEmpty())
            BlTest::DropDatabase(db_);
    }
    // table t: rows 1, 2, 3 with qty 10, 20, 30, names and a few columns of other types
    void CreateTables()
    {
        ASSERT_TRUE(BlTest::ExecRoot("CREATE TABLE t (id INT PRIMARY KEY, qty INT, name VARCHAR(40), "
                                     "price DECIMAL(12,4), made DATETIME, day DATE, raw VARBINARY(8)) ENGINE=InnoDB",
                                     nullptr, db_));
        ASSERT_TRUE(BlTest::ExecRoot("INSERT INTO t VALUES (1, 10, 'one', 1.5, '2024-02-29 13:14:15', '2024-03-01', "
                                     "'ab'), (2, 20, 'two', NULL, NULL, NULL, NULL), (3, 30, 'three', 0, NULL, NULL, NULL)",
                                     nullptr, db_));
    }
    // a query of a window, on the store connection
    std::unique_ptr<TMyQuery> WindowQuery(const QString& owner, const QString& name, const QString& sql)
    {
        auto q = std::make_unique<TMyQuery>();
        q->OwnerName = owner;
        q->Name = name;
        q->Connection = main_->ZConnection1();
        q->SQL = sql;
        return q;
    }

    QString afterConnect_;
    QString db_;
    TConfigItem* config_ = nullptr;
    std::unique_ptr<TMainDataConnection> main_;
};

// Counts the statements one sender (a data set) sends while it lives.
class SentBy {
public:
    explicit SentBy(const void* sender) : sender_(sender)
    {
        id_ = TMyConnection::AddStatementHook([this](const TStatementEvent& ev) {
            if (ev.phase == TStatementEvent::Phase::Before && ev.sender == sender_)
                ++count_;
        });
    }
    ~SentBy() { TMyConnection::RemoveStatementHook(id_); }
    int Take() { return count_.exchange(0); }

private:
    const void* sender_;
    std::atomic<int> count_{0};
    int id_ = 0;
};

} // namespace ConnectionTest
