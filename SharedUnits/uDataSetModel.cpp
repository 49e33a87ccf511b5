/*
 * Adapts a TDataSet to Qt's table model so that views show and edit its rows. Construction takes a
 * column list of the visible fields and the record count, then registers the model as an observer;
 * from then on the data set's events drive the model's reset, insert, remove and dataChanged
 * notifications. Cells are read on demand through RecordValue by record index, without moving the
 * cursor. Only setData moves the cursor, because Edit and Post work on the current record. The row
 * count is kept in rows_ and changes only in Rebuild and in the insert and delete events, so it
 * stays in step with Qt's begin/end pairs.
 */
#include "uDataSetModel.h"

#include "uExceptionLog.h"

TDataSetModel::TDataSetModel(TDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet)
{
    Rebuild();
    if (dataSet_)
        dataSet_->AddObserver(this);
}

// The data set pointer is still used here, so the data set must outlive the model or be null.
TDataSetModel::~TDataSetModel()
{
    if (dataSet_)
        dataSet_->RemoveObserver(this);
}

void TDataSetModel::Rebuild()
{
    columns_.clear();
    rows_ = 0;
    // An inactive or null data set gives zero rows and columns. Hidden fields get no column, so a
    // column number is a position among the visible fields, not a field index.
    if (!dataSet_ || !dataSet_->Active())
        return;
    for (int i = 0; i < dataSet_->FieldCount(); ++i)
        if (dataSet_->Fields(i)->Visible)
            columns_.push_back(dataSet_->Fields(i));
    rows_ = dataSet_->RecordCount();
}

TField* TDataSetModel::FieldOfColumn(int column) const
{
    return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)] : nullptr;
}

int TDataSetModel::ColumnOfField(const TField* field) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == field)
            return int(i);
    return -1;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : rows_;
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || !dataSet_)
        return QVariant();
    const TField* f = FieldOfColumn(index.column());
    if (!f)
        return QVariant();
    const QVariant v = dataSet_->RecordValue(index.row(), f);
    // Only the display role hides binary blobs behind a placeholder; the edit role still returns
    // the stored value, and a NULL blob shows empty.
    if (role == Qt::DisplayRole && f->IsBlob() && !f->IsText())
        return v.isNull() ? QVariant() : QVariant(QStringLiteral("(BLOB)"));
    return v;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const TField* f = FieldOfColumn(section);
    return f ? QVariant(f->DisplayName()) : QVariant();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    const TField* f = FieldOfColumn(index.column());
    // The data set's ReadOnly is consulted only for statement-based data sets; for any other data
    // set only the field's flag counts.
    const auto* query = dynamic_cast<const TCustomMyDataSet*>(dataSet_);
    if (f && !f->ReadOnly && !(query && query->ReadOnly))
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !dataSet_ || !dataSet_->Active())
        return false;
    TField* f = FieldOfColumn(index.column());
    if (!f || index.row() >= dataSet_->RecordCount())
        return false;
    try {
        // RecNo is 1-based, so model row 0 is RecNo 1.
        dataSet_->SetRecNo(index.row() + 1);
        dataSet_->Edit();
        f->SetValue(value);
        dataSet_->Post();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TDataSetModel.setData()"));
        // Cancel gives the record back its stored values. It has its own try, so a failing Cancel
        // is only logged and the post error is the one reported.
        try {
            dataSet_->Cancel();
        } catch (const std::exception& e2) {
            LogException(e2, QStringLiteral("TDataSetModel.setData()"));
        }
        emit postFailed(ExceptionMessage(e));
        return false;
    }
}

void TDataSetModel::DataSetEvent(TDataEvent event, int recordIndex)
{
    switch (event) {
    case TDataEvent::DataSetChanged:
        beginResetModel();
        Rebuild();
        endResetModel();
        break;
    case TDataEvent::RecordChanged:
        // Guards against an index outside the cached rows and against an empty column list, whose
        // last column would be -1.
        if (recordIndex >= 0 && recordIndex < rows_ && !columns_.empty())
            emit dataChanged(index(recordIndex, 0), index(recordIndex, int(columns_.size()) - 1));
        break;
    case TDataEvent::BeforeInsert:
        // Each insert and delete arrives as a before/after pair: begin here, end on the matching
        // event, with rows_ changed in between so that rowCount agrees when Qt finishes.
        beginInsertRows(QModelIndex(), recordIndex, recordIndex);
        break;
    case TDataEvent::RecordInserted:
        ++rows_;
        endInsertRows();
        break;
    case TDataEvent::BeforeDelete:
        beginRemoveRows(QModelIndex(), recordIndex, recordIndex);
        break;
    case TDataEvent::RecordDeleted:
        --rows_;
        endRemoveRows();
        break;
    case TDataEvent::Scrolled:
        emit currentRowChanged(recordIndex);
        break;
    case TDataEvent::StateChanged:
        break;
    }
}
