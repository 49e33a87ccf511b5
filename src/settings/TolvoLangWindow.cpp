/*
 * Keeps, for one window, a numbered table of translatable string properties and applies
 * translations to it. refresh walks the window and its uniquely named descendants. It reads each
 * object's string properties through the meta-object system, filters them by ignore masks and by
 * the Options flags, and matches them to table entries by object and property name. Loaded
 * refreshes the defaults, creating the table only when it is empty, and asks the language manager
 * to translate. ApplyTranslation then writes the section's text or the stored default into each
 * property.
 */
#include "TolvoLangWindow.h"

#include <QMetaProperty>
#include <QObject>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <atomic>

#include "uExceptionLog.h"
#include "uSharedConstants.h"

namespace TolvoLangWindow_detail {

// Qt properties that hold no interface text: style, file names, data the user edits
const QStringList& QtNonTextMasks()
{
    // Built once on first use. Each mask starts with "*" so it matches the property on any object,
    // including the window itself, whose subject has an empty path, such as ".styleSheet".
    static const QStringList masks = {
        QStringLiteral("*.styleSheet"),    QStringLiteral("*.windowFilePath"), QStringLiteral("*.windowRole"),
        QStringLiteral("*.inputMask"),     QStringLiteral("*.html"),           QStringLiteral("*.markdown"),
        QStringLiteral("*.plainText"),     QStringLiteral("*.documentTitle"),  QStringLiteral("*.selectedText"),
        QStringLiteral("*.displayFormat"), QStringLiteral("*.currentText"),    QStringLiteral("*.windowIconText"),
        QStringLiteral("*.shortcut"),      QStringLiteral("*.objectName"),
    };
    return masks;
}

// Returns true on the first mask that matches, so an empty mask list ignores nothing.
bool Matches(const QString& subject, const QStringList& masks)
{
    for (const QString& m : masks)
        if (TolvoLangMatchesMask(subject, m))
            return true;
    return false;
}

// the translatable text properties of an object, in declaration order
QList<QMetaProperty> TextProperties(const QObject* o)
{
    QList<QMetaProperty> out;
    const QMetaObject* mo = o->metaObject();
    // Walks every property, inherited ones included, from index 0 up, so base-class properties
    // come first.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (qstrcmp(p.name(), "objectName") == 0)
            continue;
        // Only properties whose type is exactly QString qualify.
        if (p.metaType().id() != QMetaType::QString)
            continue;
        // the value a user edits (an edit's text, a combo's current text) is data
        if (!p.isReadable() || !p.isWritable() || !p.isStored() || p.isUser())
            continue;
        out << p;
    }
    return out;
}

// tolvolcoIgnoreNonAlphaProps is checked first and decides alone. With both flags, "" and "12:30"
// are both dropped because neither holds a letter. With only the empty flag, "12:30" is kept. With
// neither flag, every value is kept.
bool KeepValue(const QString& value, int options)
{
    if (options & tolvolcoIgnoreNonAlphaProps)
        return TolvoLangHasAlpha(value);
    if (options & tolvolcoIgnoreEmptyProps)
        return !value.isEmpty();
    return true;
}

} // namespace TolvoLangWindow_detail

namespace TolvoLangWindow_detail {
std::atomic<bool> UpdatesSuspended{false};
}

void SetLangUpdatesSuspended(bool on)
{
    // One flag is shared by all controllers in the process. It is atomic, so it can be set from
    // one thread and read in another.
    TolvoLangWindow_detail::UpdatesSuspended = on;
}

bool LangUpdatesSuspended()
{
    return TolvoLangWindow_detail::UpdatesSuspended;
}

bool TolvoLangHasAlpha(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Digits, punctuation and blanks never count, so "10 %" gives false and "OK" gives true.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u > 0x040D)
            return true;
    }
    return false;
}

bool TolvoLangMatchesMask(const QString& subject, const QString& mask)
{
    // The expression is compiled on every call, which happens once per mask and property during a
    // walk.
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                    mask, QRegularExpression::UnanchoredWildcardConversion),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(subject);
    // The unanchored search returns the leftmost match, and it counts only when it starts at 0 and
    // covers the whole subject. So "btn*" matches "btnOk" but not "xbtnOk".
    return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == subject.size();
}

const TTolvoLang_CompTranslation* FindWindowSection(const TTolvoLang_CompTranslations* translation,
                                                    const QString& name)
{
    if (!translation)
        return nullptr;
    if (const TTolvoLang_CompTranslation* s = translation->FindSection(name))
        return s;
    // For "Form23", n drops from 6 to 4 and "Form" is looked up.
    qsizetype n = name.size();
    while (n > 0 && name[n - 1] >= QLatin1Char('1') && name[n - 1] <= QLatin1Char('9'))
        --n;
    if (n == 0 || n == name.size())
        return nullptr;
    return translation->FindSection(name.left(n));
}

TTolvoWindowLanguageController::TTolvoWindowLanguageController(QObject* window)
    : window_(window)
{
}

TTolvoWindowLanguageController::~TTolvoWindowLanguageController() = default;

QString TTolvoWindowLanguageController::windowName() const
{
    return window_ ? window_->objectName() : QString();
}

QObject* TTolvoWindowLanguageController::findObject(const QString& path) const
{
    if (!window_)
        return nullptr;
    // An empty path stands for the window. Otherwise the first descendant at any depth with that
    // object name is returned, which is why refresh records only the first object of each name.
    if (path.isEmpty())
        return window_.data();
    return window_->findChild<QObject*>(path, Qt::FindChildrenRecursively);
}

QStringList TTolvoWindowLanguageController::EffectiveIgnoreMasks() const
{
    // The manager's list is consulted only when the window's own list is not in use. The result is
    // a copy.
    QStringList masks = UseComponentIgnoreList ? IgnoreList : LangManager()->IgnoreList();
    masks += TolvoLangWindow_detail::QtNonTextMasks();
    return masks;
}

void TTolvoWindowLanguageController::SetLangTable(const QList<TTolvoLang_PropEntry>& entries)
{
    // The old table is cleared before the new entries are checked, so a call whose objects have
    // all vanished leaves the table empty.
    entries_.clear();
    for (const TTolvoLang_PropEntry& e : entries) {
        QObject* o = findObject(e.ComponentPath);
        if (!o)
            continue; // an object that is gone from the window is dropped silently
        TTolvoLang_PropEntry x = e;
        // The default is whatever the object shows at this moment. A property the object lacks
        // gives an invalid QVariant and so an empty default.
        x.DefaultText = o->property(e.PropPath.toLatin1().constData()).toString();
        entries_ << x;
    }
}

QStringList TTolvoWindowLanguageController::LangTableLines() const
{
    QStringList lines;
    for (const TTolvoLang_PropEntry& e : entries_)
        lines << QStringLiteral("%1.%2=%3").arg(e.ComponentPath, e.PropPath).arg(e.Number);
    return lines;
}

void TTolvoWindowLanguageController::SetLangTableLines(const QStringList& lines)
{
    QList<TTolvoLang_PropEntry> entries;
    for (const QString& line : lines) {
        // For "grp.btnOk.text = 12", eq is the last '=' and dot is the last '.' before it. That
        // gives ComponentPath "grp.btnOk", PropPath "text" and number 12.
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        const qsizetype dot = eq > 0 ? line.lastIndexOf(QLatin1Char('.'), eq) : -1;
        bool ok = false;
        const int number = eq > 0 ? line.mid(eq + 1).trimmed().toInt(&ok) : 0;
        // A line is skipped without notice if it has no '=' after position 0, no '.' before the
        // '=', a non-numeric number, or a number below 1.
        if (dot < 0 || !ok || number <= 0)
            continue;
        TTolvoLang_PropEntry e;
        e.Number = number;
        e.ComponentPath = line.left(dot).trimmed();
        e.PropPath = line.mid(dot + 1, eq - dot - 1).trimmed();
        entries << e;
    }
    // The parsed entries pass through SetLangTable, which drops objects it cannot find and reads
    // the current defaults.
    SetLangTable(entries);
}

void TTolvoWindowLanguageController::refresh(bool create)
{
    if (!window_)
        return;
    const QStringList masks = EffectiveIgnoreMasks();
    // New numbers start after the highest number in the table, and at least at 1. With numbers 3
    // and 7, the next new entry gets 8, and gaps left by dropped entries are never reused.
    qint32 next = 1;
    for (const TTolvoLang_PropEntry& e : entries_)
        next = std::max(next, e.Number + 1);
    // Collects every entry met during the walk, in walk order; with create it becomes the whole
    // table.
    QList<TTolvoLang_PropEntry> seen;

    auto handle = [&](QObject* o, const QString& path) {
        for (const QMetaProperty& p : TolvoLangWindow_detail::TextProperties(o)) {
            const QString prop = QString::fromLatin1(p.name());
            if (TolvoLangWindow_detail::Matches(path + QLatin1Char('.') + prop, masks))
                continue;
            const QString value = p.read(o).toString();
            // An entry matches by exact object name and case-insensitive property name.
            auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TTolvoLang_PropEntry& e) {
                return e.ComponentPath == path && e.PropPath.compare(prop, Qt::CaseInsensitive) == 0;
            });
            if (!TolvoLangWindow_detail::KeepValue(value, Options)) {
                // an entry that exists keeps its number and simply takes the current text
                if (it != entries_.end()) {
                    it->DefaultText = value;
                    seen << *it;
                }
                continue;
            }
            // Without create, an unknown property is passed over and only existing defaults are
            // refreshed.
            if (it != entries_.end()) {
                it->DefaultText = value;
                seen << *it;
            } else if (create) {
                TTolvoLang_PropEntry e{next++, path, prop, value};
                entries_ << e;
                seen << e;
            }
        }
    };

    if (!LangUpdatesSuspended()) {
        // The window's own properties are handled first, under the empty path.
        handle(window_.data(), QString());
        const QList<QObject*> all = window_->findChildren<QObject*>(Qt::FindChildrenRecursively);
        QStringList names;
        for (QObject* o : all) {
            const QString name = o->objectName();
            // unnamed objects and repeated names cannot be found again; objects of a frame
            // or window with its own controller belong to that controller
            if (name.isEmpty() || names.contains(name) || o->property("blOwnLangController").toBool())
                continue;
            bool foreign = false;
            // Walks from the object's parent up to the window. Any ancestor on the way that sets
            // the flag marks the object as another controller's.
            for (QObject* p = o->parent(); p && p != window_; p = p->parent())
                if (p->property("blOwnLangController").toBool())
                    foreign = true;
            if (foreign)
                continue;
            names << name;
            handle(o, name);
        }
    }
    // With create, entries not met in the walk are dropped here: those whose object or property
    // was not found or is now masked. Without create, the table keeps all its entries.
    if (create)
        entries_ = seen;
}

void TTolvoWindowLanguageController::BuildLangTable()
{
    refresh(true);
}

void TTolvoWindowLanguageController::AddConstantStorage(TConstantStorage* storage)
{
    // A null storage is ignored. The default captured here is read again in Loaded.
    if (storage)
        storages_ << StorageEntry{storage, storage->ConstantListText()};
}

void TTolvoWindowLanguageController::Loaded()
{
    try {
        // The table is built from scratch only when it is empty, so a table given through
        // SetLangTable keeps its numbers and only has its defaults refreshed.
        refresh(entries_.isEmpty());
        for (StorageEntry& s : storages_)
            s.defaultText = s.storage->ConstantListText();
        LangManager()->TranslateController(this);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TTolvoLanguageController.Loaded()"));
    }
}

void TTolvoWindowLanguageController::ApplyTranslation(const TTolvoLang_CompTranslations* translation)
{
    // The guard's destructor calls OnLanguageChanged on every way out, including the early return
    // for a vanished window and exception unwinding.
    struct Changed {
        TTolvoWindowLanguageController* c;
        ~Changed()
        {
            if (c->OnLanguageChanged)
                c->OnLanguageChanged();
        }
    } changed{this};
    if (OnLanguageChanging)
        OnLanguageChanging();
    if (!window_)
        return;
    const QString name = SectionName.isEmpty() ? windowName() : SectionName;
    // A null translation gives no section, so every property gets its default back.
    const TTolvoLang_CompTranslation* section = FindWindowSection(translation, name);
    for (const TTolvoLang_PropEntry& e : entries_) {
        QObject* o = findObject(e.ComponentPath);
        if (!o)
            continue;
        QString value = e.DefaultText;
        QString t;
        // A number missing from the section also falls back to the default, so untranslated texts
        // stay in the built-in language.
        if (section && section->Find(e.Number, &t))
            value = t;
        o->setProperty(e.PropPath.toLatin1().constData(), value);
    }
    // Storages are translated from the defaults captured in AddConstantStorage or Loaded, not from
    // their current text, so repeated translations do not compound.
    for (const StorageEntry& s : storages_)
        s.storage->SetConstantListText(TranslateConstantListText(
            s.defaultText, ConstantStorageSectionName(windowName(), s.storage->Name()), translation));
}

QString TTolvoWindowLanguageController::WriteLangSource() const
{
    QStringList out;
    for (const TTolvoLang_PropEntry& e : entries_)
        out << QStringLiteral("%1%2=%3,%4")
                   .arg(e.ComponentPath.isEmpty() ? QString() : e.ComponentPath + QLatin1Char('.'), e.PropPath)
                   .arg(e.Number, 8, 10, QLatin1Char('0'))
                   .arg(EncodeControlChars(e.DefaultText));
    for (const StorageEntry& s : storages_) {
        out << QString() << QStringLiteral("[%1]").arg(ConstantStorageSectionName(windowName(), s.storage->Name()));
        const QStringList lines = s.defaultText.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            // Storage lines are numbered by their 1-based position in the default text, with lines
            // lacking '=' still counted. So "A=x\n\nB=y" gives A=00000001,x and B=00000003,y.
            out << QStringLiteral("%1=%2,%3").arg(lines[i].left(eq)).arg(i + 1, 8, 10, QLatin1Char('0')).arg(lines[i].mid(eq + 1));
        }
    }
    return out.join(QLatin1Char('\n'));
}
