#pragma once
// A Qt table model over a data set: grids show and edit the data set's rows through it.
// The model holds no copy of the rows; it reads each cell from the data set when the view
// asks, and follows the data set's changes (inserts, deletes, edits, reopen).
//
//   TDataSetModel model(&qProducts);
//   view->setModel(&model);           // one column per visible field
#include "uDataSet.h"

#include <QAbstractTableModel>

#include <vector>

class TDataSetModel : public QAbstractTableModel, public TDataSetObserver {
    Q_OBJECT
public:
    explicit TDataSetModel(TDataSet* dataSet, QObject* parent = nullptr);
    ~TDataSetModel() override;

    TDataSet* DataSet() const { return dataSet_; }
    TField* FieldOfColumn(int column) const;
    int ColumnOfField(const TField* field) const;   // -1 when the field is not shown

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // moves the data set to the row, edits the field and posts; false (and postFailed) when the
    // post failed - the record is then given back its stored values
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    void DataSetEvent(TDataEvent event, int recordIndex) override;

signals:
    void postFailed(const QString& message);
    void currentRowChanged(int row);

private:
    void Rebuild();
    TDataSet* dataSet_;
    std::vector<TField*> columns_;
    int rows_ = 0;
};
