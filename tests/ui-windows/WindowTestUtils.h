#pragma once
// Helpers of the window tests: a recording usage-event sender, a clock the test moves,
// and answers for the confirmation boxes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "../../ui-base/UiTestUtils.h"
#include "uDialogBase.h"
#include "uMessageUtils.h"
#include "uStatisticsTrackerUtils.h"

namespace WinTest {

using UiTest::WaitFor;

struct Event {
    QString name;
    QString text;
    qint64 value;
};

class RecordingSender : public IStatisticsSender {
public:
    RecordingSender() { previous_ = SetStatisticsSender(this); }
    ~RecordingSender() override { SetStatisticsSender(previous_); }
    void SendEvent(const QString& eventName, const QString& text, qint64 value) override
    {
        events.push_back({eventName, text, value});
    }
    std::vector<Event> Named(const QString& name) const
    {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }
    std::vector<Event> events;

private:
    IStatisticsSender* previous_ = nullptr;
};

// the window clock, moved by the test
class ManualClock {
public:
    ManualClock() { SetFormClock([this] { return now; }); }
    ~ManualClock() { SetFormClock({}); }
    qint64 now = 1000000;
};

// every box is answered with the named button ("Yes", "No"); the questions are kept
class BoxAnswer {
public:
    explicit BoxAnswer(QString button)
        : button_(std::move(button))
    {
        SetMessageBoxShowHook([this](TMessageDlg* d) {
            questions << d->Text();
            const QString b = button_;
            // pressed once the box runs
            QMetaObject::invokeMethod(d, [d, b] { d->Press(d->ButtonByName(b)); }, Qt::QueuedConnection);
        });
    }
    ~BoxAnswer() { SetMessageBoxShowHook({}); }
    QStringList questions;

private:
    QString button_;
};

} // namespace WinTest
