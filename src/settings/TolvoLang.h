#pragma once
// The translation engine: the list of installed translation files (one per language), the
// reading of ".lng" files, the named-constant sets, and the switch of the user interface
// language that reaches every registered translation controller.
//
// English (United States), language id 1033, is the built-in language: its texts are the
// ones the windows and constant storages carry themselves; switching back to it restores them.
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "uExceptions.h"

BL_DECLARE_EXCEPTION(ETolvoLangError, Exception)

using TLangID = quint16;
constexpr TLangID TolvoLangDefaultLangID = 1033;
// the highest constant-stream version this program reads
constexpr int TolvoLangConstStreamVersion = 3;

// ---- text routines ----------------------------------------------------------------------

// Tab -> "\t", a line break (CR LF, LF CR, CR or LF) -> "\n", "\" -> "\\", other control
// characters -> "\" + two decimal digits.
QString EncodeControlChars(const QString& text);
// The reverse: "\" + two digits -> that character, "\\" -> "\", "\n" -> line break,
// "\t" -> tab; any other backslash is kept as it is.
QString DecodeControlChars(const QString& text);
// Removes the blank that translators put after "%" or "\" ("% s" -> "%s", "\ n" -> "\n").
QString FixTranslatedFormatString(const QString& text);

// ---- language ids -----------------------------------------------------------------------

// The display name of a language id ("German (Germany)"); the id in decimal when unknown.
QString GetLanguageNameByID(TLangID id);
// The locale name of a language id ("de_DE"); empty when unknown.
QString GetLocaleNameByLangID(TLangID id);
// The language id of a locale name ("de_DE", "de-DE", "de"); 0 when unknown.
TLangID GetLangIDByLocaleName(const QString& localeName);
// The language id of the user's own locale; the default id when it is not in the table.
TLangID GetUserDefaultLangID();

// ---- named constants --------------------------------------------------------------------

struct TTolvoLang_Constant {
    QString Name;
    QString Value;
    QString DefaultValue;
    bool DoNotTranslate = false;
};

// Named constants sorted by name (letter case ignored); names are identifiers, unique.
class TTolvoLang_Constants {
public:
    bool AutoSaveLangSource = false;

    int Count() const { return int(items_.size()); }
    const TTolvoLang_Constant& Item(int index) const { return items_[size_t(index)]; }
    // position of the name, -1 when absent
    int IndexOf(const QString& name) const;
    bool Exists(const QString& name) const { return IndexOf(name) >= 0; }
    // adds a constant whose current and default value is the value; raises on a bad or
    // duplicate name
    void Add(const QString& name, const QString& value, bool doNotTranslate = false);
    // the current value; raises "Constant "%s" not found"
    QString Value(const QString& name) const;
    void SetValue(int index, const QString& value) { items_[size_t(index)].Value = value; }
    void Clear() { items_.clear(); }
    // every constant takes its default value (from == nullptr) or, when the other set holds
    // its name, the other set's value
    void TakeValuesFrom(const TTolvoLang_Constants* from);

    // reads a constant stream of version 0 to 3 (the 8-bit texts of versions 0 to 2 are in
    // the program's 8-bit code page); the set is cleared first
    void LoadFromStream(QIODevice& stream);
    void LoadFromBytes(const QByteArray& bytes);

    static bool IsValidName(const QString& name);

private:
    std::vector<TTolvoLang_Constant> items_;
};

// ---- translation files ------------------------------------------------------------------

// One section of a translation file: texts by number (sorted, numbers unique).
class TTolvoLang_CompTranslation {
public:
    explicit TTolvoLang_CompTranslation(const QString& name) : Name(name) {}
    QString Name;
    int Count() const { return int(items_.size()); }
    // raises "Duplicate property value translation ID (%d)"
    void Add(qint32 number, const QString& text);
    // the text of the number; false when the section has none
    bool Find(qint32 number, QString* text) const;
    const std::vector<std::pair<qint32, QString>>& Items() const { return items_; }

private:
    std::vector<std::pair<qint32, QString>> items_;
};

// One translation file in memory: header parameters, named constants, sections.
class TTolvoLang_CompTranslations {
public:
    QList<std::pair<QString, QString>> Params;
    TTolvoLang_Constants Constants;

    void Clear();
    // the header parameter's value; empty when absent
    QString Param(const QString& name) const;
    // the section of that name (letter case ignored); nullptr when absent
    const TTolvoLang_CompTranslation* FindSection(const QString& name) const;
    int SectionCount() const { return int(sections_.size()); }
    const TTolvoLang_CompTranslation& Section(int index) const { return *sections_[size_t(index)]; }

    // reads a whole file (headerOnly: stops at the first section line); raises
    // "Loading translations failed.\r\nLine %d: %s" for a faulty line; file errors raise
    void LoadFromFile(const QString& fileName, bool headerOnly = false);
    void LoadFromLines(const QStringList& lines, bool headerOnly = false);

private:
    TTolvoLang_CompTranslation* section(const QString& name);
    std::vector<std::unique_ptr<TTolvoLang_CompTranslation>> sections_;
};

// Reads a text file: a byte-order mark selects its Unicode encoding, any other file is in
// the program's 8-bit code page. Raises EFOpenError when the file cannot be read.
QStringList ReadTranslationFileLines(const QString& fileName);

// ---- registered languages -----------------------------------------------------------------

// kind: 0 resource by name, 1 resource by number, 2 file
struct TTolvoLang_LangResource {
    quint8 Kind = 2;
    QString Name; // resource or file name
    int ResourceNumber = 0;
    TLangID LangID = 0;
};
using TTolvoLang_LangResources = QList<TTolvoLang_LangResource>;

// sorted masks without duplicates
using TTolvoLang_IgnoreList = QStringList;

// ---- controllers ----------------------------------------------------------------------------

// Base of every translation controller: registers itself with the manager for its whole life.
// The manager calls ApplyTranslation with the loaded translation, or nullptr for the built-in
// language, on the thread that switches the language.
class TTolvoLanguageController {
public:
    TTolvoLanguageController();
    virtual ~TTolvoLanguageController();
    TTolvoLanguageController(const TTolvoLanguageController&) = delete;
    TTolvoLanguageController& operator=(const TTolvoLanguageController&) = delete;

    virtual void ApplyTranslation(const TTolvoLang_CompTranslations* translation) = 0;
};

class TConstantStorage;

// The controller of a module that holds constant storages only (the shared text modules):
// each storage's section is "<owner>_<storage>"; the storage's text at AddStorage is its
// built-in text, put back for the built-in language.
class TTolvoConstantStorageController : public TTolvoLanguageController {
public:
    explicit TTolvoConstantStorageController(const QString& ownerName);
    ~TTolvoConstantStorageController() override;
    void AddStorage(TConstantStorage* storage);
    void ApplyTranslation(const TTolvoLang_CompTranslations* translation) override;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// The section of a constant storage in translation files: owner name, "_", storage name.
QString ConstantStorageSectionName(const QString& ownerName, const QString& storageName);
// The text of a constant storage in the given translation: each line "key=text" whose
// position (counted from 1) has a text in the storage's section takes that text, encoded.
QString TranslateConstantListText(const QString& defaultText, const QString& sectionName,
                                  const TTolvoLang_CompTranslations* translation);

// ---- the manager ----------------------------------------------------------------------------

class TTolvoLanguageManager {
public:
    TTolvoLanguageManager();
    ~TTolvoLanguageManager();
    TTolvoLanguageManager(const TTolvoLanguageManager&) = delete;
    TTolvoLanguageManager& operator=(const TTolvoLanguageManager&) = delete;

    bool AddLanguageFile(const QString& fileName);
    int AddLanguageFolder(const QString& folder, const QString& mask = QStringLiteral("*.lng"),
                          bool recursive = false);

    int GetLanguageCount() const;
    TLangID GetLanguageIDByIndex(int index) const;
    QString GetLanguageNameByIndex(int index) const;
    // false for index 0 (the built-in language) or an index out of range
    bool GetLanguageResource(int index, TTolvoLang_LangResource* resource) const;
    int IndexOfLanguageID(TLangID id) const;
    TLangID GetLanguageID() const;
    int GetLanguageIndex() const;
    TLangID GetDefaultLanguageID() const { return TolvoLangDefaultLangID; }

    // switches the language; a file that cannot be read raises and leaves the language as it was
    void SetLanguageID(TLangID id);

    bool ConstantExists(const QString& name) const;
    QString GetConstantValue(const QString& name) const;

    void RegisterController(TTolvoLanguageController* controller);
    void UnregisterController(TTolvoLanguageController* controller);
    int ControllerCount() const;
    // applies the current language to one controller that has just been loaded
    void TranslateController(TTolvoLanguageController* controller);

    TTolvoLang_IgnoreList IgnoreList() const;

    // built-in constant set and ignore list; a missing resource leaves them empty
    void LoadBuiltInResources(const QByteArray& constStream, const QByteArray& ignoreList);

private:
    std::unique_ptr<TTolvoLang_CompTranslations> loadLanguage(TLangID id) const;
    void applyTranslation(const TTolvoLang_CompTranslations* translation);

    mutable std::shared_mutex lock_;
    TLangID currentID_ = TolvoLangDefaultLangID;
    TTolvoLang_LangResources languages_;
    TTolvoLang_Constants currentConstants_;
    TTolvoLang_Constants defaultConstants_;
    TTolvoLang_IgnoreList ignoreList_;
    // controllers in order of registration, each with its serial number
    std::vector<std::pair<quint64, TTolvoLanguageController*>> controllers_;
    quint64 nextSerial_ = 1;
};

// The one language manager, created on first use.
TTolvoLanguageManager* LangManager();
