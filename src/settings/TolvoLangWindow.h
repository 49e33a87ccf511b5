#pragma once
// The translation controller of one window (dialog, child window, wizard, frame): it knows
// which Qt properties of which objects of the window are translatable, gives each a number
// (the numbers of the window's section in ".lng" files), remembers each one's default text
// and puts the texts of a translation section into the window, or the defaults back for the
// built-in language. It also translates the window's constant storages, whose sections are
// "<window>_<storage>".
//
// The window's table of translatable properties is built by walking the window's objects
// and their QMetaObject properties (BuildLangTable), or given by the window (SetLangTable).
// Objects are found by their object name; the window itself has the empty path.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "TolvoLang.h"

class QObject;
class TConstantStorage;

// One translatable property: "<object>.<property>" has the text number Number.
struct TTolvoLang_PropEntry {
    qint32 Number = 0;
    QString ComponentPath; // object name; empty for the window itself
    QString PropPath;      // the Qt property name
    QString DefaultText;
};

enum TTolvoLangControllerOption {
    tolvolcoAutoSaveLangSource = 1,
    tolvolcoIgnoreEmptyProps = 2,
    tolvolcoIgnoreNonAlphaProps = 4,
    tolvolcoIgnoreFontProps = 8,
};

// While on, windows built in bulk without being shown skip refreshing their defaults.
void SetLangUpdatesSuspended(bool on);
bool LangUpdatesSuspended();

// true when the text holds an ASCII letter or a character above U+040D (a Cyrillic letter)
bool TolvoLangHasAlpha(const QString& text);
// "*" and "?" wildcards, letter case ignored
bool TolvoLangMatchesMask(const QString& subject, const QString& mask);
// The section for a window name: the name itself, else the name without its trailing run of
// the digits 1 to 9 (a "0" ends the run; a name of such digits only is tried unchanged).
const TTolvoLang_CompTranslation* FindWindowSection(const TTolvoLang_CompTranslations* translation,
                                                    const QString& name);

class TTolvoWindowLanguageController : public TTolvoLanguageController {
public:
    // window: the object whose named descendants are translated (not owned)
    explicit TTolvoWindowLanguageController(QObject* window);
    ~TTolvoWindowLanguageController() override;

    QStringList IgnoreList;              // the window's own masks
    bool UseComponentIgnoreList = false; // use IgnoreList instead of the manager's
    int Options = tolvolcoIgnoreEmptyProps | tolvolcoIgnoreNonAlphaProps | tolvolcoIgnoreFontProps |
                  tolvolcoAutoSaveLangSource;
    QString SectionName; // empty: the window's object name
    std::function<void()> OnLanguageChanging;
    std::function<void()> OnLanguageChanged;

    QObject* Window() const { return window_.data(); }

    // The table as the window keeps it. SetLangTable drops entries whose object is gone.
    QList<TTolvoLang_PropEntry> LangTable() const { return entries_; }
    void SetLangTable(const QList<TTolvoLang_PropEntry>& entries);
    // Walks the window: properties not in the table get the next free numbers, entries
    // whose property no longer holds a translatable text are dropped; defaults refreshed.
    void BuildLangTable();
    // The table as text lines "<object>.<property>=<number>" and back (the window's own table).
    QStringList LangTableLines() const;
    void SetLangTableLines(const QStringList& lines);

    void AddConstantStorage(TConstantStorage* storage);

    // The window is built: defaults become the texts the window shows now (creating the
    // table when it is empty), then the current language is applied.
    void Loaded();

    void ApplyTranslation(const TTolvoLang_CompTranslations* translation) override;

    // "<object>.<property>=<number, 8 digits>,<default>" lines and one section per storage
    QString WriteLangSource() const;

    // the masks in effect: IgnoreList, or the manager's list, plus the Qt properties that
    // never hold interface texts
    QStringList EffectiveIgnoreMasks() const;

private:
    QString windowName() const;
    QObject* findObject(const QString& path) const;
    void refresh(bool create);

    QPointer<QObject> window_;
    QList<TTolvoLang_PropEntry> entries_;
    struct StorageEntry {
        TConstantStorage* storage;
        QString defaultText;
    };
    QList<StorageEntry> storages_;
};
