#pragma once
// Translatable texts. No user-visible message is written in code: each window and shared
// module carries a TConstantStorage whose lines are "key=text", and code fetches a message
// by key. The translation engine (TolvoLang) replaces the texts of every storage with those
// of the chosen language, so fetching by key always gives the current language.
//
// Texts of no particular window live in two shared storages, loaded with their English
// texts from resources/lang/SharedConstants.txt and resources/lang/StringConstants.txt.
// Stored texts use the escapes "\n" (line break), "\t" (tab), "\\" (backslash) and a
// backslash followed by two decimal digits (the character of that code).
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

// ---- shared access (each creates its shared module on the first call) -----------------------

QString GetSharedStringConstant(const QString& key, const QString& defaultText = QString());
QString GetSharedStringConstantFmt(const QString& key, const QVariantList& args, const QString& defaultText = QString());
bool SharedStringConstantExists(const QString& key);
QString GetStringConstant(const QString& key);
QString FormatStringConstant(const QString& key, const QVariantList& args);

// Fills a format text with arguments the way message texts expect:
// "%" [index ":"] ["-"] [width] ["." precision] type, types d u x e f g n m s p, "%%" for "%".
// A specifier without a fitting argument is kept as it is written.
QString FormatConstantText(const QString& format, const QVariantList& args);

// ---- a storage of translatable texts -------------------------------------------------------

class TConstantStorage {
public:
    explicit TConstantStorage(const QString& name = QString());
    ~TConstantStorage();
    TConstantStorage(const TConstantStorage&) = delete;
    TConstantStorage& operator=(const TConstantStorage&) = delete;

    QString Name() const { return name_; }

    // the lines "key=text"
    QStringList ConstantList() const;
    void SetConstList(const QStringList& lines);
    // the lines as one text, joined with line breaks (what the translation engine replaces)
    QString ConstantListText() const;
    void SetConstantListText(const QString& text);

    // The text of the key (letter case ignored) with its escapes unfolded and a blank after
    // "%" or "\" removed; when the key is absent, the default when it is not blank, else
    // "Not found constant "key"".
    QString GetConstant(const QString& key, const QString& defaultText = QString()) const;
    // GetConstant, then filled with the arguments (FormatConstantText)
    QString GetConstantFmt(const QString& key, const QVariantList& args, const QString& defaultText = QString()) const;
    bool ConstantExists(const QString& key) const;

private:
    struct Data;
    QString name_;
    std::unique_ptr<Data> d_;
};

class TTolvoConstantStorageController;

// The shared modules: each holds one storage and the translation controller of that storage.
// Each is created by the first call of its accessor and lives until the end of the program.
class TdmSharedStringConstantsData {
public:
    TdmSharedStringConstantsData();
    ~TdmSharedStringConstantsData();
    TConstantStorage SharedConstants;

private:
    std::unique_ptr<TTolvoConstantStorageController> controller_;
};

class TdmConstantStorage {
public:
    TdmConstantStorage();
    ~TdmConstantStorage();
    TConstantStorage ConstantStorage;

private:
    std::unique_ptr<TTolvoConstantStorageController> controller_;
};

TdmSharedStringConstantsData& dmSharedStringConstantsData();
TdmConstantStorage& dmConstantStorage();
// their storages
TConstantStorage& SharedConstants();
TConstantStorage& StringConstantStorage();
