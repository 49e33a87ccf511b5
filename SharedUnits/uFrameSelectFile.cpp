/*
 * Three chooser frames that share helpers: a file name box with an open or save dialog, a folder
 * box with a folder dialog, and a charset list whose auto-detect choice reads the file. The file
 * and folder boxes are editable combos whose items form a history. SaveFormStorage puts the
 * current entry into that history and writes the list, as Base64 of CRLF-joined lines, together
 * with the entry. RestoreFormStorage reads both back under the same object-name prefix. Each frame
 * loads its texts and builds its widgets, then registers a language controller whose callback
 * rebuilds the translated text the frame built itself.
 */
#include "uFrameSelectFile.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "UnicodeStrUtils.h"
#include "dmControlsData.h"
#include "uDataFrameTexts.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uStringListCollection.h"
#include "uUtils.h"

namespace uFrameSelectFile_detail {
// "CSV files (*.csv)|*.csv|..." as Qt's dialogs want it: "CSV files (*.csv);;..."
QString QtFilter(const QString& filter)
{
    // The filter is pairs of description and pattern separated by '|'. Only the descriptions are
    // kept, since each carries its pattern in parentheses, and a trailing odd part is dropped.
    // "CSV files (*.csv)|*.csv|All (*.*)|*.*" gives "CSV files (*.csv);;All (*)", with "*.*"
    // becoming "*".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i];
    return out.join(QStringLiteral(";;")).replace(QLatin1String("*.*"), QLatin1String("*"));
}

QComboBox* HistoryCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // Editable with NoInsert: pressing Enter does not add the typed text to the list, which
    // changes only through SetItems.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

QStringList Items(const QComboBox* c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

void SetItems(QComboBox* c, const QStringList& lines)
{
    // clear() also empties the edit text, so the typed text is saved first and put back.
    const QString text = c->currentText();
    c->clear();
    c->addItems(lines);
    c->setEditText(text);
}

// adds the entry to the history and stores history and entry
void SaveHistory(QComboBox* c, TRegistryStore& storage, const QString& key, const QString& prefix, const QString& entry)
{
    // The combo gets the updated list even when the key cannot be opened afterwards.
    QStringList history = Items(c);
    AddToMRUList(history, entry, ChooserHistoryCount);
    SetItems(c, history);
    if (!storage.OpenKey(key, true))
        return;
    // The lines are joined with CRLF and Base64-encoded into one string value; ReadHistory
    // reverses this.
    storage.WriteString(prefix + QStringLiteral("_Properties_Items_Text"),
                        Base64Encode(history.join(QStringLiteral("\r\n"))));
    storage.WriteString(prefix + QStringLiteral("_Text"), entry);
}

// the stored history; false when nothing readable is stored
bool ReadHistory(TRegistryStore& storage, const QString& prefix, QStringList& lines)
{
    const QString stored = storage.ReadString(prefix + QStringLiteral("_Properties_Items_Text"));
    // A value that is not stored and a value that fails to decode both return false and leave the
    // lines untouched; each caller chooses what to keep.
    if (stored.isEmpty())
        return false;
    try {
        lines = SplitListLines(Base64Decode(stored));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace uFrameSelectFile_detail

// ---- file ---------------------------------------------------------------------------------------

TFrameSelectFile::TFrameSelectFile(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameSelectFile"), parent)
    , csSelectFile(QStringLiteral("csSelectFile"))
{
    LoadDataFrameTexts(csSelectFile, QStringLiteral("FrameSelectFile"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    lcImportFileName = new QLabel(csSelectFile.GetConstant(QStringLiteral("lcImportFileName.Caption")), this);
    lcImportFileName->setObjectName(QStringLiteral("lcImportFileName"));
    editFileName = uFrameSelectFile_detail::HistoryCombo(this, "editFileName");
    lcImportFileName->setBuddy(editFileName);
    acOpenFile = new QAction(csSelectFile.GetConstant(QStringLiteral("acOpenFile.Caption")), this);
    acOpenFile->setObjectName(QStringLiteral("acOpenFile"));
    acSaveFile = new QAction(csSelectFile.GetConstant(QStringLiteral("acSaveFile.Caption")), this);
    acSaveFile->setObjectName(QStringLiteral("acSaveFile"));
    btOpenFile = new QToolButton(this);
    btOpenFile->setObjectName(QStringLiteral("btOpenFile"));
    btOpenFile->setDefaultAction(acOpenFile);
    btSaveFile = new QToolButton(this);
    btSaveFile->setObjectName(QStringLiteral("btSaveFile"));
    btSaveFile->setDefaultAction(acSaveFile);
    row->addWidget(lcImportFileName);
    row->addWidget(editFileName, 1);
    row->addWidget(btOpenFile);
    row->addWidget(btSaveFile);
    connect(acOpenFile, &QAction::triggered, this, &TFrameSelectFile::openFile);
    connect(acSaveFile, &QAction::triggered, this, &TFrameSelectFile::saveFile);
    // Runs before any caller sets Filter, so the empty Filter becomes the all-files filter.
    makeFilters();
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&csSelectFile);
    // A language change rebuilds the filter texts, and makeFilters keeps the kind of the current
    // Filter.
    lang_->OnTextsChanged = [this] { makeFilters(); };
    lang_->FrameLoaded();
}

void TFrameSelectFile::makeFilters()
{
    const QString all = csSelectFile.GetConstant(QStringLiteral("cvAllFiles"));
    const QString csv = QStringLiteral("%1 (*.csv)|*.csv|%2 (*.txt)|*.txt|%3 (*.*)|*.*")
                            .arg(csSelectFile.GetConstant(QStringLiteral("cvCsvFiles")),
                                 csSelectFile.GetConstant(QStringLiteral("cvTextFiles")), all);
    const QString sql = QStringLiteral("%1 (*.sql)|*.sql|%2 (*.*)|*.*")
                            .arg(csSelectFile.GetConstant(QStringLiteral("cvSqlScriptFiles")), all);
    // the filter in use keeps its kind in the new language; one set by the caller stays
    if (Filter == CsvFilter && !CsvFilter.isEmpty())
        Filter = csv;
    else if (Filter == SqlFilter && !SqlFilter.isEmpty())
        Filter = sql;
    else if (Filter == allFilter_ || Filter.isEmpty())
        Filter = all + QStringLiteral(" (*.*)|*.*");
    // Replaced only after the comparisons above, which need the previous texts. The emptiness
    // checks keep an empty Filter from matching the CSV branch, as on the first call when all
    // three texts are empty; it falls to the all-files branch instead.
    allFilter_ = all + QStringLiteral(" (*.*)|*.*");
    CsvFilter = csv;
    SqlFilter = sql;
}

TFrameSelectFile* TFrameSelectFile::CreateFrame(QWidget* panel, int mode)
{
    auto* f = new TFrameSelectFile(panel);
    // Mode 1 shows only the save button; any other mode shows only the open button.
    f->btSaveFile->setVisible(mode == 1);
    f->btOpenFile->setVisible(mode != 1);
    TCustomBaseFrame::CreateBaseFrame(f, panel);
    return f;
}

TFrameSelectFile* TFrameSelectFile::CreateFrameCSV(QWidget* panel, int mode)
{
    TFrameSelectFile* f = CreateFrame(panel, mode);
    f->DefaultExt = QStringLiteral("csv");
    // Set after construction, so Filter equals CsvFilter and follows later language changes.
    f->Filter = f->CsvFilter;
    return f;
}

TFrameSelectFile* TFrameSelectFile::CreateFrameSQL(QWidget* panel, int mode)
{
    TFrameSelectFile* f = CreateFrame(panel, mode);
    f->DefaultExt = QStringLiteral("sql");
    f->Filter = f->SqlFilter;
    return f;
}

QString TFrameSelectFile::GetFileName() const
{
    try {
        // Leading and trailing spaces are ignored in every check that uses the name.
        return editFileName->currentText().trimmed();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.GetFileName()"));
        return QString();
    }
}

QString TFrameSelectFile::GetFileDir() const
{
    const QString name = GetFileName();
    // Only '/' separates folders: "C:/data/a.csv" gives "C:/data/", and a name without '/' gives
    // an empty text.
    const qsizetype p = name.lastIndexOf(QLatin1Char('/'));
    return p < 0 ? QString() : name.left(p + 1).trimmed();
}

void TFrameSelectFile::SetFileName(const QString& text)
{
    editFileName->setEditText(text.trimmed());
}

void TFrameSelectFile::SetFileNameIfEmpty(const QString& text)
{
    // Fills the box only when it is blank after trimming; the text put in is not trimmed.
    if (GetFileName().isEmpty())
        editFileName->setEditText(text);
}

void TFrameSelectFile::FocusFileName()
{
    // Focus moves only to a box that is enabled and shown within the window.
    if (editFileName->isEnabled() && editFileName->isVisibleTo(window()))
        editFileName->setFocus();
}

QStringList TFrameSelectFile::History() const
{
    return uFrameSelectFile_detail::Items(editFileName);
}

void TFrameSelectFile::SetHistory(const QStringList& lines)
{
    uFrameSelectFile_detail::SetItems(editFileName, lines);
}

bool TFrameSelectFile::FileNameIsValid()
{
    // The required look is cleared first, so a valid name removes a mark left by an earlier failed
    // check.
    SetRequiredLook(editFileName, false);
    if (!GetFileName().isEmpty())
        return true;
    SetRequiredLook(editFileName, true);
    ShowMessageWarning(csSelectFile.GetConstant(QStringLiteral("cvFileNameDoesNotSpecified")));
    return false;
}

bool TFrameSelectFile::SelectedFileExist()
{
    try {
        if (!FileNameIsValid())
            return false;
        // A folder or a missing path fails here and is marked, with a warning that names it.
        if (QFileInfo(GetFileName()).isFile())
            return true;
        SetRequiredLook(editFileName, true);
        ShowMessageWarning(csSelectFile.GetConstantFmt(QStringLiteral("MessageFileNotFound"), {GetFileName()}));
        return false;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.SelectedFileExist()"));
        return false;
    }
}

QString TFrameSelectFile::OpenDialogStartName() const
{
    const QString name = GetFileName();
    // When the name is not an existing file, the empty start lets the dialog choose its own
    // folder.
    return !name.isEmpty() && QFileInfo(name).isFile() ? name : QString();
}

QString TFrameSelectFile::SaveDialogStartName() const
{
    // Doubled slashes are collapsed first. A name whose folder exists keeps its full path;
    // otherwise only the file name is offered. "D:/gone/out.sql" gives "out.sql", and a bare
    // "out.sql" stays as it is because it has no '/'.
    const QString name = ReplaceAllRepeated(GetFileName(), QStringLiteral("//"), QStringLiteral("/"));
    if (name.isEmpty())
        return QString();
    const QFileInfo info(name);
    return QFileInfo(info.path()).isDir() && name.contains(QLatin1Char('/')) ? name : info.fileName();
}

void TFrameSelectFile::openFile()
{
    try {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), OpenDialogStartName(),
                                                            uFrameSelectFile_detail::QtFilter(Filter));
        // A cancelled dialog returns an empty name and leaves the box unchanged.
        if (!chosen.isEmpty())
            editFileName->setEditText(chosen);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.acOpenFileExecute()"));
    }
}

void TFrameSelectFile::saveFile()
{
    try {
        QFileDialog dlg(this, QString(), QString(), uFrameSelectFile_detail::QtFilter(Filter));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // The default suffix is added to a chosen name that has none, so "report" becomes
        // "report.csv" in the CSV frame.
        dlg.setDefaultSuffix(DefaultExt);
        const QString start = SaveDialogStartName();
        // The folder is set only when the start name has a path; a bare file name is only
        // pre-selected.
        if (start.contains(QLatin1Char('/')))
            dlg.setDirectory(QFileInfo(start).path());
        dlg.selectFile(start);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            editFileName->setEditText(dlg.selectedFiles().first());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.acSaveFileExecute()"));
    }
}

void TFrameSelectFile::SaveFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        // History and current name are stored under "<object name>_editFileName".
        uFrameSelectFile_detail::SaveHistory(editFileName, storage, key, objectName() + QStringLiteral("_editFileName"),
                                             GetFileName());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.SaveFormStorage()"));
    }
}

void TFrameSelectFile::RestoreFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        // A missing key leaves the frame as it is.
        if (!storage.OpenKeyReadOnly(key))
            return;
        const QString prefix = objectName() + QStringLiteral("_editFileName");
        QStringList lines;
        // an unreadable or empty stored history keeps the one the frame has
        if (uFrameSelectFile_detail::ReadHistory(storage, prefix, lines) && !lines.isEmpty())
            SetHistory(lines);
        const QString name = storage.ReadString(prefix + QStringLiteral("_Text"));
        // An empty stored name keeps the text the frame has.
        if (!name.isEmpty())
            SetFileName(name);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectFile.RestoreFormStorage()"));
    }
}

// ---- folder -------------------------------------------------------------------------------------

TFrameSelectPath::TFrameSelectPath(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameSelectPath"), parent)
    , csSelectPath(QStringLiteral("csSelectPath"))
{
    LoadDataFrameTexts(csSelectPath, QStringLiteral("FrameSelectPath"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The combo and its button sit in one group widget, so SetEnable turns both on or off
    // together.
    lcGroupMain = new QWidget(this);
    lcGroupMain->setObjectName(QStringLiteral("lcGroupMain"));
    outer->addWidget(lcGroupMain);
    auto* row = new QHBoxLayout(lcGroupMain);
    row->setContentsMargins(0, 0, 0, 0);
    editPath = uFrameSelectFile_detail::HistoryCombo(lcGroupMain, "editPath");
    acSelectPath = new QAction(csSelectPath.GetConstant(QStringLiteral("acSelectPath.Caption")), this);
    acSelectPath->setObjectName(QStringLiteral("acSelectPath"));
    BitBtn1 = new QToolButton(lcGroupMain);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefaultAction(acSelectPath);
    row->addWidget(editPath, 1);
    row->addWidget(BitBtn1);
    connect(acSelectPath, &QAction::triggered, this, &TFrameSelectPath::selectPath);
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&csSelectPath);
    lang_->FrameLoaded();
}

TFrameSelectPath* TFrameSelectPath::CreateFrame(QWidget* panel)
{
    auto* f = new TFrameSelectPath(panel);
    TCustomBaseFrame::CreateBaseFrame(f, panel);
    return f;
}

QString TFrameSelectPath::GetPath() const
{
    return editPath->currentText().trimmed();
}

void TFrameSelectPath::SetPath(const QString& text)
{
    editPath->setEditText(text.trimmed());
}

void TFrameSelectPath::SetEnable(bool enabled)
{
    try {
        lcGroupMain->setEnabled(enabled);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectPath.SetEnable()"));
    }
}

QStringList TFrameSelectPath::History() const
{
    return uFrameSelectFile_detail::Items(editPath);
}

QString TFrameSelectPath::DialogStartPath() const
{
    const QString path = GetPath();
    // A blank entry, or one that is not an existing folder, starts the dialog in
    // GetProgramDataDir().
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : GetProgramDataDir();
}

void TFrameSelectPath::selectPath()
{
    QString start;
    try {
        // A failure while working out the start is logged, and the dialog still opens with an
        // empty start.
        start = DialogStartPath();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectPath.acSelectPathExecute(): Path = %1").arg(GetPath()));
    }
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), start);
    if (!chosen.isEmpty())
        SetPath(chosen);
}

bool TFrameSelectPath::PathIsValid(bool create)
{
    const QString path = GetPath();
    // A blank path gives a warning and false.
    if (path.isEmpty()) {
        ShowMessageWarning(csSelectPath.GetConstant(QStringLiteral("cvPathDoesNotSpecified")));
        return false;
    }
    // Without create, an existing folder passes. A missing one is logged, and the result is the
    // user's answer to a confirmation that names it.
    if (!create) {
        if (QFileInfo(path).isDir())
            return true;
        WriteLogLine(QStringLiteral("TFrameSelectPath.PathIsValid | DirectoryExists"));
        return NeedConfirmation(csSelectPath.GetConstantFmt(QStringLiteral("cvNotExistDirectory"), {path}));
    }
    try {
        // mkpath creates missing parents as well; success also needs the path to exist as a folder
        // afterwards.
        if (QDir().mkpath(path) && QFileInfo(path).isDir())
            return true;
        throw EInOutError(QStringLiteral("Cannot create the folder \"%1\"").arg(path));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectPath.PathIsValid | ForceDirectories "));
        return NeedConfirmation(csSelectPath.GetConstantFmt(QStringLiteral("cvImpossibleCreateDirectory"), {path}));
    }
}

void TFrameSelectPath::SaveFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        // History and current path are stored under "<object name>_editPath".
        uFrameSelectFile_detail::SaveHistory(editPath, storage, key, objectName() + QStringLiteral("_editPath"),
                                             GetPath());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectPath.SaveFormStorage()"));
    }
}

void TFrameSelectPath::RestoreFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        if (!storage.OpenKeyReadOnly(key))
            return;
        const QString prefix = objectName() + QStringLiteral("_editPath");
        QStringList lines;
        // Unlike the file frame, the stored history replaces the list even when it is empty or
        // unreadable, and the stored path replaces the entry even when blank.
        if (!uFrameSelectFile_detail::ReadHistory(storage, prefix, lines))
            lines.clear(); // an unreadable history is dropped
        uFrameSelectFile_detail::SetItems(editPath, lines);
        SetPath(storage.ReadString(prefix + QStringLiteral("_Text")));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSelectPath.RestoreFormStorage()"));
    }
}

// ---- charset ------------------------------------------------------------------------------------

TFrameFileCharset::TFrameFileCharset(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameFileCharset"), parent)
    , csCharset(QStringLiteral("csCharset"))
{
    LoadDataFrameTexts(csCharset, QStringLiteral("FrameFileCharset"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    lcCharset = new QLabel(csCharset.GetConstant(QStringLiteral("lcCharset.Caption")), this);
    lcCharset->setObjectName(QStringLiteral("lcCharset"));
    editCharset = new QComboBox(this);
    editCharset->setObjectName(QStringLiteral("editCharset"));
    lcCharset->setBuddy(editCharset);
    // Each item holds its encoding constant as data. Only the auto-detect text is translated; the
    // others are fixed names. "UTF-16" means the little-endian constant.
    editCharset->addItem(csCharset.GetConstant(QStringLiteral("frameAutoDetect")), int(tekDetect));
    editCharset->addItem(QStringLiteral("ANSI"), int(tekAnsi));
    editCharset->addItem(QStringLiteral("UTF-7"), int(tekUTF7));
    editCharset->addItem(QStringLiteral("UTF-8"), int(tekUTF8));
    editCharset->addItem(QStringLiteral("UTF-16"), int(tekUTF16LE));
    row->addWidget(lcCharset);
    row->addWidget(editCharset, 1);
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&csCharset);
    lang_->OnTextsChanged = [this] {
        // The item is found by its data, not its index, so its text is renamed wherever it sits.
        const int i = editCharset->findData(int(tekDetect));
        if (i >= 0)
            editCharset->setItemText(i, csCharset.GetConstant(QStringLiteral("frameAutoDetect")));
    };
    lang_->FrameLoaded();
}

TFrameFileCharset* TFrameFileCharset::CreateFrame(QWidget* panel)
{
    auto* f = new TFrameFileCharset(panel);
    TCustomBaseFrame::CreateBaseFrame(f, panel);
    return f;
}

bool TFrameFileCharset::IsAutoDetect() const
{
    const int i = editCharset->currentIndex();
    // No selection, or an index out of range, also counts as auto-detect.
    return i < 0 || i >= editCharset->count() || editCharset->itemData(i).toInt() == tekDetect;
}

int TFrameFileCharset::GetCharset(const QString& fileName) const
{
    try {
        // An explicit choice returns its data without touching the file.
        if (!IsAutoDetect())
            return editCharset->currentData().toInt();
        // Auto-detect reads the file's own stream. A blank name, a missing file or any logged
        // error falls back to UTF-8.
        if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
            auto f = OpenFileStreamRead(fileName);
            return DetectStreamEncoding(*f);
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameFileCharset.GetCharset()"));
    }
    return tekUTF8;
}

QString TFrameFileCharset::GetCharsetText() const
{
    // Gives the label text and the choice, as "<label> - [UTF-8]".
    return QStringLiteral("%1 - [%2]").arg(lcCharset->text(), editCharset->currentText());
}

QString TFrameFileCharset::GetCharsetAsString() const
{
    // No selection shows the auto-detect text, the same as choosing it.
    return editCharset->currentIndex() < 0 ? csCharset.GetConstant(QStringLiteral("frameAutoDetect"))
                                           : editCharset->currentText();
}

void TFrameFileCharset::SetCharsetAsString(const QString& text)
{
    // The match is case-insensitive on the trimmed text, and no match leaves the selection as it
    // was. The auto-detect text matches only in the language now loaded.
    for (int i = 0; i < editCharset->count(); ++i)
        if (editCharset->itemText(i).compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
            editCharset->setCurrentIndex(i);
            return;
        }
}

void TFrameFileCharset::SelectAutoDetect()
{
    // findData returns -1 if the item is missing, and that index clears the selection.
    editCharset->setCurrentIndex(editCharset->findData(int(tekDetect)));
}

void TFrameFileCharset::CharsetValitade()
{
    // An empty selection becomes item 0, which is auto-detect.
    if (editCharset->currentIndex() < 0)
        editCharset->setCurrentIndex(0);
}

void TFrameFileCharset::AddToConfigList(QStringList& lines) const
{
    try {
        // Adds a line such as "<object name>_CharsetAsString=UTF-8".
        lines << objectName() + QStringLiteral("_CharsetAsString=") + GetCharsetAsString();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameFileCharset.AddToConfigList()"));
    }
}

void TFrameFileCharset::SaveFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        // The index is stored, not the text, so the item order must not change between save and
        // restore.
        if (storage.OpenKey(key, true))
            storage.WriteInteger(objectName() + QStringLiteral("_ItemID"), editCharset->currentIndex());
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameFileCharset.SaveFormStorage()"));
    }
}

void TFrameFileCharset::RestoreFormStorage(TRegistryStore& storage, const QString& key)
{
    try {
        if (!storage.OpenKeyReadOnly(key))
            return;
        const int i = storage.ReadInteger(objectName() + QStringLiteral("_ItemID"), 0);
        // A missing key leaves the choice as it is. A missing value, or an index out of range,
        // selects item 0, which is auto-detect.
        editCharset->setCurrentIndex(i >= 0 && i < editCharset->count() ? i : 0);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameFileCharset.RestoreFormStorage()"));
    }
}
