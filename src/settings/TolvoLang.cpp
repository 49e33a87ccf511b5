/*
 * Loads and applies translations of the user interface. A process-wide manager, built once by
 * LangManager from two compiled-in resources, holds the built-in named constants, a list of ignore
 * masks, the known language files keyed by language id, and the registered controllers. Language
 * files are INI-like texts: header parameters such as LANGID, a [$CONSTANTS] section of named
 * texts, and numbered sections of per-item translations. AddLanguageFolder and AddLanguageFile
 * read only a file's header; SetLanguageID reads the whole file, updates the current constants
 * under the writer lock, and then calls each controller's ApplyTranslation without the lock. One
 * shared mutex guards the manager's state, and index 0 always stands for the built-in default
 * language.
 */
#include "TolvoLang.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <exception>
#include <mutex>

#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "UnicodeStrUtils.h"
#include "uSharedConstants.h"

namespace TolvoLang_detail {

// While the manager is being built no text may be fetched from the shared constants: their
// storage registers a controller with the manager, which would enter its own construction.
thread_local int managerConstruction = 0;

// Error texts come from the shared constants by key, with defaultText as the fallback. While
// managerConstruction is above zero, only defaultText is formatted with args, so nothing reaches
// the constant storage.
QString text(const char* key, const QString& defaultText, const QVariantList& args = {})
{
    if (managerConstruction > 0)
        return FormatConstantText(defaultText, args);
    return GetSharedStringConstantFmt(QString::fromLatin1(key), args, defaultText);
}

// Throws ETolvoLangError carrying the text that text() builds from key, defaultText and args.
[[noreturn]] void raise(const char* key, const QString& defaultText, const QVariantList& args = {})
{
    throw ETolvoLangError(text(key, defaultText, args));
}

// Names of constants, sections and header parameters all compare without regard to case. The
// sorted constant list is ordered by this same comparison, and its binary search relies on that.
int compareNames(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

const QChar kLineBreak = QLatin1Char('\n');

// Only ASCII 0 to 9, because the escape arithmetic in DecodeControlChars subtracts '0'.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// ---- binary stream reading ----

class StreamReader {
public:
    explicit StreamReader(QIODevice& d) : dev_(d) {}
    // Reads exactly n bytes. A short read, such as at the end of the stream, throws, so a
    // truncated stream fails instead of yielding partial names.
    QByteArray bytes(qint64 n)
    {
        QByteArray b = dev_.read(n);
        if (b.size() != n)
            raise("TolvoL_StreamReadError", QStringLiteral("Stream read error"));
        return b;
    }
    quint8 u8() { return quint8(bytes(1).at(0)); }
    // Multi-byte numbers are little-endian.
    quint16 u16() { return qFromLittleEndian<quint16>(bytes(2).constData()); }
    quint32 u32() { return qFromLittleEndian<quint32>(bytes(4).constData()); }
    // A 16-bit byte count followed by that many bytes in the 8-bit code page.
    QString ansi() { return AnsiToUnicode(bytes(u16())); }
    // A 16-bit count of UTF-16 code units followed by the units, little-endian. A count of 3 reads
    // 6 bytes.
    QString utf16()
    {
        const quint16 n = u16();
        const QByteArray b = bytes(qint64(n) * 2);
        QString s(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            s[i] = QChar(qFromLittleEndian<quint16>(b.constData() + 2 * i));
        return s;
    }

private:
    QIODevice& dev_;
};

// ---- language ids ----

struct LangIDName {
    quint16 id;
    const char* locale;
};

// Windows language ids and their locales. Where two ids share a locale, the first is the one
// a locale maps back to.
constexpr LangIDName kLangIDs[] = {
    {1025, "ar_SA"}, {1026, "bg_BG"}, {1027, "ca_ES"}, {1028, "zh_TW"}, {1029, "cs_CZ"},
    {1030, "da_DK"}, {1031, "de_DE"}, {1032, "el_GR"}, {1033, "en_US"}, {3082, "es_ES"},
    {1034, "es_ES"}, {1035, "fi_FI"}, {1036, "fr_FR"}, {1037, "he_IL"}, {1038, "hu_HU"},
    {1039, "is_IS"}, {1040, "it_IT"}, {1041, "ja_JP"}, {1042, "ko_KR"}, {1043, "nl_NL"},
    {1044, "nb_NO"}, {1045, "pl_PL"}, {1046, "pt_BR"}, {1048, "ro_RO"}, {1049, "ru_RU"},
    {1050, "hr_HR"}, {1051, "sk_SK"}, {1052, "sq_AL"}, {1053, "sv_SE"}, {1054, "th_TH"},
    {1055, "tr_TR"}, {1056, "ur_PK"}, {1057, "id_ID"}, {1058, "uk_UA"}, {1059, "be_BY"},
    {1060, "sl_SI"}, {1061, "et_EE"}, {1062, "lv_LV"}, {1063, "lt_LT"}, {1065, "fa_IR"},
    {1066, "vi_VN"}, {1067, "hy_AM"}, {1068, "az_Latn_AZ"}, {1069, "eu_ES"}, {1071, "mk_MK"},
    {1078, "af_ZA"}, {1079, "ka_GE"}, {1080, "fo_FO"}, {1081, "hi_IN"}, {1086, "ms_MY"},
    {1087, "kk_KZ"}, {1088, "ky_KG"}, {1089, "sw_KE"}, {1091, "uz_Latn_UZ"}, {1092, "tt_RU"},
    {1093, "bn_IN"}, {1094, "pa_IN"}, {1095, "gu_IN"}, {1097, "ta_IN"}, {1098, "te_IN"},
    {1099, "kn_IN"}, {1102, "mr_IN"}, {1104, "mn_MN"}, {1110, "gl_ES"}, {2052, "zh_CN"},
    {2055, "de_CH"}, {2057, "en_GB"}, {2058, "es_MX"}, {2060, "fr_BE"}, {2064, "it_CH"},
    {2067, "nl_BE"}, {2068, "nn_NO"}, {2070, "pt_PT"}, {2074, "sr_Latn_RS"}, {2077, "sv_FI"},
    {3076, "zh_HK"}, {3079, "de_AT"}, {3081, "en_AU"}, {3084, "fr_CA"}, {3098, "sr_Cyrl_RS"},
    {4100, "zh_SG"}, {4105, "en_CA"}, {4108, "fr_CH"}, {5127, "de_LI"}, {5129, "en_NZ"},
    {6153, "en_IE"}, {7177, "en_ZA"}, {11274, "es_AR"}, {16393, "en_IN"},
};

// Linear search over the table. An id not in the table gives null, which callers turn into an
// empty locale name or the number itself.
const char* localeOf(TLangID id)
{
    for (const auto& e : kLangIDs)
        if (e.id == id)
            return e.locale;
    return nullptr;
}

} // namespace TolvoLang_detail

// ---- text routines ----------------------------------------------------------------------

QString EncodeControlChars(const QString& text)
{
    // Turns a text into a single-line form that DecodeControlChars reverses. A tab becomes \t, any
    // line break becomes \n, and a backslash is doubled. Other characters below 32 become a
    // backslash with two decimal digits, so character 7 becomes \07.
    QString r;
    r.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\t')) {
            r += QLatin1String("\\t");
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            r += QLatin1String("\\n");
            // CR LF or LF CR is one break: its partner is skipped, so the pair yields a single \n
            // escape rather than two.
            const QChar pair = c == QLatin1Char('\n') ? QLatin1Char('\r') : QLatin1Char('\n');
            if (i + 1 < text.size() && text.at(i + 1) == pair)
                ++i;
        } else if (c == QLatin1Char('\\')) {
            r += QLatin1String("\\\\");
        } else if (c.unicode() < 32) {
            r += QStringLiteral("\\%1").arg(int(c.unicode()), 2, 10, QLatin1Char('0'));
        } else {
            r += c;
        }
    }
    return r;
}

QString DecodeControlChars(const QString& text)
{
    using namespace TolvoLang_detail;
    // Returns the text itself without building a copy when there is no backslash to decode.
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
            r += c;
            continue;
        }
        const QChar n = text.at(i + 1);
        // Two digits after a backslash give the character with that decimal code, so \07 becomes
        // character 7. Codes up to 99 can be written this way, but the encoder only produces 00 to
        // 31.
        if (i + 2 < text.size() && isDigit(n) && isDigit(text.at(i + 2))) {
            r += QChar(ushort((n.unicode() - '0') * 10 + (text.at(i + 2).unicode() - '0')));
            i += 2;
        } else if (n == QLatin1Char('\\')) {
            r += QLatin1Char('\\');
            ++i;
        } else if (n == QLatin1Char('n')) {
            r += kLineBreak;
            ++i;
        } else if (n == QLatin1Char('t')) {
            r += QLatin1Char('\t');
            ++i;
        } else {
            // An unknown escape such as \x keeps its backslash, and the next character is copied
            // on the following pass.
            r += c;
        }
    }
    return r;
}

QString FixTranslatedFormatString(const QString& text)
{
    static const char* const kPairs[][2] = {
        {"% s", "%s"}, {"% d", "%d"}, {"% f", "%f"}, {"% n", "%n"},
        {"\\ n", "\\n"}, {"\\ N", "\\n"}, {"\\ t", "\\t"}, {"\\ T", "\\t"},
    };
    QString r = text;
    for (const auto& p : kPairs)
        r.replace(QLatin1String(p[0]), QLatin1String(p[1]), Qt::CaseSensitive);
    return r;
}

// ---- language ids -----------------------------------------------------------------------

QString GetLocaleNameByLangID(TLangID id)
{
    const char* l = TolvoLang_detail::localeOf(id);
    return l ? QString::fromLatin1(l) : QString();
}

QString GetLanguageNameByID(TLangID id)
{
    // An id missing from the table, or a locale that QLocale does not know, gives the id as
    // decimal text.
    const QString name = GetLocaleNameByLangID(id);
    if (name.isEmpty())
        return QString::number(id);
    const QLocale loc(name);
    if (loc.language() == QLocale::C)
        return QString::number(id);
    QStringList details;
    // A three-part locale such as sr_Latn_RS carries a script, so its name lists the script and
    // the territory, as in Serbian (Latin, Serbia). A two-part locale lists the territory only.
    if (name.count(QLatin1Char('_')) == 2)
        details << QLocale::scriptToString(loc.script());
    details << QLocale::territoryToString(loc.territory());
    return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(loc.language()),
                                         details.join(QStringLiteral(", ")));
}

TLangID GetLangIDByLocaleName(const QString& localeName)
{
    // Accepts forms like " de-DE.UTF-8": spaces are trimmed, hyphens become underscores, and the
    // part after the dot is dropped. That leaves de_DE, which matches 1031 exactly.
    QString name = localeName.trimmed();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot); // "de_DE.UTF-8"
    if (name.isEmpty())
        return 0;
    // An exact match, ignoring case, takes the first table entry, so es_ES yields 3082 rather than
    // 1034.
    for (const auto& e : TolvoLang_detail::kLangIDs)
        if (name.compare(QLatin1String(e.locale), Qt::CaseInsensitive) == 0)
            return e.id;
    // same language and territory with another script, then the language alone
    const QLocale loc(name);
    if (loc.language() == QLocale::C)
        return 0;
    // For de_LU there is no entry, and no German entry has Luxembourg as territory, so the first
    // German entry in table order, 1031, is returned. A language with no entry at all gives 0.
    TLangID byLanguage = 0;
    for (const auto& e : TolvoLang_detail::kLangIDs) {
        const QLocale other(QString::fromLatin1(e.locale));
        if (other.language() != loc.language())
            continue;
        if (other.territory() == loc.territory())
            return e.id;
        if (!byLanguage)
            byLanguage = e.id;
    }
    return byLanguage;
}

TLangID GetUserDefaultLangID()
{
    // The id of the system locale, or the built-in default language when the locale maps to none.
    const TLangID id = GetLangIDByLocaleName(QLocale::system().name());
    return id ? id : TolvoLangDefaultLangID;
}

// ---- named constants --------------------------------------------------------------------

bool TTolvoLang_Constants::IsValidName(const QString& name)
{
    // A valid name is a letter or underscore followed by letters, underscores or ASCII digits. The
    // empty name and a leading digit are refused.
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

int TTolvoLang_Constants::IndexOf(const QString& name) const
{
    // items_ stays sorted by compareNames because Add inserts at the lower bound, so lookup is a
    // binary search. The result is -1 when the name is absent.
    const auto it = std::lower_bound(items_.begin(), items_.end(), name,
        [](const TTolvoLang_Constant& c, const QString& n) { return TolvoLang_detail::compareNames(c.Name, n) < 0; });
    if (it == items_.end() || TolvoLang_detail::compareNames(it->Name, name) != 0)
        return -1;
    return int(it - items_.begin());
}

void TTolvoLang_Constants::Add(const QString& name, const QString& value, bool doNotTranslate)
{
    using namespace TolvoLang_detail;
    if (!IsValidName(name))
        raise("TolvoL_InvalidConstantName", QStringLiteral("Invalid constant name (\"%s\")"), {name});
    const auto it = std::lower_bound(items_.begin(), items_.end(), name,
        [](const TTolvoLang_Constant& c, const QString& n) { return compareNames(c.Name, n) < 0; });
    if (it != items_.end() && compareNames(it->Name, name) == 0)
        raise("TolvoL_DuplicateConstantName", QStringLiteral("Duplicate constant name (\"%s\")"), {name});
    // Inserting at the lower bound keeps the order. Names that differ only in case count as
    // duplicates and raise above. Both text fields start with the given value, so
    // TakeValuesFrom(nullptr) can restore it later.
    items_.insert(it, TTolvoLang_Constant{name, value, value, doNotTranslate});
}

QString TTolvoLang_Constants::Value(const QString& name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        TolvoLang_detail::raise("TolvoL_ConstantNotFound", QStringLiteral("Constant \"%s\" not found"), {name});
    return items_[size_t(i)].Value;
}

void TTolvoLang_Constants::TakeValuesFrom(const TTolvoLang_Constants* from)
{
    // Without a source, every constant returns to its default. With one, each name found there
    // takes that value, names absent from the source keep their current value, and names found
    // only in the source are not added.
    for (auto& c : items_) {
        if (!from) {
            c.Value = c.DefaultValue;
            continue;
        }
        const int i = from->IndexOf(c.Name);
        if (i >= 0)
            c.Value = from->items_[size_t(i)].Value;
    }
}

void TTolvoLang_Constants::LoadFromStream(QIODevice& stream)
{
    using namespace TolvoLang_detail;
    Clear();
    StreamReader r(stream);
    // Stream layout: a version byte, then a flag byte for version 2 and later, a 32-bit count, and
    // that many name/value pairs. Names are UTF-16 only in version 3 and values from version 2 on.
    // Version 1 implies the flag set and version 0 implies it unset.
    const int version = r.u8();
    if (version > TolvoLangConstStreamVersion)
        raise("TolvoL_StreamVersion", QStringLiteral("Stream version (%d) is greater than the current one (%d)"),
              {version, TolvoLangConstStreamVersion});
    AutoSaveLangSource = version >= 2 ? r.u8() != 0 : version == 1;
    const quint32 count = r.u32();
    for (quint32 i = 0; i < count; ++i) {
        const QString name = version == 3 ? r.utf16() : r.ansi();
        const QString value = version >= 2 ? r.utf16() : r.ansi();
        // Add checks each name, so an invalid or duplicate name in the stream raises and stops
        // loading; the constants read so far are kept.
        Add(name, value);
    }
}

// Wraps the bytes in a read-only buffer, so compiled-in resources go through the same stream
// reader.
void TTolvoLang_Constants::LoadFromBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(buffer);
}

// ---- translation files ------------------------------------------------------------------

void TTolvoLang_CompTranslation::Add(qint32 number, const QString& text)
{
    // Entries stay sorted by number, and a repeated number raises.
    const auto it = std::lower_bound(items_.begin(), items_.end(), number,
        [](const std::pair<qint32, QString>& e, qint32 n) { return e.first < n; });
    if (it != items_.end() && it->first == number)
        TolvoLang_detail::raise("TolvoL_DuplicateTranslationID",
                                QStringLiteral("Duplicate property value translation ID (%d)"), {number});
    items_.insert(it, {number, text});
}

// Binary search. *text is written only on a hit, and text may be null to test presence alone.
bool TTolvoLang_CompTranslation::Find(qint32 number, QString* text) const
{
    const auto it = std::lower_bound(items_.begin(), items_.end(), number,
        [](const std::pair<qint32, QString>& e, qint32 n) { return e.first < n; });
    if (it == items_.end() || it->first != number)
        return false;
    if (text)
        *text = it->second;
    return true;
}

void TTolvoLang_CompTranslations::Clear()
{
    Params.clear();
    Constants.Clear();
    sections_.clear();
}

QString TTolvoLang_CompTranslations::Param(const QString& name) const
{
    for (const auto& p : Params)
        if (TolvoLang_detail::compareNames(p.first, name) == 0)
            return p.second;
    return QString();
}

// Linear search ignoring case; null when no section has the name.
const TTolvoLang_CompTranslation* TTolvoLang_CompTranslations::FindSection(const QString& name) const
{
    for (const auto& s : sections_)
        if (TolvoLang_detail::compareNames(s->Name, name) == 0)
            return s.get();
    return nullptr;
}

// Returns the existing section or appends a new one, so a section header repeated in a file adds
// to the same section.
TTolvoLang_CompTranslation* TTolvoLang_CompTranslations::section(const QString& name)
{
    for (const auto& s : sections_)
        if (TolvoLang_detail::compareNames(s->Name, name) == 0)
            return s.get();
    sections_.push_back(std::make_unique<TTolvoLang_CompTranslation>(name));
    return sections_.back().get();
}

void TTolvoLang_CompTranslations::LoadFromLines(const QStringList& lines, bool headerOnly)
{
    using namespace TolvoLang_detail;
    Clear();
    // Lines before the first section header are header parameters. [$CONSTANTS] starts the named
    // constants, and any other bracketed name starts a numbered section. Blank lines, lines
    // starting with ';' and lines without '=' are skipped.
    enum class Where { Header, Constants, Section } where = Where::Header;
    TTolvoLang_CompTranslation* current = nullptr;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        try {
            if (line.startsWith(QLatin1Char('['))) {
                // Headers that are too short or not closed, such as "[" or "[]", are skipped and
                // do not change the section.
                if (line.size() <= 2 || !line.endsWith(QLatin1Char(']')))
                    continue;
                // With headerOnly, reading stops at the first real section, so only the
                // parameters, such as LANGID, are filled.
                if (headerOnly)
                    return;
                const QString name = line.mid(1, line.size() - 2).trimmed();
                if (compareNames(name, QStringLiteral("$CONSTANTS")) == 0) {
                    where = Where::Constants;
                } else {
                    where = Where::Section;
                    current = section(name);
                }
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString name = line.left(eq).trimmed();
            const QString value = line.mid(eq + 1).trimmed();
            if (name.isEmpty())
                continue;
            switch (where) {
            case Where::Header:
                // Header parameters keep file order and any duplicates; Param returns the first
                // match.
                Params.append({name, value});
                break;
            case Where::Constants:
                Constants.Add(name, DecodeControlChars(value));
                break;
            case Where::Section: {
                // Only keys made of ASCII digits with a value above zero are kept. "12=..." stores
                // number 12, while "0", "-3", "1a" or a number too large for qint32 are skipped
                // silently.
                bool allDigits = true;
                for (QChar c : name)
                    allDigits = allDigits && isDigit(c);
                bool ok = false;
                const qint32 number = allDigits ? name.toInt(&ok, 10) : 0;
                if (!ok || number <= 0)
                    continue;
                // current is always set when where is Section, because both change together at the
                // section header.
                current->Add(number, DecodeControlChars(value));
                break;
            }
            }
        } catch (const std::exception& e) {
            // Any failure on a line, such as a duplicate name or number, is rethrown as one error
            // carrying the line's zero-based position and the original message. Loading stops
            // there.
            raise("TolvoL_LoadingTranslationsFailed",
                  QStringLiteral("Loading translations failed.\nLine %d: %s"),
                  {int(n), ExceptionMessage(e)});
        }
    }
}

QStringList ReadTranslationFileLines(const QString& fileName)
{
    const std::unique_ptr<QFile> f = OpenFileStreamRead(fileName);
    TTextEncodingKind kind = DetectStreamMark(*f);
    if (kind == tekDetect)
        kind = tekAnsi; // a file without a mark is in the 8-bit code page
    QString text = DecodeStreamText(*f, kind);
    // Line ends of every style become \n before splitting. A final line end leaves a last empty
    // line, which the parser skips.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

void TTolvoLang_CompTranslations::LoadFromFile(const QString& fileName, bool headerOnly)
{
    LoadFromLines(ReadTranslationFileLines(fileName), headerOnly);
}

// ---- controllers ----------------------------------------------------------------------------

TTolvoLanguageController::TTolvoLanguageController()
{
    // Each controller joins the manager's list when constructed, and the first one creates the
    // manager.
    LangManager()->RegisterController(this);
}

TTolvoLanguageController::~TTolvoLanguageController()
{
    try {
        LangManager()->UnregisterController(this);
    } catch (...) {
        // a controller outliving the manager has nothing to unregister from
    }
}

// Owner "Main" and storage "Texts" give the section "Main_Texts".
QString ConstantStorageSectionName(const QString& ownerName, const QString& storageName)
{
    return ownerName + QLatin1Char('_') + storageName;
}

QString TranslateConstantListText(const QString& defaultText, const QString& sectionName,
                                  const TTolvoLang_CompTranslations* translation)
{
    // Numbered entries address lines of the list text by their one-based position. With "A=x\nB=y"
    // and the entry 2=z, the result is "A=x\nB=z". A null translation, or a missing or empty
    // section, returns defaultText untouched.
    const TTolvoLang_CompTranslation* section = translation ? translation->FindSection(sectionName) : nullptr;
    if (!section || section->Count() == 0)
        return defaultText;
    QStringList lines = defaultText.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString t;
        if (!section->Find(qint32(i + 1), &t))
            continue;
        QString& line = lines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue; // a line without a key has no text to replace
        // The key and '=' are kept, and only the text after the first '=' is replaced. The
        // translation is escaped so that a line break in it cannot split the line.
        line = line.left(eq + 1) + EncodeControlChars(t);
    }
    return lines.join(QLatin1Char('\n'));
}

struct TTolvoConstantStorageController::Data {
    QString ownerName;
    std::mutex mutex;
    std::vector<std::pair<TConstantStorage*, QString>> storages; // with their built-in texts
};

TTolvoConstantStorageController::TTolvoConstantStorageController(const QString& ownerName)
    : d_(std::make_unique<Data>())
{
    d_->ownerName = ownerName;
}

TTolvoConstantStorageController::~TTolvoConstantStorageController()
{
    // out of the manager's list before the storages are forgotten
    try {
        LangManager()->UnregisterController(this);
    } catch (...) {
    }
}

void TTolvoConstantStorageController::AddStorage(TConstantStorage* storage)
{
    std::lock_guard lock(d_->mutex);
    // The storage's text at registration is kept as its built-in text. Every later translation
    // starts from it, and a null translation restores it.
    d_->storages.emplace_back(storage, storage->ConstantListText());
}

void TTolvoConstantStorageController::ApplyTranslation(const TTolvoLang_CompTranslations* translation)
{
    // The same mutex as AddStorage, so the storage list cannot change while the texts are being
    // set.
    std::lock_guard lock(d_->mutex);
    for (const auto& [storage, builtIn] : d_->storages)
        storage->SetConstantListText(TranslateConstantListText(
            builtIn, ConstantStorageSectionName(d_->ownerName, storage->Name()), translation));
}

// ---- the manager ----------------------------------------------------------------------------

TTolvoLanguageManager::TTolvoLanguageManager() = default;
TTolvoLanguageManager::~TTolvoLanguageManager() = default;

void TTolvoLanguageManager::LoadBuiltInResources(const QByteArray& constStream, const QByteArray& ignoreList)
{
    // Parsing happens before the lock is taken. A failure throws and leaves the manager unchanged.
    TTolvoLang_Constants constants;
    if (!constStream.isEmpty())
        constants.LoadFromBytes(constStream);
    QStringList masks;
    for (const QString& l : QString::fromUtf8(ignoreList).split(QLatin1Char('\n'))) {
        const QString m = l.trimmed();
        if (!m.isEmpty())
            masks << m;
    }
    // Masks are one per line, trimmed, with empty lines dropped, sorted ignoring case, and
    // stripped of exact duplicates.
    masks.sort(Qt::CaseInsensitive);
    masks.removeDuplicates();
    std::unique_lock lock(lock_);
    // Current and default start as the same list, and TakeValuesFrom(nullptr) resets every current
    // value to its default. The current language id is not changed here.
    currentConstants_ = constants;
    defaultConstants_ = constants;
    currentConstants_.TakeValuesFrom(nullptr);
    ignoreList_ = masks;
}

bool TTolvoLanguageManager::AddLanguageFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    // the header is read before the lock is taken: reading may fail, and a failure text must
    // not be fetched while the lock is held
    TTolvoLang_CompTranslations header;
    header.LoadFromFile(fileName, true);
    bool ok = false;
    const uint v = header.Param(QStringLiteral("LANGID")).toUInt(&ok, 10);
    // LANGID must be decimal and fit in 16 bits. A missing or unparsable value, or zero, gives 0,
    // and the file is rejected.
    const TLangID id = ok && v <= 0xFFFF ? TLangID(v) : 0;
    if (id == 0)
        return false;
    // The default language is built in at index 0, so a file for it is accepted but not listed.
    if (id == TolvoLangDefaultLangID)
        return true;
    TTolvoLang_LangResource res;
    res.Kind = 2;
    res.Name = fileName;
    res.LangID = id;
    std::unique_lock lock(lock_);
    // There is one entry per language id: a later file with the same id replaces the earlier one.
    for (auto& e : languages_) {
        if (e.LangID == id) {
            e = res;
            return true;
        }
    }
    languages_.append(res);
    return true;
}

int TTolvoLanguageManager::AddLanguageFolder(const QString& folder, const QString& mask, bool recursive)
{
    QDir dir(folder);
    if (!dir.exists())
        return 0;
    int count = 0;
    const QFileInfoList entries = dir.entryInfoList(QStringList{mask},
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Entries come in name order, and subfolders are entered only when recursive is set and their
    // name does not start with a dot. A file that fails to load is logged and skipped. The count
    // includes files accepted for the default language.
    for (const QFileInfo& fi : entries) {
        if (fi.isDir()) {
            if (recursive && !fi.fileName().startsWith(QLatin1Char('.')))
                count += AddLanguageFolder(fi.filePath(), mask, recursive);
            continue;
        }
        try {
            if (AddLanguageFile(fi.filePath()))
                ++count;
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TTolvoLanguageManager.AddLanguageFolder()"));
        }
    }
    return count;
}

int TTolvoLanguageManager::GetLanguageCount() const
{
    std::shared_lock lock(lock_);
    // Index 0 is the built-in default language and indexes 1 to n are the added files, hence one
    // more than the list holds.
    return int(languages_.size()) + 1;
}

TLangID TTolvoLanguageManager::GetLanguageIDByIndex(int index) const
{
    std::shared_lock lock(lock_);
    // Indexes out of range, and 0 itself, give the default language id.
    if (index <= 0 || index > languages_.size())
        return TolvoLangDefaultLangID;
    return languages_.at(index - 1).LangID;
}

QString TTolvoLanguageManager::GetLanguageNameByIndex(int index) const
{
    return GetLanguageNameByID(GetLanguageIDByIndex(index));
}

bool TTolvoLanguageManager::GetLanguageResource(int index, TTolvoLang_LangResource* resource) const
{
    std::shared_lock lock(lock_);
    // Index 0 has no file, so it returns false just like an index out of range.
    if (index <= 0 || index > languages_.size())
        return false;
    if (resource)
        *resource = languages_.at(index - 1);
    return true;
}

int TTolvoLanguageManager::IndexOfLanguageID(TLangID id) const
{
    if (id == TolvoLangDefaultLangID)
        return 0;
    std::shared_lock lock(lock_);
    // An id that was never added also gives 0, the default's index.
    for (qsizetype i = 0; i < languages_.size(); ++i)
        if (languages_.at(i).LangID == id)
            return int(i) + 1;
    return 0;
}

TLangID TTolvoLanguageManager::GetLanguageID() const
{
    std::shared_lock lock(lock_);
    return currentID_;
}

int TTolvoLanguageManager::GetLanguageIndex() const
{
    return IndexOfLanguageID(GetLanguageID());
}

std::unique_ptr<TTolvoLang_CompTranslations> TTolvoLanguageManager::loadLanguage(TLangID id) const
{
    // Returns null for the default language and for ids that were never added. The file is read
    // outside the lock and may throw if it is malformed.
    if (id == TolvoLangDefaultLangID)
        return nullptr;
    QString fileName;
    {
        std::shared_lock lock(lock_);
        for (const auto& e : languages_)
            if (e.LangID == id)
                fileName = e.Name;
    }
    if (fileName.isEmpty())
        return nullptr;
    auto t = std::make_unique<TTolvoLang_CompTranslations>();
    t->LoadFromFile(fileName);
    return t;
}

void TTolvoLanguageManager::SetLanguageID(TLangID id)
{
    std::unique_ptr<TTolvoLang_CompTranslations> translation = loadLanguage(id);
    // An id without a file falls back to the default language. Loading happens before any state
    // changes, so a failing file leaves the language and constants as they were.
    const TLangID newID = translation ? id : TolvoLangDefaultLangID;
    {
        std::unique_lock lock(lock_);
        // Setting the current language again does nothing, and no controller is called.
        if (newID == currentID_)
            return;
        currentID_ = newID;
        // constants change under the writer lock: readers may be on other threads
        currentConstants_.TakeValuesFrom(translation ? &translation->Constants : nullptr);
    }
    // Controllers run with the lock released, because applyTranslation takes the lock step by
    // step.
    applyTranslation(translation.get());
}

void TTolvoLanguageManager::applyTranslation(const TTolvoLang_CompTranslations* translation)
{
    // Controllers are visited in order of registration. The lock is not held while one of them
    // works: a controller may create or close windows, whose controllers register or
    // unregister. The list is looked at afresh for each step, so a controller that went away
    // is not visited.
    quint64 last = 0;
    // Every controller is visited even after one fails, and the first failure is rethrown at the
    // end, so one failing controller does not leave the others untranslated.
    std::exception_ptr firstError;
    for (;;) {
        TTolvoLanguageController* c = nullptr;
        {
            std::shared_lock lock(lock_);
            // controllers_ is ordered by serial, since serials only grow and erasing keeps the
            // order. upper_bound therefore finds the first controller registered after the last
            // one visited. A controller registered during the loop gets a higher serial and is
            // visited too.
            const auto it = std::upper_bound(controllers_.begin(), controllers_.end(), last,
                [](quint64 s, const std::pair<quint64, TTolvoLanguageController*>& e) { return s < e.first; });
            if (it == controllers_.end())
                break;
            last = it->first;
            c = it->second;
        }
        try {
            c->ApplyTranslation(translation);
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    if (firstError)
        std::rethrow_exception(firstError);
}

void TTolvoLanguageManager::TranslateController(TTolvoLanguageController* controller)
{
    // Used for a controller created after the language was set. Under the default language its
    // built-in texts already apply, so nothing is done. Each call reads the language file again.
    if (!controller)
        return;
    const TLangID id = GetLanguageID();
    if (id == TolvoLangDefaultLangID)
        return;
    std::unique_ptr<TTolvoLang_CompTranslations> translation = loadLanguage(id);
    if (translation)
        controller->ApplyTranslation(translation.get());
}

bool TTolvoLanguageManager::ConstantExists(const QString& name) const
{
    std::shared_lock lock(lock_);
    return currentConstants_.Exists(name) || defaultConstants_.Exists(name);
}

QString TTolvoLanguageManager::GetConstantValue(const QString& name) const
{
    {
        std::shared_lock lock(lock_);
        // Looks in the current constants first, then in the defaults, and either value passes
        // through FixTranslatedFormatString. An unknown name returns an error text rather than
        // throwing, and that text is fetched after the lock is released.
        int i = currentConstants_.IndexOf(name);
        if (i >= 0)
            return FixTranslatedFormatString(currentConstants_.Item(i).Value);
        i = defaultConstants_.IndexOf(name);
        if (i >= 0)
            return FixTranslatedFormatString(defaultConstants_.Item(i).Value);
    }
    return TolvoLang_detail::text("TolvoL_CannotFindStringValue",
                                  QStringLiteral("Cannot find string value \"%s\" in resource"), {name});
}

void TTolvoLanguageManager::RegisterController(TTolvoLanguageController* controller)
{
    if (!controller)
        return;
    std::unique_lock lock(lock_);
    // Registering twice is ignored. Each new controller gets the next serial, which sets its place
    // in the visits of applyTranslation.
    for (const auto& e : controllers_)
        if (e.second == controller)
            return;
    controllers_.emplace_back(nextSerial_++, controller);
}

void TTolvoLanguageManager::UnregisterController(TTolvoLanguageController* controller)
{
    std::unique_lock lock(lock_);
    // Removes every entry for the controller; an unknown controller is ignored.
    std::erase_if(controllers_, [controller](const auto& e) { return e.second == controller; });
}

int TTolvoLanguageManager::ControllerCount() const
{
    std::shared_lock lock(lock_);
    return int(controllers_.size());
}

TTolvoLang_IgnoreList TTolvoLanguageManager::IgnoreList() const
{
    std::shared_lock lock(lock_);
    // A copy is returned, so the caller can use it without the lock.
    return ignoreList_;
}

namespace TolvoLang_detail {

QByteArray readResource(const QString& path)
{
    QFile f(path);
    // An absent resource yields empty bytes, which LoadBuiltInResources treats as no constants and
    // no masks.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TTolvoLanguageManager* createManager()
{
    // The counter stays raised for the whole construction, so error texts use their defaults. A
    // load failure is logged, and a manager without constants or masks is returned.
    ++managerConstruction;
    auto* m = new TTolvoLanguageManager;
    try {
        m->LoadBuiltInResources(readResource(QStringLiteral(":/tolvolang/TOLVOLANG_CONSTS")),
                                readResource(QStringLiteral(":/tolvolang/TOLVOLANG_IGNORE_LIST")));
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TTolvoLanguageManager.Create()"));
    }
    --managerConstruction;
    return m;
}

} // namespace TolvoLang_detail

// resources of a static library are registered by hand (outside any namespace)
static void TolvoLang_initResources()
{
    Q_INIT_RESOURCE(TolvoLang);
}

TTolvoLanguageManager* LangManager()
{
    // lives until the process ends: controllers of static storages unregister at exit
    static TTolvoLanguageManager* manager = [] {
        // Resources are registered before the manager reads them. The lambda runs once, even when
        // first calls happen concurrently.
        TolvoLang_initResources();
        return TolvoLang_detail::createManager();
    }();
    return manager;
}
