/*
 * Two frames handle named sets of settings. The use frame lists the saved configurations after a
 * fixed "none" entry, and applies the chosen one's key=value lines to its registered controls and
 * string properties. The save frame takes a typed name, collects those values through its UseFrame
 * and stores the result. Both frames share the use frame's Configurations collection and its
 * UpdateLock counter; while UpdateLock is above zero, changing the selection in editListConfigUse
 * applies nothing. The whole collection is serialized into the settings store in pieces of
 * ConfigChunkSize bytes. ListName must be set before InitConfig loads the collection, and controls
 * must be registered before a configuration is applied.
 */
#include "uFrameUseConfigShared.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>
#include <initializer_list>

#include "uAnsiCodePage.h"
#include "uAppConstants.h"
#include "uDataFrameTexts.h"
#include "uExceptionLog.h"
#include "uFrameSelectFile.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uUtils.h"

namespace uFrameUseConfigShared_detail {
// Writes true as "-1" and false as "0". ReadBool accepts any integer and treats every nonzero one
// as true, so both "-1" and "1" read back as checked.
QString BoolText(bool on)
{
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

// Returns false and leaves value untouched when the text is neither an integer nor "true"/"false"
// in any letter case. For example, "  TRUE " gives true, and "yes" fails.
bool ReadBool(const QString& text, bool& value)
{
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) {
        value = n != 0;
        return true;
    }
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        return true;
    }
    return false;
}

// Parses the text as a double and floors it, so "2.7" gives 2 and "-0.5" gives -1. On failure
// value keeps whatever it held before.
bool ReadInt(const QString& text, int& value)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (ok)
        value = int(std::floor(d));
    return ok;
}

// line breaks of a memo kept on one configuration line
QString EncodeMemo(const QString& text)
{
    return ReplaceLineBreaks(text, QStringLiteral("#13#10"));
}

QString DecodeMemo(const QString& text)
{
    // Turns each "#13#10" back into a single "\n", so a memo comes back with plain line feeds.
    return ReplaceAll(text, QStringLiteral("#13#10"), QStringLiteral("\n"));
}

// an image combo box: its items carry values
bool IsValueCombo(const QComboBox* c)
{
    // Only a non-editable, non-empty combo whose first item carries data counts here. Such combos
    // save and restore the floored number of the item data, and all other combos use their visible
    // text.
    return !c->isEditable() && c->count() > 0 && c->itemData(0).isValid();
}

void Throw(const QObject* control)
{
    // Get- and SetConfigControlValue call this for any control type they do not handle. The
    // message names the control's Qt class.
    throw EConfigControlError(QStringLiteral("Class %1 not handling").arg(QString::fromLatin1(control->metaObject()->className())));
}
} // namespace uFrameUseConfigShared_detail

QString ConfigControlKey(const QObject* control)
{
    // The nearest TCustomBaseFrame ancestor prefixes the key. A control "editName" inside a frame
    // named "FrameX" gives "FrameX.editName". A control with no such ancestor uses its bare
    // objectName.
    for (QObject* p = control->parent(); p; p = p->parent())
        if (qobject_cast<TCustomBaseFrame*>(p))
            return QStringLiteral("%1.%2").arg(p->objectName(), control->objectName());
    return control->objectName();
}

bool FindConfigValue(const QStringList& lines, const QString& key, QString& value)
{
    for (const QString& line : lines) {
        // A line matches only when it has text before its first '='. Lines with no '=' or with a
        // leading '=' are skipped. The value is everything after that '=', untrimmed, and may
        // itself contain '='. The first matching line wins.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0) {
            value = line.mid(eq + 1);
            return true;
        }
    }
    return false;
}

bool GetConfigControlValue(const QObject* control, QString& value)
{
    using namespace uFrameUseConfigShared_detail;
    // The three chooser frames are matched first, each by its own type, before the generic Qt
    // control types. A double spin box is saved floored, so 2.7 is stored as "2". A button group
    // with nothing checked gives indexOf(nullptr), which is "-1".
    if (auto* f = qobject_cast<const TFrameSelectFile*>(control))
        value = f->GetFileName();
    else if (auto* p = qobject_cast<const TFrameSelectPath*>(control))
        value = p->GetPath();
    else if (auto* ch = qobject_cast<const TFrameFileCharset*>(control))
        value = ch->GetCharsetAsString();
    else if (auto* b = qobject_cast<const QAbstractButton*>(control))
        value = BoolText(b->isChecked());
    else if (auto* a = qobject_cast<const QAction*>(control))
        value = BoolText(a->isChecked());
    else if (auto* c = qobject_cast<const QComboBox*>(control))
        value = IsValueCombo(c) ? (c->currentIndex() < 0 ? QString() : QString::number(int(std::floor(c->currentData().toDouble()))))
                                : c->currentText();
    else if (auto* e = qobject_cast<const QLineEdit*>(control))
        value = e->text();
    else if (auto* s = qobject_cast<const QSpinBox*>(control))
        value = QString::number(s->value());
    else if (auto* d = qobject_cast<const QDoubleSpinBox*>(control))
        value = QString::number(int(std::floor(d->value())));
    else if (auto* dt = qobject_cast<const QDateTimeEdit*>(control))
        value = dt->displayedSections() & QDateTimeEdit::TimeSections_Mask ? dt->dateTime().toString(Qt::ISODate)
                                                                          : dt->date().toString(Qt::ISODate);
    else if (auto* g = qobject_cast<const QButtonGroup*>(control))
        value = QString::number(g->buttons().indexOf(g->checkedButton()));
    else if (auto* m = qobject_cast<const QPlainTextEdit*>(control))
        value = EncodeMemo(m->toPlainText());
    else if (auto* t = qobject_cast<const QTextEdit*>(control))
        value = EncodeMemo(t->toPlainText());
    else
        Throw(control);
    // An empty value counts as "nothing to save". CollectValues then writes no line, so an empty
    // line edit or a value combo without a selection leaves no key behind.
    return !value.isEmpty();
}

void SetConfigControlValue(QObject* control, const QString& value, bool present, const QVariant& defaultValue)
{
    using namespace uFrameUseConfigShared_detail;
    // Text controls get the trimmed value, while memos below decode the untrimmed one so that
    // their outer spaces survive.
    const QString v = value.trimmed();
    const QString def = VarToStrSafe(defaultValue);
    // Uses the stored value when present and readable, else a readable default, else emptyDefault.
    // A missing key with an empty default leaves buttons checked (true) and actions unchecked
    // (false).
    auto boolValue = [&](bool emptyDefault) {
        bool b = false;
        if (present && ReadBool(v, b))
            return b;
        if (def.trimmed().isEmpty())
            return emptyDefault;
        return ReadBool(def, b) ? b : emptyDefault;
    };
    // Uses the stored number, else the default's number, else 0. For example, "3.9" gives 3, and a
    // missing key with no default gives 0.
    auto intValue = [&] {
        int n = 0;
        if (present && ReadInt(v, n))
            return n;
        return ReadInt(def, n) ? n : 0;
    };
    // Text-like controls keep their current content when the key is missing or empty. Buttons,
    // spin boxes, value combos and button groups are always set, from the value or the default.
    const bool keep = !present || v.isEmpty(); // texts keep what they show
    if (auto* f = qobject_cast<TFrameSelectFile*>(control)) {
        if (!keep)
            f->SetFileName(v);
    } else if (auto* p = qobject_cast<TFrameSelectPath*>(control)) {
        if (!keep)
            p->SetPath(v);
    } else if (auto* ch = qobject_cast<TFrameFileCharset*>(control)) {
        if (!keep)
            ch->SetCharsetAsString(v);
    } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        b->setChecked(boolValue(true));
    } else if (auto* a = qobject_cast<QAction*>(control)) {
        a->setChecked(boolValue(false));
    } else if (auto* c = qobject_cast<QComboBox*>(control)) {
        if (IsValueCombo(c)) {
            // If no item carries that number, findData gives -1 and the combo ends up with no
            // selection. This includes the fallback 0 when nothing is stored.
            const int idx = c->findData(intValue());
            c->setCurrentIndex(idx);
        } else if (!keep) {
            // An editable combo takes any text as its edit text. A non-editable one changes only
            // when an item with that text exists.
            if (c->isEditable())
                c->setEditText(v);
            else
                c->setCurrentText(v);
        }
    } else if (auto* e = qobject_cast<QLineEdit*>(control)) {
        if (!keep)
            e->setText(v);
    } else if (auto* s = qobject_cast<QSpinBox*>(control)) {
        s->setValue(intValue());
    } else if (auto* d = qobject_cast<QDoubleSpinBox*>(control)) {
        d->setValue(intValue());
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(control)) {
        // The full date-time is tried before the date alone, so a value with a time part keeps it.
        const QDateTime t = QDateTime::fromString(v, Qt::ISODate);
        const QDate date = QDate::fromString(v, Qt::ISODate);
        if (!keep && t.isValid())
            dt->setDateTime(t);
        else if (!keep && date.isValid())
            dt->setDate(date);
    } else if (auto* g = qobject_cast<QButtonGroup*>(control)) {
        const int i = intValue();
        // An out-of-range index, including the -1 saved for "nothing checked", leaves the group as
        // it is.
        if (i >= 0 && i < g->buttons().size())
            g->buttons().at(i)->setChecked(true);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(control)) {
        if (!keep)
            m->setPlainText(DecodeMemo(value));
    } else if (auto* t = qobject_cast<QTextEdit*>(control)) {
        if (!keep)
            t->setPlainText(DecodeMemo(value));
    } else {
        Throw(control);
    }
}

namespace uFrameUseConfigShared_detail {

// An action of a configuration frame, its caption and hint from the frame's texts
// ("<name>.Caption", "<name>.Hint"); a missing hint is empty or, with hintFromCaption, the caption.
QAction* FrameAction(QObject* owner, const TConstantStorage& texts, const char* name, bool hintFromCaption)
{
    // Each action is named after its text key, so the language controller and the settings button
    // find it by that name.
    auto* a = new QAction(texts.GetConstant(QString::fromLatin1(name) + QStringLiteral(".Caption")), owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(texts.GetConstant(QString::fromLatin1(name) + QStringLiteral(".Hint"),
                                    hintFromCaption ? a->text() : QString()));
    return a;
}

// The settings button of a configuration frame (made before its actions, which the frame's
// translation relies on).
QToolButton* SettingsButton(QWidget* frame)
{
    auto* button = new QToolButton(frame);
    button->setObjectName(QStringLiteral("cxbtSettings"));
    // With MenuButtonPopup the button's main part triggers the default action and its arrow opens
    // the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

// The button runs mainAction, its menu holds the others.
void SetSettingsActions(QToolButton* button, QAction* mainAction, std::initializer_list<QAction*> menuActions)
{
    auto* menu = new QMenu(button);
    for (QAction* a : menuActions)
        menu->addAction(a);
    button->setMenu(menu);
    button->setDefaultAction(mainAction);
}

// The one row of a configuration frame: the list of configurations, then the settings button.
void LayFrameRow(QWidget* frame, QComboBox* list, QToolButton* button)
{
    auto* row = new QHBoxLayout(frame);
    // With zero margins and a stretch factor of 1, the list takes all the width the button leaves.
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(list, 1);
    row->addWidget(button);
}

} // namespace uFrameUseConfigShared_detail

// ---- the use frame ------------------------------------------------------------------------------

TFrameUseConfigShared::TFrameUseConfigShared(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameUseConfigShared"), parent)
    , Texts(QStringLiteral("csUseConfig"))
{
    LoadDataFrameTexts(Texts, QStringLiteral("FrameUseConfigShared"));
    setToolTip(Texts.GetConstant(QStringLiteral("Hint")));
    editListConfigUse = new QComboBox(this);
    editListConfigUse->setObjectName(QStringLiteral("editListConfigUse"));
    // Item 0 is the "none" placeholder. Every later method treats index 0 as no configuration and
    // searches real names from index 1.
    editListConfigUse->addItem(noneText());
    cxbtSettings = uFrameUseConfigShared_detail::SettingsButton(this);
    acLoad = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acLoad", false);
    acDelete = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acDelete", false);
    acClearConfigList = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acClearConfigList", false);
    uFrameUseConfigShared_detail::SetSettingsActions(cxbtSettings, acLoad, {acDelete, acClearConfigList});
    uFrameUseConfigShared_detail::LayFrameRow(this, editListConfigUse, cxbtSettings);
    // Every selection change re-evaluates the actions and applies the chosen configuration. Bulk
    // changes raise UpdateLock so that the apply step returns at once.
    connect(editListConfigUse, &QComboBox::currentIndexChanged, this, [this] {
        updateActions();
        ApplySelectedConfiguration();
    });
    connect(acLoad, &QAction::triggered, this, &TFrameUseConfigShared::loadFromFileDialog);
    connect(acDelete, &QAction::triggered, this, [this] { DeleteConfigurationFromList(ConfigName(), true); });
    connect(acClearConfigList, &QAction::triggered, this, &TFrameUseConfigShared::clearConfigList);
    updateActions();
    // The language controller is created after all captions and actions exist, so that it finds
    // them when the frame is loaded.
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&Texts);
    lang_->FrameLoaded();
}

TFrameUseConfigShared::~TFrameUseConfigShared() = default;

TFrameUseConfigShared* TFrameUseConfigShared::CreateFrame(QWidget* panel, const QString& listName)
{
    auto* f = new TFrameUseConfigShared(panel);
    // ListName is the name under which the collection is stored; InitConfig reads it, so it must
    // be set first.
    f->ListName = listName;
    TCustomBaseFrame::CreateBaseFrame(f, panel);
    return f;
}

QString TFrameUseConfigShared::noneText() const
{
    // The placeholder text is fixed. The save frame also refuses the name "none", so no
    // configuration can take the placeholder's name.
    return QStringLiteral("none");
}

void TFrameUseConfigShared::updateActions()
{
    // Delete needs a real configuration selected. Clear needs at least one entry besides "none".
    acDelete->setEnabled(editListConfigUse->currentIndex() > 0);
    acClearConfigList->setEnabled(editListConfigUse->count() > 1);
}

void TFrameUseConfigShared::AddControlToList(QObject* control, const QVariant& defaultValue)
{
    if (!control)
        return;
    // Registering a control again only replaces its default and keeps its original position, so no
    // control is applied twice.
    for (TRegisteredControl& r : RegisteredControls)
        if (r.Control == control) {
            r.Default = defaultValue;
            return;
        }
    RegisteredControls.push_back({control, defaultValue});
}

void TFrameUseConfigShared::AddStringPropertyToList(const QString& name, TSaveStringProperties::TReader readMethod,
                                                    TSaveStringProperties::TWriter writeMethod)
{
    // The new key is one past the highest key (0 for the first), so properties are kept, and later
    // applied and saved, in the order they were added. The stored object takes the writer before
    // the reader.
    const int index = StringProperties.empty() ? 0 : StringProperties.rbegin()->first + 1;
    StringProperties.emplace(index, TSaveStringProperties(name, std::move(writeMethod), std::move(readMethod)));
}

bool TFrameUseConfigShared::LoadConfigurationFromRegistry(TStringListCollection& collection, const QString& listName)
{
    try {
        TRegistryStore reg;
        // A missing key or missing data is not an error: the call returns true and the collection
        // stays as it was.
        if (!reg.OpenKeyReadOnly(Constants()->GetSettingsListRegistryKey()))
            return true;
        QByteArray stream;
        if (reg.ValueExists(listName)) {
            stream = reg.ReadBinaryData(listName);
        } else {
            // When no single value exists, the pieces listName_0, listName_1 and so on are
            // appended in order until the first missing index. A piece longer than ConfigChunkSize
            // aborts the load, which is logged and returns false.
            for (int i = 0; reg.ValueExists(QStringLiteral("%1_%2").arg(listName).arg(i)); ++i) {
                const QByteArray chunk = reg.ReadBinaryData(QStringLiteral("%1_%2").arg(listName).arg(i));
                if (chunk.size() > ConfigChunkSize)
                    throw EConfigControlError(QStringLiteral("The stored value \"%1_%2\" is too long").arg(listName).arg(i));
                stream += chunk;
            }
        }
        if (stream.isEmpty())
            return true;
        QBuffer buffer(&stream);
        buffer.open(QIODevice::ReadOnly);
        collection.LoadFromStream(buffer, true);
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameUseConfigShared.LoadConfigurationFromRegistry()"));
        return false;
    }
}

bool TFrameUseConfigShared::SaveConfigurationToRegistry(const TStringListCollection& collection, const QString& listName)
{
    try {
        QByteArray stream;
        QBuffer buffer(&stream);
        buffer.open(QIODevice::WriteOnly);
        collection.SaveToStream(buffer, true);
        buffer.close();
        TRegistryStore reg;
        if (!reg.OpenKey(Constants()->GetSettingsListRegistryKey(), true))
            throw EConfigControlError(QStringLiteral("Cannot open the key of the saved configurations"));
        // The single value and every existing piece are deleted before writing. A shorter save
        // therefore leaves no old tail piece for the load to append.
        reg.DeleteValue(listName);
        for (int i = 0; reg.ValueExists(QStringLiteral("%1_%2").arg(listName).arg(i)); ++i)
            reg.DeleteValue(QStringLiteral("%1_%2").arg(listName).arg(i));
        // The stream is cut into ConfigChunkSize pieces: a stream of 2.5 times that size gives
        // full pieces _0 and _1 and a half piece _2. An empty stream writes no piece.
        for (qsizetype pos = 0, i = 0; pos < stream.size(); pos += ConfigChunkSize, ++i)
            reg.WriteBinaryData(QStringLiteral("%1_%2").arg(listName).arg(i), stream.mid(pos, ConfigChunkSize));
        if (!reg.Flush())
            throw EConfigControlError(QStringLiteral("The saved configurations could not be written"));
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameUseConfigShared.SaveConfigurationToRegistry()"));
        return false;
    }
}

bool TFrameUseConfigShared::SaveConfigurationToRegistry()
{
    // Returns false when no collection has been created yet.
    return Configurations && SaveConfigurationToRegistry(*Configurations, ListName);
}

void TFrameUseConfigShared::GetConfigNames(const TStringListCollection& collection, QString& names)
{
    names = collection.Names().join(QStringLiteral("\r\n"));
}

void TFrameUseConfigShared::InitConfig()
{
    try {
        // Discards any collection held before. The list is then refilled under UpdateLock, so
        // selecting "none" applies nothing. A failed registry load has already been logged and
        // leaves the list with only "none".
        Configurations = std::make_unique<TStringListCollection>();
        LoadConfigurationFromRegistry(*Configurations, ListName);
        ++UpdateLock;
        editListConfigUse->clear();
        editListConfigUse->addItem(noneText());
        editListConfigUse->addItems(Configurations->Names());
        editListConfigUse->setCurrentIndex(0);
        --UpdateLock;
        updateActions();
    } catch (const std::exception& e) {
        // An exception may skip the decrement, so the lock is reset to let later selections apply.
        UpdateLock = 0;
        LogException(e, QStringLiteral("TFrameUseConfigShared.InitConfig()"));
    }
}

int TFrameUseConfigShared::SetConfigName(const QString& name)
{
    // Names are compared trimmed and without letter case, "none" included. If the match is already
    // selected, setCurrentIndex would emit no change, so the configuration is applied directly. No
    // match clears the selection and returns -1.
    for (int i = 0; i < editListConfigUse->count(); ++i)
        if (editListConfigUse->itemText(i).compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
            if (editListConfigUse->currentIndex() == i)
                ApplySelectedConfiguration();
            else
                editListConfigUse->setCurrentIndex(i);
            return i;
        }
    editListConfigUse->setCurrentIndex(-1);
    return -1;
}

QString TFrameUseConfigShared::ConfigName() const
{
    return editListConfigUse->currentText();
}

void TFrameUseConfigShared::GetConfigName(QString& name) const
{
    name = ConfigName();
}

void TFrameUseConfigShared::ApplySelectedConfiguration()
{
    // Nothing is applied while locked, before InitConfig, or with "none" or no item selected.
    if (UpdateLock > 0 || !Configurations || editListConfigUse->currentIndex() <= 0)
        return;
    const QString name = ConfigName();
    QObject* current = nullptr;
    try {
        // A selected name with no stored lines, or only empty ones, is dropped from the
        // collection. Its list entry stays.
        if (!Configurations->HasList(name) || Configurations->GetList(name).isEmpty()) {
            Configurations->DeleteList(name);
            return;
        }
        QStringList lines = Configurations->GetList(name);
        // The hook may edit this local copy of the lines before any control reads from it.
        if (OnBeforeLoadConfiguration)
            OnBeforeLoadConfiguration(lines);
        for (const TRegisteredControl& r : RegisteredControls) {
            if (!r.Control)
                continue;
            current = r.Control;
            QString value;
            // The frame-qualified key is tried first, then the bare objectName, so lines saved
            // without a frame prefix still match.
            const bool present = FindConfigValue(lines, ConfigControlKey(r.Control), value) ||
                                 FindConfigValue(lines, r.Control->objectName(), value);
            SetConfigControlValue(r.Control, value, present, r.Default);
        }
        current = nullptr;
        for (const auto& [index, prop] : StringProperties) {
            QString value;
            // A property whose key is missing still gets its writer called, with an empty string.
            FindConfigValue(lines, prop.Name, value);
            if (prop.Writer)
                prop.Writer(value);
        }
    } catch (const std::exception& e) {
        // The first exception stops all remaining controls and properties. The log names the
        // control that was being set, if any.
        LogException(e, QStringLiteral("TFrameUseConfigShared.editListConfigUsePropertiesEditValueChanged()%1")
                            .arg(current ? QStringLiteral(" AControl: ") + current->objectName() : QString()));
    }
}

// Controls are written first, then string properties, then the format settings. A control that
// throws is logged and skipped while the others go on. Empty values are left out.
void TFrameUseConfigShared::CollectValues(QStringList& lines) const
{
    for (const TRegisteredControl& r : RegisteredControls) {
        if (!r.Control)
            continue;
        try {
            QString value;
            if (GetConfigControlValue(r.Control, value))
                lines << ConfigControlKey(r.Control) + QLatin1Char('=') + value;
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TFrameSaveConfigShared.GetControlValue() AControl: ") + r.Control->objectName());
        }
    }
    for (const auto& [index, prop] : StringProperties) {
        const QString value = prop.Reader ? prop.Reader() : QString();
        if (!value.isEmpty())
            lines << prop.Name + QLatin1Char('=') + value;
    }
    SaveFormatSettingsToList(lines);
}

bool TFrameUseConfigShared::DeleteConfigurationFromList(const QString& name, bool confirm)
{
    try {
        // Declining the confirmation returns false with nothing changed.
        if (confirm && !NeedConfirmation(GetSharedStringConstant(QStringLiteral("cvNeedConfirmation"),
                                                                  QStringLiteral("Are you sure?"))))
            return false;
        if (Configurations)
            Configurations->DeleteList(name);
        // Only the first matching item from index 1 is removed, so "none" never is. The list then
        // returns to "none" under the lock without applying. The call returns true even when no
        // item matched, and saves the collection in either case.
        for (int i = 1; i < editListConfigUse->count(); ++i)
            if (editListConfigUse->itemText(i).compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
                ++UpdateLock;
                editListConfigUse->removeItem(i);
                editListConfigUse->setCurrentIndex(0);
                --UpdateLock;
                break;
            }
        updateActions();
        SaveConfigurationToRegistry();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameUseConfigShared.DeleteConfigurationFromList()"));
        return false;
    }
}

void TFrameUseConfigShared::clearConfigList()
{
    // One confirmation covers the whole list. Items are removed from the end backwards so the
    // remaining indices stay valid. Each removal saves the collection again.
    if (!NeedConfirmation(GetSharedStringConstant(QStringLiteral("cvNeedConfirmation"), QStringLiteral("Are you sure?"))))
        return;
    editListConfigUse->setCurrentIndex(0);
    for (int i = editListConfigUse->count() - 1; i >= 1; --i)
        DeleteConfigurationFromList(editListConfigUse->itemText(i), false);
}

bool TFrameUseConfigShared::LoadConfigurationFromFile(const QString& fileName)
{
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
        // The file bytes are converted from the ANSI code page and split into lines. The
        // configuration takes the normalized base name of the file, so "My Export.cfg" becomes the
        // normalized form of "My Export".
        const QStringList lines = SplitListLines(AnsiToUnicode(f.readAll()));
        const QString name = TStringListCollection::NormalizeName(QFileInfo(fileName).completeBaseName());
        if (!Configurations)
            Configurations = std::make_unique<TStringListCollection>();
        ++UpdateLock;
        int index = -1;
        // An existing entry of that name, in any letter case, is reused; otherwise the name is
        // appended to the list.
        for (int i = 1; i < editListConfigUse->count() && index < 0; ++i)
            if (editListConfigUse->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0) {
            editListConfigUse->addItem(name);
            index = editListConfigUse->count() - 1;
        }
        // The selection changes under the lock because the lines are stored only after it. The
        // configuration is applied explicitly once they are in place.
        editListConfigUse->setCurrentIndex(index);
        --UpdateLock;
        Configurations->GetList(name) = lines;
        const bool saved = SaveConfigurationToRegistry();
        updateActions();
        ApplySelectedConfiguration();
        // Returns the result of the registry save. The lines are applied to the controls even when
        // that save failed.
        return saved;
    } catch (const std::exception& e) {
        UpdateLock = 0;
        LogException(e, QStringLiteral("TFrameUseConfigShared.acLoadExecute()"));
        return false;
    }
}

void TFrameUseConfigShared::loadFromFileDialog()
{
    // An empty name means the dialog was cancelled.
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Setting files (*.cfg);;All files (*)"));
    if (!file.isEmpty())
        LoadConfigurationFromFile(file);
}

// ---- the save frame -----------------------------------------------------------------------------

TFrameSaveConfigShared::TFrameSaveConfigShared(QWidget* parent)
    : TCustomBaseFrame(QStringLiteral("FrameSaveConfigShared"), parent)
    , Texts(QStringLiteral("csSaveConfig"))
{
    LoadDataFrameTexts(Texts, QStringLiteral("FrameSaveConfigShared"));
    setToolTip(Texts.GetConstant(QStringLiteral("Hint")));
    editListConfigSave = new QComboBox(this);
    editListConfigSave->setObjectName(QStringLiteral("editListConfigSave"));
    editListConfigSave->setEditable(true);
    // NoInsert keeps a typed name from being added to the list on Enter. The list is refilled from
    // the collection only.
    editListConfigSave->setInsertPolicy(QComboBox::NoInsert);
    cxbtSettings = uFrameUseConfigShared_detail::SettingsButton(this);
    acSaveSettingsToRegistry = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acSaveSettingsToRegistry", true);
    acSaveSettingsToFile = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acSaveSettingsToFile", true);
    acDeleteSettings = uFrameUseConfigShared_detail::FrameAction(this, Texts, "acDeleteSettings", true);
    uFrameUseConfigShared_detail::SetSettingsActions(cxbtSettings, acSaveSettingsToRegistry,
                                                     {acSaveSettingsToFile, acDeleteSettings});
    uFrameUseConfigShared_detail::LayFrameRow(this, editListConfigSave, cxbtSettings);
    connect(editListConfigSave, &QComboBox::editTextChanged, this, [this] { updateActions(); });
    connect(acSaveSettingsToRegistry, &QAction::triggered, this, [this] { SaveConfigurationList(); });
    connect(acSaveSettingsToFile, &QAction::triggered, this, &TFrameSaveConfigShared::saveToFileDialog);
    connect(acDeleteSettings, &QAction::triggered, this, &TFrameSaveConfigShared::deleteSettings);
    updateActions();
    lang_ = std::make_unique<TFrameLanguageController>(this);
    lang_->AddFrameStorage(&Texts);
    lang_->FrameLoaded();
}

TFrameSaveConfigShared* TFrameSaveConfigShared::CreateFrame(QWidget* panel, TFrameUseConfigShared* useFrame)
{
    auto* f = new TFrameSaveConfigShared(panel);
    // The save frame writes into this use frame's collection and list. Without a use frame, saving
    // and deleting do nothing.
    f->UseFrame = useFrame;
    TCustomBaseFrame::CreateBaseFrame(f, panel);
    return f;
}

void TFrameSaveConfigShared::updateActions()
{
    // Names are lowered and trimmed, so " Export " is saved as "export". "none" in any letter case
    // is refused because it would collide with the placeholder.
    const QString name = LowerTrim(editListConfigSave->currentText());
    const bool ok = !name.isEmpty() && name != QLatin1String("none");
    acSaveSettingsToRegistry->setEnabled(ok);
    acSaveSettingsToFile->setEnabled(ok);
    acDeleteSettings->setEnabled(editListConfigSave->count() > 0);
}

void TFrameSaveConfigShared::GetConfigName(QString& name) const
{
    name = LowerTrim(editListConfigSave->currentText());
}

void TFrameSaveConfigShared::GetSettingList(const QString& name)
{
    if (!UseFrame || !UseFrame->Configurations)
        return;
    // The list is refilled from the collection's names while the use frame's counter is raised.
    // The typed name is then shown lowered, or empty when it is "none".
    ++UseFrame->UpdateLock;
    editListConfigSave->clear();
    editListConfigSave->addItems(UseFrame->Configurations->Names());
    const QString n = LowerTrim(name);
    editListConfigSave->setEditText(n == QLatin1String("none") ? QString() : n);
    --UseFrame->UpdateLock;
    updateActions();
}

bool TFrameSaveConfigShared::SaveConfigurationList()
{
    try {
        if (!UseFrame)
            return false;
        if (!UseFrame->Configurations)
            UseFrame->Configurations = std::make_unique<TStringListCollection>();
        const QString name = LowerTrim(editListConfigSave->currentText());
        if (name.isEmpty() || name == QLatin1String("none"))
            return false;
        // GetList creates the entry when it is new, so the name already exists when GetSettingList
        // refills the list. The old lines are cleared before the hook and the control values are
        // added.
        QStringList& lines = UseFrame->Configurations->GetList(name);
        lines.clear();
        GetSettingList(name);
        if (OnBeforeSaveConfiguration)
            OnBeforeSaveConfiguration(lines);
        UseFrame->CollectValues(lines);
        // When the registry save fails, nothing is selected in the use frame and no message is
        // shown.
        if (!UseFrame->SaveConfigurationToRegistry())
            return false;
        if (ShowSavedMessage)
            ShowMessageInfo(Texts.GetConstant(QStringLiteral("cvSettingsSaved")));
        ++UseFrame->UpdateLock;
        int index = -1;
        // The use frame's list is searched with exact letter case, which works because saved names
        // are already lowered. A new name is appended. Selecting it under the lock keeps the
        // values just collected from being applied back to the controls.
        for (int i = 1; i < UseFrame->editListConfigUse->count() && index < 0; ++i)
            if (UseFrame->editListConfigUse->itemText(i) == name)
                index = i;
        if (index < 0) {
            UseFrame->editListConfigUse->addItem(name);
            index = UseFrame->editListConfigUse->count() - 1;
        }
        UseFrame->editListConfigUse->setCurrentIndex(index);
        --UseFrame->UpdateLock;
        return true;
    } catch (const std::exception& e) {
        if (UseFrame)
            UseFrame->UpdateLock = 0;
        LogException(e, QStringLiteral("TFrameSaveConfigShared.SaveConfigurationList()"));
        return false;
    }
}

bool TFrameSaveConfigShared::SaveConfigurationListSilent()
{
    // Only the message is suppressed for this one save; the flag is restored afterwards.
    const bool show = ShowSavedMessage;
    ShowSavedMessage = false;
    const bool r = SaveConfigurationList();
    ShowSavedMessage = show;
    return r;
}

QString TFrameSaveConfigShared::ProposedFileName() const
{
    // Combines the folder of the last saved file, a '/', the lowered name and ".cfg". For example,
    // folder "cfg" and name " Export" give "cfg/export.cfg". With no folder yet, only "export.cfg"
    // is given.
    QString folder = lastFolder_.trimmed();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + LowerTrim(editListConfigSave->currentText()) + QStringLiteral(".cfg");
}

bool TFrameSaveConfigShared::SaveConfigurationToFile(const QString& fileName)
{
    try {
        // The configuration is first stored in the collection and the registry, so the file holds
        // the same lines. A true result also means UseFrame and its collection exist.
        if (!SaveConfigurationListSilent())
            return false;
        const QString name = LowerTrim(editListConfigSave->currentText());
        const QStringList lines = UseFrame->Configurations->GetList(name);
        QSaveFile f(fileName);
        const QByteArray bytes = UnicodeToAnsi(JoinListLines(lines));
        // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
        // as it was.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
        lastFolder_ = QFileInfo(fileName).path();
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TFrameSaveConfigShared.acSaveSettingsToFileExecute()"));
        return false;
    }
}

void TFrameSaveConfigShared::saveToFileDialog()
{
    const QString file = QFileDialog::getSaveFileName(this, QString(), ProposedFileName(),
                                                      QStringLiteral("Setting files (*.cfg);;All files (*)"));
    if (!file.isEmpty())
        SaveConfigurationToFile(file);
}

void TFrameSaveConfigShared::deleteSettings()
{
    if (!UseFrame)
        return;
    const QString name = LowerTrim(editListConfigSave->currentText());
    // The use frame asks for confirmation. Declining it changes nothing here.
    if (!UseFrame->DeleteConfigurationFromList(name, true))
        return;
    // MatchFixedString ignores letter case. After the removal, the first remaining name is
    // selected, or nothing when the list is empty.
    const int i = editListConfigSave->findText(name, Qt::MatchFixedString);
    if (i >= 0)
        editListConfigSave->removeItem(i);
    editListConfigSave->setCurrentIndex(editListConfigSave->count() > 0 ? 0 : -1);
}
