/*
 * Binds setting keys to dialog controls or to accessor callbacks, and moves a configuration's
 * values into those bindings and back, all as text. Each Bind call appends items through add,
 * which numbers them in binding order and also indexes them by normalized key. toControls and
 * fromControls then walk the items in that order. A key whose registered scope is a
 * configuration-list type is read from and written to the configuration's own value. Any other key
 * is used only when withGlobals is set, and then goes to the global settings. The Lists registry
 * holds at most one list per settings object: CreateControlList makes it and FreeControlList
 * destroys it.
 */
#include "uSettingControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

#include "uStringListCollection.h"
#include "uUtils.h"

namespace uSettingControls_detail {
// A function-local static, so the map is built on first use. The map owns each list through
// unique_ptr, so erasing an entry destroys that list and all its items.
std::map<TCustomManagerSettings*, std::unique_ptr<TSettingControlList>>& Lists()
{
    static std::map<TCustomManagerSettings*, std::unique_ptr<TSettingControlList>> lists;
    return lists;
}

QString ClassOf(const QObject* o)
{
    // Used only in error texts; a null control is named "nil".
    return o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("nil");
}

// Picks the default property kind from the control's class: 3 for a spin box's value, 4 for a
// button's checked state, 1 for the text of combo boxes and line or plain-text edits. Other
// classes get 0, and toControls and fromControls reject them with NotSupported.
quint8 KindOf(const QObject* c)
{
    if (qobject_cast<const QSpinBox*>(c))
        return 3;
    if (qobject_cast<const QAbstractButton*>(c))
        return 4;
    if (qobject_cast<const QComboBox*>(c) || qobject_cast<const QLineEdit*>(c) || qobject_cast<const QPlainTextEdit*>(c))
        return 1;
    return 0;
}

// Thrown when an item's property kind does not fit its control's class, for example a line edit
// whose kind was set to 3.
[[noreturn]] void NoProperty(const QObject* c)
{
    throw ESettingsError(QStringLiteral("Class \"%1\" not has defined property name").arg(ClassOf(c)));
}

[[noreturn]] void NotSupported(const QObject* c)
{
    throw ESettingsError(QStringLiteral("Class \"%1\" not supported").arg(ClassOf(c)));
}

// The item texts in list order. fromControls uses them both as the history to extend and as the
// text stored for a history item.
QStringList ComboItems(const QComboBox* c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}
} // namespace uSettingControls_detail

TSettingControlList::TSettingControlList(TCustomManagerSettings* settings)
    : Settings(settings)
{
}

TSettingControlList::~TSettingControlList() = default;

TSettingControlItem& TSettingControlList::add(const QString& key)
{
    // Indexes come from next_ and only grow, so ItemsByIndex, a std::map, is walked in binding
    // order. If a key is bound twice, both items stay in ItemsByIndex, but ItemsByKey points only
    // at the later one.
    auto item = std::make_unique<TSettingControlItem>();
    item->Key = key;
    // The reference stays valid after the move because the item lives on the heap, owned by the
    // unique_ptr.
    TSettingControlItem& ref = *item;
    ItemsByIndex[next_++] = std::move(item);
    ItemsByKey[NormalizeSettingKey(key)] = &ref;
    return ref;
}

// The binding kind stays 0, so the control itself is read and written; the property kind follows
// the control's class.
void TSettingControlList::BindControl(QObject* control, const QString& key)
{
    TSettingControlItem& item = add(key);
    item.Control = control;
    item.PropertyKind = uSettingControls_detail::KindOf(control);
}

// Two items for one control. The first, under historyKey, is the item list; the second, under key,
// is the box's current text. Because the history item comes first, toControls refills the list
// before it shows the text.
void TSettingControlList::BindComboBox(QObject* comboBox, const QString& key, const QString& historyKey)
{
    TSettingControlItem& items = add(historyKey);
    items.Control = comboBox;
    items.ComboItems = true;
    items.PropertyKind = 1;
    BindControl(comboBox, key);
}

// One item per key, all sharing the same callbacks; the callbacks receive the key to tell the
// items apart.
void TSettingControlList::BindTextAccessors(const QStringList& keys, std::function<void(const QString&, const QString&)> setText,
                                            std::function<void(const QString&, QString&)> getText)
{
    for (const QString& k : keys) {
        TSettingControlItem& item = add(k);
        item.BindingKind = 1;
        item.SetText = setText;
        item.GetText = getText;
    }
}

void TSettingControlList::BindBooleanAccessors(const QStringList& keys, std::function<void(const QString&, bool)> setBoolean,
                                               std::function<bool(const QString&)> getBoolean)
{
    for (const QString& k : keys) {
        TSettingControlItem& item = add(k);
        item.BindingKind = 2;
        item.SetBoolean = setBoolean;
        item.GetBoolean = getBoolean;
    }
}

void TSettingControlList::BindIntegerAccessors(const QStringList& keys, std::function<void(const QString&, int)> setInteger,
                                               std::function<int(const QString&)> getInteger)
{
    for (const QString& k : keys) {
        TSettingControlItem& item = add(k);
        item.BindingKind = 3;
        item.SetInteger = setInteger;
        item.GetInteger = getInteger;
    }
}

void TSettingControlList::SetPropertyKind(const QString& key, quint8 kind)
{
    // Throws when the key was never bound. Example: after BindControl(combo, key), kind 2 makes
    // the box store its item index instead of its text. For a key bound twice, only the later item
    // changes.
    const auto it = ItemsByKey.find(NormalizeSettingKey(key));
    if (it == ItemsByKey.end())
        throw ESettingsError(QStringLiteral("Not found const \"%1\"").arg(key));
    it->second->PropertyKind = kind;
}

// The checks run in this order. A configuration-scoped key must have a value in config; a null
// config or a missing value throws. Any other key returns false while withGlobals is off, before
// the unknown-key check. So an unregistered key is skipped silently without globals, but throws
// with them.
bool TSettingControlList::readValue(TConfigItem* config, const QString& key, bool withGlobals, QString& text) const
{
    const TRegValueInfo* info = Settings->KeyInfo(key);
    if (info && IsConfigListTypes(info->Scope)) {
        TSettingValue* v = config ? config->FindValue(key) : nullptr;
        if (!v)
            throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
        text = v->GetAsString();
        return true;
    }
    if (!withGlobals)
        return false;
    if (!info)
        throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
    text = Settings->GetString(key);
    return true;
}

// Mirrors readValue with the same order of checks. The value is set through SetAsString on the
// configuration value, or through SetString on the settings.
bool TSettingControlList::writeValue(TConfigItem* config, const QString& key, bool withGlobals, const QString& text)
{
    const TRegValueInfo* info = Settings->KeyInfo(key);
    if (info && IsConfigListTypes(info->Scope)) {
        TSettingValue* v = config ? config->FindValue(key) : nullptr;
        if (!v)
            throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
        v->SetAsString(text);
        return true;
    }
    if (!withGlobals)
        return false;
    if (!info)
        throw ESettingsError(QStringLiteral("Not found registered constants \"%1\"").arg(key));
    Settings->SetString(key, text);
    return true;
}

void TSettingControlList::toControls(TConfigItem* config, bool withGlobals)
{
    using namespace uSettingControls_detail;
    for (auto& [index, ptr] : ItemsByIndex) {
        TSettingControlItem& item = *ptr;
        QString text;
        if (!readValue(config, item.Key, withGlobals, text))
            continue;
        // The text is parsed both ways once for every binding. " -1 " gives the number -1 and the
        // flag true. "TRUE" gives the flag true, but it is not a number, so it yields 0. "yes"
        // gives 0 and false.
        bool ok = false;
        const int number = text.trimmed().toInt(&ok);
        const bool flag = text.trimmed() == QLatin1String("1") || text.trimmed() == QLatin1String("-1") ||
                          text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        // Accessor bindings get the value and skip the control handling below. A missing callback
        // is skipped.
        switch (item.BindingKind) {
        case 1:
            if (item.SetText)
                item.SetText(item.Key, text);
            continue;
        case 2:
            if (item.SetBoolean)
                item.SetBoolean(item.Key, flag);
            continue;
        case 3:
            if (item.SetInteger)
                item.SetInteger(item.Key, ok ? number : 0);
            continue;
        default:
            break;
        }
        QObject* c = item.Control;
        if (auto* combo = qobject_cast<QComboBox*>(c)) {
            // The history's lines replace the items. The typed text is put back because clearing
            // the box empties it.
            if (item.ComboItems) {
                const QString shown = combo->currentText();
                combo->clear();
                combo->addItems(SplitListLines(text));
                combo->setEditText(shown);
            } else if (item.PropertyKind == 1) {
                // The text is added as an item when no item matches it exactly, case included, so
                // a non-editable box can still select it through the second findText.
                if (combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
                    combo->addItem(text);
                if (combo->isEditable())
                    combo->setEditText(text);
                else
                    combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
            } else if (item.PropertyKind == 2) {
                // Text that is not a number selects index -1, which leaves no item selected.
                combo->setCurrentIndex(ok ? number : -1);
            } else {
                NoProperty(c);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
            if (item.PropertyKind != 1)
                NoProperty(c);
            edit->setText(text);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
            if (item.PropertyKind != 1)
                NoProperty(c);
            memo->setPlainText(text);
        } else if (auto* spin = qobject_cast<QSpinBox*>(c)) {
            if (item.PropertyKind != 3)
                NoProperty(c);
            spin->setValue(ok ? number : 0); // the box keeps it within its minimum and maximum
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            if (item.PropertyKind != 4)
                NoProperty(c);
            button->setChecked(flag);
            // dependent controls follow even when the state did not change
            emit button->clicked(flag);
            emit button->toggled(flag);
        } else {
            NotSupported(c);
        }
    }
}

void TSettingControlList::fromControls(TConfigItem* config, bool withGlobals)
{
    using namespace uSettingControls_detail;
    // history first: every bound combo box keeps its text as the newest entry
    for (auto& [index, ptr] : ItemsByIndex) {
        // Skipped here: history items themselves, the currentconfigname key, boxes bound by index,
        // and non-editable boxes.
        auto* combo = qobject_cast<QComboBox*>(ptr->Control);
        if (!combo || ptr->ComboItems || NormalizeSettingKey(ptr->Key) == QLatin1String("currentconfigname") ||
            ptr->PropertyKind != 1 || !combo->isEditable())
            continue;
        QStringList items = ComboItems(combo);
        const QString text = combo->currentText().trimmed();
        // The list that AddToMRUList makes, capped at SettingComboHistoryCount, replaces the
        // items. The trimmed text is then put back into the edit field, because clear() emptied
        // it.
        AddToMRUList(items, text, SettingComboHistoryCount);
        combo->clear();
        combo->addItems(items);
        combo->setEditText(text);
    }
    for (auto& [index, ptr] : ItemsByIndex) {
        TSettingControlItem& item = *ptr;
        QString text;
        // Accessor values are stored as text. A Boolean is stored as "1" or "0", and a missing
        // getter stores "0". A missing integer getter also stores "0". A missing text getter
        // stores "".
        switch (item.BindingKind) {
        case 1:
            if (item.GetText)
                item.GetText(item.Key, text);
            writeValue(config, item.Key, withGlobals, text);
            continue;
        case 2:
            writeValue(config, item.Key, withGlobals, item.GetBoolean && item.GetBoolean(item.Key) ? "1" : "0");
            continue;
        case 3:
            writeValue(config, item.Key, withGlobals, QString::number(item.GetInteger ? item.GetInteger(item.Key) : 0));
            continue;
        default:
            break;
        }
        QObject* c = item.Control;
        if (auto* combo = qobject_cast<QComboBox*>(c)) {
            // History lines are joined with CRLF; toControls splits them again with
            // SplitListLines.
            if (item.ComboItems)
                text = ComboItems(combo).join(QStringLiteral("\r\n"));
            else if (item.PropertyKind == 1)
                text = combo->currentText();
            else if (item.PropertyKind == 2)
                text = QString::number(combo->currentIndex());
            else
                NoProperty(c);
        } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
            if (item.PropertyKind != 1)
                NoProperty(c);
            text = edit->text();
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) {
            if (item.PropertyKind != 1)
                NoProperty(c);
            text = memo->toPlainText();
        } else if (auto* spin = qobject_cast<QSpinBox*>(c)) {
            if (item.PropertyKind != 3)
                NoProperty(c);
            text = QString::number(spin->value());
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            if (item.PropertyKind != 4)
                NoProperty(c);
            text = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        } else {
            NotSupported(c);
        }
        // The false that writeValue returns for a skipped global key is ignored.
        writeValue(config, item.Key, withGlobals, text);
    }
}

void TSettingControlList::ConfigToControls(TConfigItem* config)
{
    // Without globals, so only configuration-scoped keys move; other bound keys are skipped.
    toControls(config, false);
}

void TSettingControlList::ConfigNameToControls(const QString& name)
{
    // A blank name means the current configuration. A name that is not found leaves the controls
    // untouched.
    TConfigItem* c = name.trimmed().isEmpty() ? Settings->CurrentConfig : Settings->FindConfigItem(name);
    if (c)
        toControls(c, false);
}

void TSettingControlList::SettingsToControls(const QString& name)
{
    // Same choice of configuration, but global keys are filled too.
    TConfigItem* c = name.trimmed().isEmpty() ? Settings->CurrentConfig : Settings->FindConfigItem(name);
    if (c)
        toControls(c, true);
}

void TSettingControlList::ControlsToSettings(const QString& name)
{
    // Same choice of configuration; global keys are written back to the settings as well.
    TConfigItem* c = name.trimmed().isEmpty() ? Settings->CurrentConfig : Settings->FindConfigItem(name);
    if (c)
        fromControls(c, true);
}

void TSettingControlList::ControlsToConfig(TConfigItem* config)
{
    fromControls(config, false);
}

TSettingControlList* ControlList(TCustomManagerSettings* settings)
{
    auto& lists = uSettingControls_detail::Lists();
    const auto it = lists.find(settings);
    // Null until CreateControlList has run for these settings.
    return it == lists.end() ? nullptr : it->second.get();
}

TSettingControlList* CreateControlList(TCustomManagerSettings* settings)
{
    // Calling it again for the same settings returns the list that already exists, with its
    // bindings.
    auto& slot = uSettingControls_detail::Lists()[settings];
    if (!slot)
        slot = std::make_unique<TSettingControlList>(settings);
    return slot.get();
}

void FreeControlList(TCustomManagerSettings* settings)
{
    // Destroys the list and its items; pointers obtained from ControlList are no longer usable
    // afterwards.
    uSettingControls_detail::Lists().erase(settings);
}
