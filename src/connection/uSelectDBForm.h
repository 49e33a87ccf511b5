#pragma once
// The choice of a database from the server's databases; internal databases are left out.
#include "uDialogBase.h"

#include <QStringList>

class QListWidget;
class TMyConnection;

class TfmSelectDB : public TfmDialogBase {
    Q_OBJECT
public:
    explicit TfmSelectDB(QWidget* parent = nullptr);
    // the names to choose from and the current name
    void SetSource(const QStringList& names, const QString& currentName);
    // the names of the given column of a query's rows
    static QStringList NamesFromQuery(TMyConnection& connection, const QString& sql, const QString& fieldName);
    bool Initialize() override;
    bool Finalize() override;
    QString SelectedName() const { return selected_; }

    QListWidget* Grid = nullptr;

private:
    QStringList source_;
    QString current_;
    QString selected_;
};
