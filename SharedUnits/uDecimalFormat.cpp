/*
 * Formats numbers in grid cells with the integer digits grouped by threes and a set number of
 * decimals. TDecimalFormat is one item delegate installed on chosen rows or columns of one or more
 * views. It records each registration with its kind, and when a cell is drawn it looks up that
 * cell's kind before the base delegate asks for the display text. FormatDecimalText does the
 * formatting and can also be called on its own. Its default number of decimals comes from the
 * manager setting read by DecimalDigitsSetting.
 */
#include "uDecimalFormat.h"

#include <QAbstractItemView>
#include <QLocale>

#include <cmath>

#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uUtils.h"

int DecimalDigitsSetting()
{
    try {
        bool ok = false;
        const int digits = ManagerSettings()->GetString(QStringLiteral("Count_Digits_After_Decimal_Separator"))
                               .trimmed()
                               .toInt(&ok);
        // Only 2 to 6 are accepted. A missing, unreadable or out-of-range setting, or a failure
        // while reading the settings, gives 2.
        return ok && digits >= 2 && digits <= 6 ? digits : 2;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("DecimalDigitsSetting()"));
        return 2;
    }
}

void FormatDecimalText(int kind, double value, QString& text, int digits)
{
    text.clear();
    // Any other kind leaves the text empty.
    if (kind != dfkDecimal && kind != dfkInteger)
        return;
    // The integer kind always rounds to whole numbers, so there is no point. A negative digits
    // value means the setting.
    if (kind == dfkInteger)
        digits = 0;
    else if (digits < 0)
        digits = DecimalDigitsSetting();
    // the rounded number in plain digits, then the integer digits grouped by three
    const QString plain = QString::number(value, 'f', digits);
    const bool negative = plain.startsWith(QLatin1Char('-'));
    const QString body = negative ? plain.mid(1) : plain;
    const qsizetype dot = body.indexOf(QLatin1Char('.'));
    const QString integer = dot < 0 ? body : body.left(dot);
    QString grouped;
    // For example, with -1234567.891 and 2 digits the plain text is "-1234567.89" and the integer
    // part is "1234567" (7 digits). A space goes before index 1 (6 digits left) and before index 4
    // (3 left), giving "1 234 567".
    for (qsizetype i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0)
            grouped += QLatin1Char(' ');
        grouped += integer[i];
    }
    // A value that rounds to zero keeps no minus sign: -0.001 with 2 digits gives "-0.00", and
    // nothing is left once zeros and the point are removed.
    const bool zero = QString(body).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty();
    text = (negative && !zero ? QStringLiteral("-") : QString()) + grouped;
    if (dot >= 0)
        text += FormatSettings().DecimalSeparator + body.mid(dot + 1);
}

TDecimalFormat::TDecimalFormat(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

TDecimalFormat::~TDecimalFormat()
{
    // Removes this delegate from the views it was installed on.
    Clear();
}

void TDecimalFormat::add(QAbstractItemView* view, int section, bool isRow, int kind)
{
    if (!view)
        return;
    // A second registration of the same section only changes its kind; the delegate is not
    // installed again and no duplicate item is kept.
    for (TDecimalFormatItem& item : items_)
        if (item.View == view && item.Section == section && item.IsRow == isRow) {
            item.Kind = kind;
            return;
        }
    if (isRow)
        view->setItemDelegateForRow(section, this);
    else
        view->setItemDelegateForColumn(section, this);
    items_.push_back({view, section, isRow, kind});
}

void TDecimalFormat::AddGrid(QAbstractItemView* view, int column, int kind)
{
    add(view, column, false, kind);
}

void TDecimalFormat::AddGrids(QAbstractItemView* view, const QList<int>& columns, int kind)
{
    for (int c : columns)
        AddGrid(view, c, kind);
}

void TDecimalFormat::AddGridRow(QAbstractItemView* view, int row, int kind)
{
    add(view, row, true, kind);
}

void TDecimalFormat::AddVerticalGrid(QAbstractItemView* view, int kind)
{
    if (!view || !view->model())
        return;
    // Covers only the rows the model has at this moment; rows added later get no registration.
    for (int r = 0; r < view->model()->rowCount(); ++r)
        AddGridRow(view, r, kind);
}

void TDecimalFormat::Clear()
{
    for (TDecimalFormatItem& item : items_) {
        if (!item.View)
            continue;
        // The delegate is reset only where this delegate is still the one installed, so a delegate
        // set on the same row or column afterwards stays.
        if (item.IsRow && item.View->itemDelegateForRow(item.Section) == this)
            item.View->setItemDelegateForRow(item.Section, nullptr);
        if (!item.IsRow && item.View->itemDelegateForColumn(item.Section) == this)
            item.View->setItemDelegateForColumn(item.Section, nullptr);
    }
    items_.clear();
}

int TDecimalFormat::KindOf(const QModelIndex& index) const
{
    // only the registrations of the grid showing the cell; as in the grid, a row's
    // registration wins over a column's
    const TDecimalFormatItem* column = nullptr;
    for (const TDecimalFormatItem& item : items_) {
        // Registrations of views on another model are skipped, so one delegate can serve several
        // grids.
        if (!item.View || item.View->model() != index.model())
            continue;
        if (item.IsRow && item.Section == index.row())
            return item.Kind;
        if (!item.IsRow && item.Section == index.column() && !column)
            column = &item;
    }
    // A cell of a grid with no matching registration is formatted as decimal.
    return column ? column->Kind : dfkDecimal;
}

void TDecimalFormat::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base initStyleOption calls displayText, which gets only the value and the locale, so the
    // cell's kind must be stored first.
    currentKind_ = KindOf(index);
    QStyledItemDelegate::initStyleOption(option, index);
}

QString TDecimalFormat::displayText(const QVariant& value, const QLocale& locale) const
{
    (void)locale;
    const QString raw = value.toString();
    if (raw.isEmpty())
        return raw;
    // the store's decimal text uses "."; a text in the locale's form reads too
    QString t = raw.trimmed();
    bool ok = false;
    double number = t.toDouble(&ok);
    if (!ok)
        number = QString(t).replace(FormatSettings().DecimalSeparator, QLatin1Char('.')).toDouble(&ok);
    QString text;
    FormatDecimalText(currentKind_, ok ? number : 0.0, text);
    return text;
}
