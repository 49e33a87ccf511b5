// The small connection dialogs: configuration name, charset and collation, database choice.
#include "uAddNewConfigurationDialog.h"
#include "uConnectionWindowTexts.h"
#include "uEditExistsConfigurationDialog.h"
#include "uSelDBCharsetDlg.h"
#include "uSelectDBForm.h"

#include "uExceptionLog.h"
#include "uInternalDatabaseNamesList.h"
#include "uInvalidChars.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

// ---- configuration name -----------------------------------------------------------------------

TfmAddNewConfigurationDialog::TfmAddNewConfigurationDialog(QWidget* parent)
    : TfmDialogBase(ConnectionWindowName(QStringLiteral("fmAddNewConfigurationDialog")), parent)
{
    // The base constructor builds the widgets and then calls FormLoaded; the derived edit dialog
    // uses the other constructor and calls FormLoaded itself after setting its own object name.
    build();
    FormLoaded();
}

// Builds the same widgets under another window name, but does not call FormLoaded: the subclass
// calling it must do so once its own setup is finished.
TfmAddNewConfigurationDialog::TfmAddNewConfigurationDialog(const QString& windowName, QWidget* parent)
    : TfmDialogBase(ConnectionWindowName(windowName), parent)
{
    build();
}

void TfmAddNewConfigurationDialog::build()
{
    setObjectName(QStringLiteral("fmAddNewConfigurationDialog"));
    setWindowTitle(Texts().GetConstant(QStringLiteral("Caption")));
    Label2->setText(Texts().GetConstant(QStringLiteral("Label2.Caption")));
    auto* group = new QGroupBox(Texts().GetConstant(QStringLiteral("gbConfiguration.Caption")), ClientArea());
    auto* form = new QFormLayout(group);
    lbNewConnectionName = new QLabel(Texts().GetConstant(QStringLiteral("lbNewConnectionName.Caption")), group);
    beNewConnectionName = new QLineEdit(group);
    beNewConnectionName->setObjectName(QStringLiteral("beNewConnectionName"));
    form->addRow(lbNewConnectionName, beNewConnectionName);
    ClientLayout()->addWidget(group);
    ClientLayout()->addStretch();
    guard_ = new TInvalidChars(lbNewConnectionName->text(), QStringLiteral("\\/:*?\"<>|="), beNewConnectionName);
    guard_->setParent(this);
}

TfmAddNewConfigurationDialog::~TfmAddNewConfigurationDialog() = default;

QString TfmAddNewConfigurationDialog::ConfigurationName() const
{
    // The name is trimmed, so "  " counts as empty for the check in done.
    return beNewConnectionName->text().trimmed();
}

void TfmAddNewConfigurationDialog::SetConfigurationName(const QString& name)
{
    beNewConnectionName->setText(name);
}

void TfmAddNewConfigurationDialog::done(int result)
{
    // Only an accept with a blank name is stopped. Rejecting, or any other result, always closes
    // the dialog.
    if (result == QDialog::Accepted && ConfigurationName().isEmpty()) {
        // Marks the required field and names it in the warning. The highlight is never cleared
        // here, so it stays on once set.
        beNewConnectionName->setStyleSheet(QStringLiteral("background-color: #fff0c0"));
        ShowMessageWarning(Texts().GetConstantFmt(QStringLiteral("FormHasRequiredField"),
                                                  {lbNewConnectionName->text()}));
        beNewConnectionName->setFocus();
        return;   // stays open
    }
    // Reached only when the name is valid or the dialog is being cancelled.
    TfmDialogBase::done(result);
}

TfmEditExistConfigurationDialog::TfmEditExistConfigurationDialog(QWidget* parent)
    : TfmAddNewConfigurationDialog(QStringLiteral("fmEditExistConfigurationDialog"), parent)
{
    setObjectName(QStringLiteral("fmEditExistConfigurationDialog"));
    FormLoaded();
}

// ---- charset and collation ---------------------------------------------------------------------

TfmSelDBCharsetDialog::TfmSelDBCharsetDialog(TMyConnection* connection, QWidget* parent)
    : TfmDialogBase(ConnectionWindowName(QStringLiteral("fmSelDBCharsetDialog")), parent), connection_(connection)
{
    setObjectName(QStringLiteral("fmSelDBCharsetDialog"));
    setWindowTitle(Texts().GetConstant(QStringLiteral("Caption")));
    Label2->setText(Texts().GetConstant(QStringLiteral("Label2.Caption")));
    auto* form = new QFormLayout;
    CharsetCB = new QComboBox(ClientArea());
    CharsetCB->setObjectName(QStringLiteral("CharsetCB"));
    CollationCB = new QComboBox(ClientArea());
    CollationCB->setObjectName(QStringLiteral("CollationCB"));
    form->addRow(Texts().GetConstant(QStringLiteral("lbCharset.Caption")), CharsetCB);
    form->addRow(Texts().GetConstant(QStringLiteral("lbCollation.Caption")), CollationCB);
    ClientLayout()->addLayout(form);
    ClientLayout()->addStretch();
    // Each charset change rebuilds the collation list. Exceptions are logged inside the lambda, so
    // none leaves the Qt slot.
    connect(CharsetCB, &QComboBox::currentIndexChanged, this, [this] {
        try {
            RefillCollationCB();
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TfmSelDBCharsetDialog.CharsetCBPropertiesEditValueChanged()"));
        }
    });
    FormLoaded();
}

bool TfmSelDBCharsetDialog::Initialize()
{
    // The localized "default" entry always sits at index 0 of both combo boxes. RefillCollationCB
    // depends on that position.
    const QString def = Texts().GetConstant(QStringLiteral("cvDefault"));
    try {
        // Cleared first, so calling Initialize again does not pile up pairs from an earlier run.
        collations_.clear();
        QStringList charsets;
        if (connection_) {
            // "show collation" yields one row per collation with its charset. The columns are
            // found by name, case-insensitively, not by position.
            auto r = connection_->OpenSQL(QStringLiteral("show collation;"));
            int cCharset = -1, cCollation = -1;
            for (int i = 0; i < r->FieldCount(); ++i) {
                if (r->FieldName(i).compare(QLatin1String("Charset"), Qt::CaseInsensitive) == 0)
                    cCharset = i;
                else if (r->FieldName(i).compare(QLatin1String("Collation"), Qt::CaseInsensitive) == 0)
                    cCollation = i;
            }
            // When either column is missing, no row is read. The dialog then offers only the
            // default entries, just as it does without a connection.
            while (cCharset >= 0 && cCollation >= 0 && r->Next()) {
                // Keeps every (charset, collation) pair in server order for RefillCollationCB. The
                // charsets are also collected without duplicates: five utf8mb4 rows add "utf8mb4"
                // once.
                collations_.append({r->Text(cCharset), r->Text(cCollation)});
                if (!charsets.contains(r->Text(cCharset)))
                    charsets << r->Text(cCharset);
            }
        }
        // Only the charset names are sorted; the collations keep the server's order.
        charsets.sort();
        // Blocks currentIndexChanged while the list is cleared and refilled, so the refill runs
        // once, explicitly, below, instead of on every intermediate change.
        const QSignalBlocker block(CharsetCB);
        CharsetCB->clear();
        CharsetCB->addItem(def);
        CharsetCB->addItems(charsets);
        CharsetCB->setCurrentIndex(0);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmSelDBCharsetDialog.Initialize()"));
    }
    // Runs even after a logged exception, so the collation box always ends with at least its
    // default entry selected.
    RefillCollationCB();
    return true;
}

void TfmSelDBCharsetDialog::RefillCollationCB()
{
    CollationCB->clear();
    try {
        // Index 0 is the default charset, which has no collations of its own to list.
        if (CharsetCB->currentIndex() > 0) {
            const QString charset = CharsetCB->currentText();
            for (const auto& c : collations_)
                if (c.first == charset)
                    CollationCB->addItem(c.second);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmSelDBCharsetDialog.RefillCollationCB()"));
    }
    // Inserted after the matching entries so that the default always comes first and is selected.
    CollationCB->insertItem(0, Texts().GetConstant(QStringLiteral("cvDefault")));
    CollationCB->setCurrentIndex(0);
}

// ---- database choice ------------------------------------------------------------------------------

namespace uConnectionDialogs_detail {

// Enter in the list closes the dialog with OK
class TEnterFilter : public QObject {
public:
    // Parented to the dialog, so it lives and dies with the dialog rather than with the watched
    // list.
    explicit TEnterFilter(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                dialog_->accept();
                // Consuming the key event keeps the list from handling Enter itself.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog* dialog_;
};

} // namespace uConnectionDialogs_detail

TfmSelectDB::TfmSelectDB(QWidget* parent) : TfmDialogBase(ConnectionWindowName(QStringLiteral("fmSelectDB")), parent)
{
    setObjectName(QStringLiteral("fmSelectDB"));
    setWindowTitle(Texts().GetConstant(QStringLiteral("Caption")));
    Label2->setText(Texts().GetConstant(QStringLiteral("Label2.Caption")));
    Grid = new QListWidget(ClientArea());
    Grid->setObjectName(QStringLiteral("Grid"));
    ClientLayout()->addWidget(Grid);
    // A double-click and Enter (through the filter) both accept the row under the cursor, which
    // Finalize then reads.
    connect(Grid, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    Grid->installEventFilter(new uConnectionDialogs_detail::TEnterFilter(this));
    FormLoaded();
}

// Only stores the values. The list is built from them in Initialize, so this must be called before
// the dialog is shown.
void TfmSelectDB::SetSource(const QStringList& names, const QString& currentName)
{
    source_ = names;
    current_ = currentName;
}

QStringList TfmSelectDB::NamesFromQuery(TMyConnection& connection, const QString& sql, const QString& fieldName)
{
    QStringList names;
    auto r = connection.OpenSQL(sql);
    int column = 0;
    // A field matching fieldName sets the column, and the last match wins. When none matches,
    // column 0 is read.
    for (int i = 0; i < r->FieldCount(); ++i)
        if (r->FieldName(i).compare(fieldName, Qt::CaseInsensitive) == 0)
            column = i;
    while (r->Next())
        names << r->Text(column);
    return names;
}

bool TfmSelectDB::Initialize()
{
    try {
        // Cleared so that a cancelled run, or an empty list, leaves no earlier choice behind.
        selected_.clear();
        Grid->clear();
        // Internal database names are left out of the list, so the row numbers refer to the
        // filtered list, not to the source.
        for (const QString& name : source_)
            if (!IsInternalDatabaseName(name))
                Grid->addItem(name);
        if (Grid->count() > 0)
            Grid->setCurrentRow(0);
        // Selects the first row containing the current name case-insensitively. Current "shop"
        // picks "myshop" when that row comes before "shop"; with no match, row 0 stays selected.
        if (!current_.trimmed().isEmpty())
            for (int i = 0; i < Grid->count(); ++i)
                if (Grid->item(i)->text().contains(current_.trimmed(), Qt::CaseInsensitive)) {
                    Grid->setCurrentRow(i);
                    break;
                }
        Grid->setFocus();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TfmSelectDB.FormShow()"));
    }
    return true;
}

bool TfmSelectDB::Finalize()
{
    // With no current row, for example an empty list, selected_ stays empty.
    if (Grid->currentItem())
        selected_ = Grid->currentItem()->text();
    return true;
}
