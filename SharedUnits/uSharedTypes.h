#pragma once
// Small types that windows of several parts of the program share.
#include "uDataSet.h"

#include <QPointer>
#include <QTabWidget>

#include <functional>
#include <map>

class TcxTabSheetRefeshItem {
public:
    QWidget* Sheet = nullptr;
    bool NeedRefresh = true;
};

// Per-tab "needs a refresh" flags of a tab widget. Tabs added later have no item and always
// count as needing a refresh.
class TcxPageControlRefeshInfo {
public:
    explicit TcxPageControlRefeshInfo(QTabWidget* pageControl);
    void SetAllNeedRefresh(bool value);
    bool NeedRefresh(QWidget* sheet) const;
    void Refreshed(QWidget* sheet);

private:
    QPointer<QTabWidget> pageControl_;
    std::map<QWidget*, TcxTabSheetRefeshItem> items_;
};

// A named text property of a frame with its writing and reading method (saved wizard
// configurations).
class TSaveStringProperties {
public:
    using TWriter = std::function<void(const QString&)>;
    using TReader = std::function<QString()>;
    TSaveStringProperties(const QString& name, TWriter writer, TReader reader)
        : Name(name), Writer(std::move(writer)), Reader(std::move(reader)) {}
    QString Name;
    TWriter Writer;
    TReader Reader;
};

// A query whose statements the statement monitor is to ignore.
class TMyQuerySQLMonitorIgnore : public TMyQuery {
public:
    TMyQuerySQLMonitorIgnore() { MonitorIgnore = true; }
};

// "0" for false, "1" for true
inline const char* const BoolToStrTable[2] = {"0", "1"};
