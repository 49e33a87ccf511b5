/*
 * Keeps the image resize rules and applies them to pictures. A table of named rules (desired width
 * and height, whether to shrink and whether to enlarge) is saved as one versioned binary value in
 * the registry store. It always holds a reserved "Don't resize image" row, which is protected from
 * editing and deletion outside a bypass. The rule lists are "name=value" lines that map a
 * control's tag to a rule's RecId; they are kept in the current store configuration as a single
 * escaped string. ResizePictureByRule looks up a RecId in the table, computes an aspect-keeping
 * target size and resamples the image with LanczosResize.
 */
#include "uImageResizeRules.h"

#include <QComboBox>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <cmath>

#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uExceptionLog.h"
#include "uLanczosResize.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uSharedConstants.h"
#include "uUtilsFiles.h"
#include "uUtilsForms.h"

namespace uImageResizeRules_detail {

// LoadFromBytes rejects any blob whose header differs, so changing the row layout needs a new
// StreamVersion.
constexpr quint32 StreamMagic = 0x424C5252; // "BLRR"
constexpr quint16 StreamVersion = 1;
// Names are cut to this many characters by both Append and Update.
constexpr int NameLength = 64;
// The value under the settings list key that holds the whole table as one blob.
const char* const RegistryValueName = "ImageResizeRulesMD";

// Looks up the shared string constant for the key; the English text is the fallback.
QString Text(const char* key, const char* english)
{
    return GetSharedStringConstant(QString::fromLatin1(key), QString::fromUtf8(english));
}

// the list's lines are kept with each line break written as the four characters \r\n
QString EscapeLines(const QStringList& lines)
{
    // Joining with a real CR LF and then replacing every CR LF also escapes any CR LF inside a
    // line, so ["0=5","1=7"] becomes 0=5\r\n1=7 with literal backslashes.
    QString s = lines.join(QStringLiteral("\r\n"));
    return s.replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n"));
}

// Accepts the escaped form and real CR LF alike and drops trailing empty lines, so
// "0=5\r\n1=7\r\n" gives two lines and an empty text gives an empty list.
QStringList UnescapeLines(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\\r\\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = s.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace uImageResizeRules_detail

// ---- the table ---------------------------------------------------------------------------------

QString TImageResizeRulesTable::ReservedRuleName()
{
    return QStringLiteral("Don't resize image");
}

// The name is trimmed and compared without case, so " don't resize IMAGE " counts as reserved.
bool TImageResizeRulesTable::IsReservedName(const QString& name)
{
    return name.trimmed().compare(ReservedRuleName(), Qt::CaseInsensitive) == 0;
}

// Linear search; the returned pointer points into rows_ and becomes invalid once rows are
// appended, erased or reloaded.
const TImageResizeRuleRow* TImageResizeRulesTable::FindByRecId(int recId) const
{
    for (const TImageResizeRuleRow& r : rows_)
        if (r.RecId == recId)
            return &r;
    return nullptr;
}

// Matches the whole name without case but, unlike IsReservedName, without trimming; gives the
// first matching index or -1.
int TImageResizeRulesTable::LocateByName(const QString& name) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Inside a bypass every row passes. Otherwise a reserved name is refused, with the warning shown
// through the ShowWarning callback when set, else through a message box.
bool TImageResizeRulesTable::CheckPost(const TImageResizeRuleRow& row)
{
    if (bypass_ > 0)
        return true;
    if (IsReservedName(row.Name)) {
        const QString text = uImageResizeRules_detail::Text("cvCannotUseReservedName", "Cannot use reserved name");
        if (ShowWarning)
            ShowWarning(text);
        else
            ShowMessageWarning(text);
        return false;
    }
    return true;
}

// Returns the new RecId, or -1 when refused. RecIds come from a counter that only grows, so the id
// of a deleted row is not given again.
int TImageResizeRulesTable::Append(const TImageResizeRuleRow& row)
{
    if (!CheckPost(row))
        return -1;
    TImageResizeRuleRow r = row;
    r.Name = r.Name.left(uImageResizeRules_detail::NameLength);
    r.RecId = nextRecId_++;
    rows_.push_back(r);
    return r.RecId;
}

// The row is found by RecId, so the RecId stays the same. Outside a bypass the reserved row cannot
// be edited, and no row can be renamed to the reserved name. Returns false when no row matches.
bool TImageResizeRulesTable::Update(const TImageResizeRuleRow& row)
{
    for (TImageResizeRuleRow& r : rows_) {
        if (r.RecId != row.RecId)
            continue;
        // the reserved rule is never edited (silently)
        if (bypass_ == 0 && IsReservedName(r.Name))
            return false;
        if (!CheckPost(row))
            return false;
        r = row;
        r.Name = r.Name.left(uImageResizeRules_detail::NameLength);
        return true;
    }
    return false;
}

// Outside a bypass the reserved row is refused with a warning, and any other row needs a yes from
// the Confirm callback or from NeedConfirmation. Returns false when the user declines or no row
// matches.
bool TImageResizeRulesTable::Delete(int recId)
{
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (it->RecId != recId)
            continue;
        if (bypass_ == 0) {
            if (IsReservedName(it->Name)) {
                const QString text =
                    uImageResizeRules_detail::Text("cvDefaultRuleCannotBeDeleted", "Default rule cannot be deleted");
                if (ShowWarning)
                    ShowWarning(text);
                else
                    ShowMessageWarning(text);
                return false;
            }
            const QString question = uImageResizeRules_detail::Text("cvDeleteRule", "Are you sure to delete this rule?");
            if (!(Confirm ? Confirm(question) : NeedConfirmation(question)))
                return false;
        }
        rows_.erase(it);
        return true;
    }
    return false;
}

// Layout: magic, version, next RecId, row count, then each row's RecId, name, width, height and
// the two flags. The pinned stream version keeps the bytes readable by any later Qt.
QByteArray TImageResizeRulesTable::SaveToBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << uImageResizeRules_detail::StreamMagic << uImageResizeRules_detail::StreamVersion << qint32(nextRecId_)
        << quint32(rows_.size());
    for (const TImageResizeRuleRow& r : rows_)
        out << qint32(r.RecId) << r.Name << qint32(r.DesiredWidth) << qint32(r.DesiredHeight) << r.DecreaseSize
            << r.IncreaseSize;
    return bytes;
}

bool TImageResizeRulesTable::LoadFromBytes(const QByteArray& bytes)
{
    // Cleared first, so any failed load leaves an empty table with the counter back at 1.
    Clear();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 next = 0;
    quint32 count = 0;
    in >> magic >> version >> next >> count;
    // The count limit rejects a damaged header before the loop tries to read that many rows.
    if (in.status() != QDataStream::Ok || magic != uImageResizeRules_detail::StreamMagic ||
        version != uImageResizeRules_detail::StreamVersion || count > 100000)
        return false;
    std::vector<TImageResizeRuleRow> rows;
    int maxId = 0;
    for (quint32 i = 0; i < count; ++i) {
        TImageResizeRuleRow r;
        qint32 id = 0, w = 0, h = 0;
        in >> id >> r.Name >> w >> h >> r.DecreaseSize >> r.IncreaseSize;
        if (in.status() != QDataStream::Ok)
            return false;
        r.RecId = id;
        r.DesiredWidth = w;
        r.DesiredHeight = h;
        maxId = std::max(maxId, int(id));
        rows.push_back(r);
    }
    rows_ = std::move(rows);
    // a RecId is never given twice, even when the stored counter lags behind
    nextRecId_ = std::max(int(next), maxId + 1);
    return true;
}

void TImageResizeRulesTable::Clear()
{
    rows_.clear();
    nextRecId_ = 1;
}

// The bypass lets CheckPost accept the reserved name; the row keeps TImageResizeRuleRow's default
// sizes and flags.
void TImageResizeRulesTable::EnsureReservedRule()
{
    if (LocateByName(ReservedRuleName()) >= 0)
        return;
    BeginBypass();
    TImageResizeRuleRow r;
    r.Name = ReservedRuleName();
    Append(r);
    EndBypass();
}

// ---- the rule list -----------------------------------------------------------------------------

QString TResizeRulesList::Value(const QString& name) const
{
    // The prefix ends with '=', so looking up "3" does not match a line "30=…". Returns an empty
    // string when no line matches.
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : *this)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return QString();
}

// Replaces the first line with a matching key, matched without case, or appends a new line.
void TResizeRulesList::SetValue(const QString& name, const QString& value)
{
    const QString prefix = name + QLatin1Char('=');
    for (int i = 0; i < size(); ++i) {
        if ((*this)[i].startsWith(prefix, Qt::CaseInsensitive)) {
            (*this)[i] = prefix + value;
            return;
        }
    }
    append(prefix + value);
}

// A default TResizeRule is returned for an unknown RecId, a missing table or the reserved row; any
// other row's sizes and flags are copied and KeepUnchanged is cleared.
std::unique_ptr<TResizeRule> TResizeRulesList::CreateRule_ID(int recId) const
{
    auto rule = std::make_unique<TResizeRule>();
    const TImageResizeRuleRow* row = table_ ? table_->FindByRecId(recId) : nullptr;
    if (row && !TImageResizeRulesTable::IsReservedName(row->Name)) {
        rule->KeepUnchanged = false;
        rule->DesiredWidth = row->DesiredWidth;
        rule->DesiredHeight = row->DesiredHeight;
        rule->DecreaseSize = row->DecreaseSize;
        rule->IncreaseSize = row->IncreaseSize;
    }
    return rule;
}

// The index is checked against the list's size but then used as a key for Value. A value that is
// not a number maps to RecId -1 and so gives a default rule.
std::unique_ptr<TResizeRule> TResizeRulesList::CreateRule_Index(int index) const
{
    if (index >= 0 && index < size()) {
        const QString value = Value(QString::number(index)).trimmed();
        if (!value.isEmpty() && !TImageResizeRulesTable::IsReservedName(value)) {
            bool ok = false;
            const int id = value.toInt(&ok);
            return CreateRule_ID(ok ? id : -1);
        }
    }
    return std::make_unique<TResizeRule>();
}

// ---- maths -------------------------------------------------------------------------------------

QSize ResizeRuleTargetSize(const QSize& picture, const QSize& desired, bool decreaseSize, bool increaseSize)
{
    const int w = picture.width(), h = picture.height();
    const int W = desired.width(), H = desired.height();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return QSize();
    // Enlarging needs both sides smaller than desired; shrinking needs either side larger. An
    // empty QSize means there is nothing to do.
    const bool enlarge = w < W && h < H && increaseSize;
    const bool shrink = (W < w || H < h) && decreaseSize;
    if (!enlarge && !shrink)
        return QSize();
    // Fits the picture inside the desired box and keeps its aspect. For 2000x1000 into 800x600:
    // f=0.6 and 0.4 is not greater, so the width is 800, the factor 0.4 and the result 800x400.
    // For 100x400 into 800x600, enlarging: the width is 150 and the result 150x600.
    const double f = double(H) / double(h);
    const double targetWidth = double(W) / double(w) > f ? double(w) * f : double(W);
    const double factor = double(std::lround(targetWidth)) / double(w);
    // a very long or very tall picture would round one side to nothing: it keeps a pixel
    const int nw = std::max(1, int(std::lround(double(w) * factor)));
    const int nh = std::max(1, int(std::lround(double(h) * factor)));
    return QSize(nw, nh);
}

// ---- the data module's part --------------------------------------------------------------------

QString ResizeRuleControlText(const QWidget* control)
{
    // A combo box reports its current text and any other widget its "text" property; null gives an
    // empty string.
    if (!control)
        return QString();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return control->property("text").toString();
}

void SetResizeRuleControlText(QWidget* control, const QString& text)
{
    if (!control)
        return;
    // The item is matched as a fixed string without case. With no such item, only an editable
    // combo box takes the text; otherwise the selection stays as it is.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        const int i = combo->findText(text, Qt::MatchFixedString);
        if (i >= 0)
            combo->setCurrentIndex(i);
        else if (combo->isEditable())
            combo->setEditText(text);
        return;
    }
    control->setProperty("text", text);
}

// Returns -1 for a null control or for a "tag" property that is not an integer.
int ResizeRuleControlTag(const QWidget* control)
{
    if (!control)
        return -1;
    bool ok = false;
    const int tag = control->property("tag").toInt(&ok);
    return ok ? tag : -1;
}

// Both lists look up RecIds in this object's Table.
TImageResizeRules::TImageResizeRules()
{
    RulesList.SetTable(&Table);
    RulesListCopy.SetTable(&Table);
}

// A missing value leaves the table empty. An unreadable blob or an exception also empties it. The
// reserved rule is added in every case afterwards.
void TImageResizeRules::LoadTable()
{
    try {
        Table.Clear();
        TRegistryStore reg;
        const QString key = Constants()->GetSettingsListRegistryKey();
        const QString name = QString::fromLatin1(uImageResizeRules_detail::RegistryValueName);
        if (reg.OpenKeyReadOnly(key) && reg.ValueExists(name)) {
            if (!Table.LoadFromBytes(reg.ReadBinaryData(name)))
                Table.Clear(); // unreadable: the table starts empty again
        }
    } catch (const std::exception& e) {
        Table.Clear();
        LogException(e, QStringLiteral("TdmCommonData.LoadImageResizeRulesMDTableData()"));
    }
    Table.EnsureReservedRule();
}

// Failures are raised: a serialisation error is logged and rethrown, and a key that cannot be
// opened or flushed raises ERegistryException. The table is written under the same key LoadTable
// reads.
void TImageResizeRules::SaveTable()
{
    QByteArray bytes;
    try {
        bytes = Table.SaveToBytes();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.SaveImageResizeRulesMDTableData()"));
        throw;
    }
    TRegistryStore reg;
    if (!reg.OpenKey(Constants()->GetSettingsListRegistryKey(), true))
        throw ERegistryException(QStringLiteral("Cannot open the key of the resize rules"));
    reg.WriteBinaryData(QString::fromLatin1(uImageResizeRules_detail::RegistryValueName), bytes);
    if (!reg.Flush())
        throw ERegistryException(QStringLiteral("Cannot save the resize rules"));
}

// Uses the row whose name the control shows, or the first row when the name is unknown. The list
// line keyed by the control's current tag gets that RecId; then the tag itself becomes the RecId
// and the control shows the row's name.
void TImageResizeRules::SetImageResizeRuleForControl(QWidget* control)
{
    if (!control || Table.Count() == 0)
        return;
    int index = Table.LocateByName(ResizeRuleControlText(control));
    if (index < 0)
        index = 0;
    const TImageResizeRuleRow& row = Table.Row(index);
    RulesList.SetValue(QString::number(ResizeRuleControlTag(control)), QString::number(row.RecId));
    control->setProperty("tag", row.RecId);
    SetResizeRuleControlText(control, row.Name);
}

// ruleId is a RecId as text. Returns false for an empty, reserved or non-numeric id, an unknown
// row, non-positive sizes, no flag set, an unrenderable image, a picture already of the desired
// size or no target. After the image is loaded, a false return leaves the unresized image in
// picture.
bool TImageResizeRules::ResizePictureByRule(const QString& ruleId, QString& fileName, QImage& picture,
                                            QString& tempFileName, QString& extension)
{
    const QString id = ruleId.trimmed();
    if (id.isEmpty() || TImageResizeRulesTable::IsReservedName(id))
        return false;
    bool ok = false;
    const int recId = id.toInt(&ok);
    const TImageResizeRuleRow* row = ok ? Table.FindByRecId(recId) : nullptr;
    if (!row || row->DesiredWidth <= 0 || row->DesiredHeight <= 0 || !(row->DecreaseSize || row->IncreaseSize))
        return false;

    picture = QImage(fileName);
    if (!CheckImageRenderable(picture))
        return false;
    const QSize desired(row->DesiredWidth, row->DesiredHeight);
    if (picture.size() == desired)
        return false;
    const QSize target = ResizeRuleTargetSize(picture.size(), desired, row->DecreaseSize, row->IncreaseSize);
    if (!target.isValid())
        return false;

    // resampled first, so that a failure leaves the caller's names as they were
    QImage resized = LanczosResize(picture, target.width(), target.height());
    if (resized.isNull())
        return false;

    extension = QFileInfo(fileName).suffix();
    // The temp name's file is removed and its path and base name are kept with the source's
    // suffix. This method only sets the name; the resized image is returned in picture.
    const QString made = GetTempFileNameEx(QStringLiteral("img"));
    QFile::remove(made);
    const QFileInfo madeInfo(made);
    tempFileName = madeInfo.path() + QLatin1Char('/') + madeInfo.completeBaseName() +
                   (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
    fileName = tempFileName;
    picture = resized;
    return true;
}

// Works on copies, so the caller's file name is unchanged. The image is shown resized when the
// rule for the edit's tag applies, and as it is on disk otherwise.
void TImageResizeRules::LoadPictureWithResizeRule(QWidget* edit, const QString& fileName, QLabel* image)
{
    if (!image)
        return;
    const int tag = ResizeRuleControlTag(edit);
    if (tag >= 0) {
        QString name = fileName, temp, ext;
        QImage picture;
        if (ResizePictureByRule(RulesList.Value(QString::number(tag)), name, picture, temp, ext)) {
            image->setPixmap(QPixmap::fromImage(picture));
            return;
        }
    }
    image->setPixmap(QPixmap(fileName));
}

// Without a current configuration nothing is saved. Errors, including a failed settings save, are
// logged, not raised.
void TImageResizeRules::SaveCommonDataToCurrrentStoreConfiguration()
{
    try {
        TCustomManagerSettings* settings = ManagerSettings();
        TConfigItem* config = settings->CurrentConfig;
        if (!config)
            return;
        config->SetString(QStringLiteral("ResizeImageRulesList"), uImageResizeRules_detail::EscapeLines(RulesList));
        // Only the QStringList part is assigned, so the table pointer set in the constructor
        // stays.
        static_cast<QStringList&>(RulesListCopy) = RulesList;
        if (!settings->Save())
            throw ESettingsError(QStringLiteral("The settings could not be saved"));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.SaveCommonDataToCurrrentStoreConfiguration()"));
    }
}

// Without a current configuration both lists end up empty; errors are logged, not raised.
void TImageResizeRules::LoadRulesListFromCurrentStoreConfiguration()
{
    try {
        RulesList.clear();
        TConfigItem* config = ManagerSettings()->CurrentConfig;
        if (config)
            static_cast<QStringList&>(RulesList) =
                uImageResizeRules_detail::UnescapeLines(config->GetString(QStringLiteral("ResizeImageRulesList")));
        static_cast<QStringList&>(RulesListCopy) = RulesList;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.LoadCommonDataFromCurrentStoreConfiguration()"));
    }
}
