#pragma once
// Prices, totals and quantities shown with grouped thousands and the number of decimal
// digits chosen in the Preferences (Count_Digits_After_Decimal_Separator, 2 to 6), without
// changing the stored values: a display delegate put on chosen grid columns or rows.
//
//   TDecimalFormat fmt;                       // lives as long as the window's grids
//   fmt.AddGrid(gridOrders, 4, dfkDecimal);  // column 4 of the view
#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

class QAbstractItemView;

// display kinds
enum TDecimalFormatKind { dfkDecimal = 0, dfkInteger = 1 };

// The digits setting read as a whole number; 2 when it is not one or outside 2..6.
int DecimalDigitsSetting();
// The value with groups of three digits joined by a blank and, for kind 0, `digits` decimal
// places after the locale's decimal separator (kind 1: rounded to a whole number); any
// other kind gives an empty text. digits < 0: the setting.
void FormatDecimalText(int kind, double value, QString& text, int digits = -1);

class TDecimalFormat : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TDecimalFormat(QObject* parent = nullptr);
    ~TDecimalFormat() override;

    struct TDecimalFormatItem {
        QPointer<QAbstractItemView> View;
        int Section = -1;
        bool IsRow = false; // a row of a vertical grid instead of a column
        int Kind = dfkDecimal;
    };

    // a column of a grid; a second registration replaces the kind
    void AddGrid(QAbstractItemView* view, int column, int kind);
    void AddGrids(QAbstractItemView* view, const QList<int>& columns, int kind);
    // a row of a vertical grid (one record shown as rows)
    void AddGridRow(QAbstractItemView* view, int row, int kind);
    // every row the vertical grid has now (rows added later are not formatted)
    void AddVerticalGrid(QAbstractItemView* view, int kind);
    void Clear();
    int Count() const { return int(items_.size()); }
    // the kind of a cell (0 when its column or row is not registered)
    int KindOf(const QModelIndex& index) const;

    // the option a cell is painted with (its text is the shown text)
    void Probe(QStyleOptionViewItem* option, const QModelIndex& index) const { initStyleOption(option, index); }

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    void add(QAbstractItemView* view, int section, bool isRow, int kind);
    std::vector<TDecimalFormatItem> items_;
    mutable int currentKind_ = dfkDecimal;
};
