// The translation engine: language files and folders, the file format, constant streams,
// the language switch reaching every controller, and the text routines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "TolvoLang.h"
#include "uSharedConstants.h"

namespace {

// The data folder comes from the BL_TEST_DATA_DIR definition supplied at build time.
const QString kDataDir = QStringLiteral(BL_TEST_DATA_DIR);

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed open is recorded
// while the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// a controller that records what the manager handed to it
class RecordingController : public TTolvoLanguageController {
public:
    // Records the call count, whether a translation was given, and text 1 of section fmTest. The
    // caption is cleared first, so a null translation or a missing entry leaves it empty.
    void ApplyTranslation(const TTolvoLang_CompTranslations* translation) override
    {
        ++calls;
        lastWasTranslation = translation != nullptr;
        const TTolvoLang_CompTranslation* s = translation ? translation->FindSection(QStringLiteral("fmTest")) : nullptr;
        caption.clear();
        if (s)
            s->Find(1, &caption);
    }
    int calls = 0;
    bool lastWasTranslation = false;
    QString caption;
};

// Low byte first: le16(0x1234) gives 0x34 then 0x12, and le32 puts the low half first. ansiText
// and wideText put a 16-bit length before the bytes or UTF-16 units.
QByteArray le16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); }
QByteArray le32(quint32 v) { return le16(quint16(v & 0xFFFF)) + le16(quint16(v >> 16)); }
QByteArray ansiText(const QByteArray& s) { return le16(quint16(s.size())) + s; }
QByteArray wideText(const QString& s)
{
    QByteArray r = le16(quint16(s.size()));
    for (QChar c : s)
        r += le16(c.unicode());
    return r;
}

} // namespace

TEST(TranslationEngine, FolderListsLanguagesWithTheirNames)
{
    TTolvoLanguageManager m;
    // Two files are added, while the count is three because built-in English sits at index 0.
    EXPECT_EQ(m.AddLanguageFolder(kDataDir + QStringLiteral("/Languages")), 2);
    ASSERT_EQ(m.GetLanguageCount(), 3);
    // files come in name order: French.lng, German.lng
    EXPECT_EQ(m.GetLanguageNameByIndex(0), QStringLiteral("English (United States)"));
    EXPECT_EQ(m.GetLanguageNameByIndex(1), QStringLiteral("French (France)"));
    EXPECT_EQ(m.GetLanguageNameByIndex(2), QStringLiteral("German (Germany)"));
    EXPECT_EQ(m.IndexOfLanguageID(1031), 2);
    EXPECT_EQ(m.IndexOfLanguageID(1033), 0);
    // An id that was never registered maps to index 0, English.
    EXPECT_EQ(m.IndexOfLanguageID(1049), 0);
    TTolvoLang_LangResource r;
    // The built-in language has no resource, so index 0 gives false.
    EXPECT_FALSE(m.GetLanguageResource(0, &r));
    ASSERT_TRUE(m.GetLanguageResource(1, &r));
    EXPECT_EQ(r.Kind, 2);
    EXPECT_EQ(r.LangID, 1036);
}

TEST(TranslationEngine, FileRegistrationRules)
{
    QTemporaryDir dir;
    const QString english = dir.filePath(QStringLiteral("en.lng"));
    const QString noId = dir.filePath(QStringLiteral("none.lng"));
    const QString ru1 = dir.filePath(QStringLiteral("ru1.lng"));
    const QString ru2 = dir.filePath(QStringLiteral("ru2.lng"));
    writeFile(english, "LANGID=1033\n");
    // LANGID counts only before the first section, so this file has no language id and is
    // rejected.
    writeFile(noId, "; no id\n[fmTest]\n1=x\nLANGID=1049\n"); // an id inside a section is no header
    // Spaces around '=' are accepted in the header.
    writeFile(ru1, "LANGID = 1049\n");
    writeFile(ru2, "LANGID=1049\n");

    TTolvoLanguageManager m;
    EXPECT_TRUE(m.AddLanguageFile(english));
    EXPECT_EQ(m.GetLanguageCount(), 1);
    EXPECT_FALSE(m.AddLanguageFile(noId));
    EXPECT_FALSE(m.AddLanguageFile(dir.filePath(QStringLiteral("missing.lng"))));
    EXPECT_TRUE(m.AddLanguageFile(ru1));
    EXPECT_TRUE(m.AddLanguageFile(ru2));
    // A second file with the same id replaces the first, so the count stays two and the resource
    // names ru2.
    ASSERT_EQ(m.GetLanguageCount(), 2);
    TTolvoLang_LangResource r;
    ASSERT_TRUE(m.GetLanguageResource(1, &r));
    EXPECT_EQ(r.Name, ru2);
    EXPECT_EQ(m.GetLanguageNameByIndex(1), QStringLiteral("Russian (Russia)"));
}

TEST(TranslationEngine, ReadsTheFileFormat)
{
    TTolvoLang_CompTranslations t;
    // Lines that are too short, lack '=' or lack a name are ignored. Section names are trimmed and
    // matched without regard to case. Ids are decimal with leading zeros allowed, and zero,
    // negative or non-digit ids are skipped. Values are unfolded, while an unknown escape such as
    // "\\x" is kept. "[$constants]" fills Constants instead of a section.
    t.LoadFromLines({
        QStringLiteral("LANGID=1049"),
        QStringLiteral("  ; a comment"),
        QStringLiteral("[]"),               // too short: skipped
        QStringLiteral("[unclosed"),        // skipped, still header
        QStringLiteral("no equals sign"),
        QStringLiteral("=no name"),
        QStringLiteral("[ fmOrder ]"),
        QStringLiteral("00000003 = Hello"),
        QStringLiteral("0=zero is not a number"),
        QStringLiteral("-4=negative"),
        QStringLiteral("x5=not digits"),
        QStringLiteral("7=Line\\nTwo\\65\\x"),
        QStringLiteral("[$constants]"),
        QStringLiteral("sTitle=Title\\tTab"),
        QStringLiteral("[FMORDER]"),        // the same section again adds to it
        QStringLiteral("4=Four"),
    });
    EXPECT_EQ(t.Param(QStringLiteral("langid")), QStringLiteral("1049"));
    // Only LANGID becomes a parameter; nothing after it qualifies.
    EXPECT_EQ(t.Params.size(), 1);
    ASSERT_EQ(t.SectionCount(), 1);
    const TTolvoLang_CompTranslation* s = t.FindSection(QStringLiteral("fmorder"));
    ASSERT_TRUE(s);
    // Three entries: ids 3 and 7, plus 4 from the repeated section.
    EXPECT_EQ(s->Count(), 3);
    QString text;
    ASSERT_TRUE(s->Find(3, &text));
    EXPECT_EQ(text, QStringLiteral("Hello"));
    ASSERT_TRUE(s->Find(7, &text));
    EXPECT_EQ(text, QStringLiteral("Line\nTwoA\\x"));
    EXPECT_TRUE(s->Find(4, &text));
    EXPECT_EQ(t.Constants.Value(QStringLiteral("STITLE")), QStringLiteral("Title\tTab"));
}

TEST(TranslationEngine, FaultyLineReportsItsNumberFromZero)
{
    TTolvoLang_CompTranslations t;
    try {
        t.LoadFromLines({QStringLiteral("[fmA]"), QStringLiteral("1=a"), QStringLiteral("01=again")});
        FAIL() << "duplicate number accepted";
    } catch (const ETolvoLangError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Loading translations failed.")));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Line 2: Duplicate property value translation ID (1)"))) << e.Message().toStdString();
    }
    // A constant name beginning with a digit is rejected, and so are two names that differ only in
    // case.
    EXPECT_THROW(t.LoadFromLines({QStringLiteral("[$CONSTANTS]"), QStringLiteral("9lives=x")}), ETolvoLangError);
    EXPECT_THROW(t.LoadFromLines({QStringLiteral("[$CONSTANTS]"), QStringLiteral("a=1"), QStringLiteral("A=2")}), ETolvoLangError);
}

TEST(TranslationEngine, ReadsFilesWithAndWithoutByteOrderMark)
{
    TTolvoLang_CompTranslations de;
    de.LoadFromFile(kDataDir + QStringLiteral("/Languages/German.lng"));
    QString text;
    ASSERT_TRUE(de.FindSection(QStringLiteral("fmTest")));
    ASSERT_TRUE(de.FindSection(QStringLiteral("fmTest"))->Find(1, &text));
    EXPECT_EQ(text, QStringLiteral("Schließen"));
    EXPECT_EQ(de.Constants.Value(QStringLiteral("sHello")), QStringLiteral("Hallo\nWelt"));
    TTolvoLang_CompTranslations fr;
    fr.LoadFromFile(kDataDir + QStringLiteral("/Languages/French.lng"));
    ASSERT_TRUE(fr.FindSection(QStringLiteral("fmTest"))->Find(2, &text));
    EXPECT_EQ(text, QStringLiteral("Ouvrir la fenêtre"));

    QTemporaryDir dir;
    const QString utf16 = dir.filePath(QStringLiteral("u16.lng"));
    // A UTF-16 little-endian file is built by hand: the mark, then each character as le16.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("LANGID=1049\n[fmTest]\n1=Закрыть\n"))
        bytes += le16(c.unicode());
    writeFile(utf16, bytes);
    TTolvoLang_CompTranslations ru;
    ru.LoadFromFile(utf16);
    ASSERT_TRUE(ru.FindSection(QStringLiteral("fmTest"))->Find(1, &text));
    EXPECT_EQ(text, QStringLiteral("Закрыть"));
}

TEST(TranslationEngine, ConstantStreamsOfEveryVersionReadBack)
{
    struct Case {
        int version;
        QByteArray bytes;
        bool autoSave;
    };
    // Version 0/1 bodies hold ANSI names and values, version 2 holds ANSI names with wide values,
    // and version 3 is wide throughout. Each starts with a 32-bit entry count.
    const QByteArray body01 = le32(2) + ansiText("sB") + ansiText("Caf\xE9") + ansiText("sA") + ansiText("one");
    const QByteArray body2 = le32(2) + ansiText("sB") + wideText(QStringLiteral("Café")) + ansiText("sA") + wideText(QStringLiteral("one"));
    const QByteArray body3 = le32(2) + wideText(QStringLiteral("sB")) + wideText(QStringLiteral("Café"))
        + wideText(QStringLiteral("sA")) + wideText(QStringLiteral("one"));
    // The first byte is the version. Versions 2 and 3 add a flag byte that becomes
    // AutoSaveLangSource; for versions 0 and 1 the expected flag follows the version.
    const Case cases[] = {
        {0, QByteArray(1, 0) + body01, false},
        {1, QByteArray(1, 1) + body01, true},
        {2, QByteArray(1, 2) + QByteArray(1, 0) + body2, false},
        {3, QByteArray(1, 3) + QByteArray(1, 1) + body3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TTolvoLang_Constants set;
        set.LoadFromBytes(c.bytes);
        EXPECT_EQ(set.AutoSaveLangSource, c.autoSave);
        ASSERT_EQ(set.Count(), 2);
        // Entries are sorted on load and looked up without regard to case.
        EXPECT_EQ(set.Item(0).Name, QStringLiteral("sA")); // kept sorted
        EXPECT_EQ(set.Value(QStringLiteral("sa")), QStringLiteral("one"));
        EXPECT_EQ(set.Value(QStringLiteral("sB")), QStringLiteral("Café"));
    }
    TTolvoLang_Constants set;
    try {
        // A version above 3 is rejected with a message naming both versions.
        set.LoadFromBytes(QByteArray(1, 4) + QByteArray(1, 1) + le32(0));
        FAIL() << "version 4 accepted";
    } catch (const ETolvoLangError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Stream version (4) is greater than the current one (3)"));
    }
    // A count of five with no entries after it fails instead of yielding a short set, and Value on
    // an unknown name throws instead of returning a default.
    EXPECT_THROW(set.LoadFromBytes(QByteArray(1, 3) + QByteArray(1, 1) + le32(5)), ETolvoLangError); // cut short
    EXPECT_THROW(set.Value(QStringLiteral("nothing")), ETolvoLangError);
}

TEST(TranslationEngine, BuiltInResourcesAndConstantFallbacks)
{
    // The first call creates the global manager, and with it come the built-in constants and the
    // ignore list.
    LangManager(); // the built-in resources load with the manager
    const QStringList masks = LangManager()->IgnoreList();
    EXPECT_EQ(masks.size(), 148);
    EXPECT_TRUE(masks.contains(QStringLiteral("*.Accept")));
    EXPECT_EQ(LangManager()->GetConstantValue(QStringLiteral("sMissing")),
              QStringLiteral("Cannot find string value \"sMissing\" in resource"));

    TTolvoLanguageManager m;
    TTolvoLang_Constants set;
    // LoadBuiltInResources takes a constant stream and ignore-list text. The list comes back
    // sorted, without duplicates or empty lines: "b a  b" gives a, b. The constant gets the "% s"
    // repair.
    m.LoadBuiltInResources(QByteArray(1, 3) + QByteArray(1, 1) + le32(1) + wideText(QStringLiteral("sDone"))
                               + wideText(QStringLiteral("Done % s")),
                           "b\na\n\nb\n");
    EXPECT_TRUE(m.ConstantExists(QStringLiteral("SDONE")));
    EXPECT_EQ(m.GetConstantValue(QStringLiteral("sDone")), QStringLiteral("Done %s"));
    EXPECT_EQ(m.IgnoreList(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(TranslationEngine, SetLanguageIdReachesEveryRegisteredController)
{
    QTemporaryDir dir;
    // the shared storage's section: a translation of the line of "cvServer"
    const int serverLine = int(SharedConstants().ConstantList().indexOf(QStringLiteral("cvServer=Server:"))) + 1;
    ASSERT_GT(serverLine, 0);
    const QString file = dir.filePath(QStringLiteral("de.lng"));
    // A UTF-8 mark is placed in front; the empty constants section and the escaped line break in
    // the shared text are both read.
    writeFile(file, QStringLiteral("LANGID=1031\n[$CONSTANTS]\n[fmTest]\n1=Schließen\n"
                                   "[dmSharedStringConstantsData_SharedConstants]\n%1=Rechner:\\nName\n")
                        .arg(serverLine)
                        .toUtf8()
                        .prepend("\xEF\xBB\xBF"));
    TTolvoLanguageManager* m = LangManager();
    ASSERT_TRUE(m->AddLanguageFile(file));
    // The global manager is expected to be at the built-in English id before the switch.
    ASSERT_EQ(m->GetLanguageID(), 1033);

    // Controllers register when built and unregister when destroyed; the destroyed one must not be
    // visited by the switch.
    RecordingController a;
    RecordingController b;
    auto gone = std::make_unique<RecordingController>();
    gone.reset(); // registered and unregistered again
    // The switch reads the file, passes the translation once to each live controller and
    // retranslates the shared storage.
    m->SetLanguageID(1031);
    EXPECT_EQ(m->GetLanguageID(), 1031);
    EXPECT_EQ(m->GetLanguageIndex(), m->IndexOfLanguageID(1031));
    for (const RecordingController* c : {&a, &b}) {
        EXPECT_EQ(c->calls, 1);
        EXPECT_TRUE(c->lastWasTranslation);
        EXPECT_EQ(c->caption, QStringLiteral("Schließen"));
    }
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("cvServer")), QStringLiteral("Rechner:\nName"));
    // A shared text without a translation line keeps its built-in value.
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("cvPort")), QStringLiteral("Port:")); // untranslated line

    // a controller created while a translation is active is translated on load
    RecordingController late;
    // TranslateController hands the current translation to one controller only.
    m->TranslateController(&late);
    EXPECT_EQ(late.caption, QStringLiteral("Schließen"));

    // Switching to the current id does nothing.
    m->SetLanguageID(1031); // the current language: nothing is visited
    EXPECT_EQ(a.calls, 1);

    // An unregistered id falls back to English, and every controller gets a null translation. late
    // counts two because it was registered too.
    m->SetLanguageID(1049); // not registered: back to English
    EXPECT_EQ(m->GetLanguageID(), 1033);
    EXPECT_EQ(a.calls, 2);
    EXPECT_FALSE(a.lastWasTranslation);
    EXPECT_EQ(late.calls, 2);
    EXPECT_EQ(GetSharedStringConstant(QStringLiteral("cvServer")), QStringLiteral("Server:"));

    // a faulty file leaves the language as it was
    writeFile(file, "LANGID=1031\n[fmTest]\n1=a\n1=b\n");
    EXPECT_THROW(m->SetLanguageID(1031), ETolvoLangError);
    EXPECT_EQ(m->GetLanguageID(), 1033);
    EXPECT_EQ(a.calls, 2);
}

// One controller's ApplyTranslation destroys another during the same pass. The pass has to cope
// with the destroyed one and still reach the rest.
TEST(TranslationEngine, ControllerThatUnregistersAnotherDuringThePass)
{
    struct Closer : TTolvoLanguageController {
        std::unique_ptr<RecordingController>* victim = nullptr;
        void ApplyTranslation(const TTolvoLang_CompTranslations*) override { victim->reset(); }
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fr.lng"));
    writeFile(file, "LANGID=1036\n");
    ASSERT_TRUE(LangManager()->AddLanguageFile(file));
    Closer closer;
    auto victim = std::make_unique<RecordingController>();
    closer.victim = &victim;
    RecordingController after;
    LangManager()->SetLanguageID(1036);
    EXPECT_FALSE(victim);
    EXPECT_EQ(after.calls, 1);
    // Switching back leaves the global manager in English for the tests that follow.
    LangManager()->SetLanguageID(1033);
}

TEST(TranslationEngine, TextRoutines)
{
    struct Case {
        QString in;
        QString out;
    };
    // "\\NN" takes two decimal digits; an unknown escape, a lone trailing backslash or a single
    // digit is kept as written.
    const Case decode[] = {
        {QStringLiteral("Line\\nTwo"), QStringLiteral("Line\nTwo")},
        {QStringLiteral("\\65"), QStringLiteral("A")},
        {QStringLiteral("a\\x"), QStringLiteral("a\\x")},
        {QStringLiteral("\\\\n"), QStringLiteral("\\n")},
        {QStringLiteral("tab\\t|\\09|"), QStringLiteral("tab\t|\t|")},
        {QStringLiteral("end\\"), QStringLiteral("end\\")},
        {QStringLiteral("\\6"), QStringLiteral("\\6")},
    };
    for (const Case& c : decode)
        EXPECT_EQ(DecodeControlChars(c.in), c.out) << c.in.toStdString();
    // Every line-break form (CRLF, LFCR, CR, LF) becomes "\\n". A tab becomes "\\t", a backslash
    // is doubled, and other control characters become two-digit codes.
    const Case encode[] = {
        {QStringLiteral("a\r\nb\n\rc\rd\ne"), QStringLiteral("a\\nb\\nc\\nd\\ne")},
        {QStringLiteral("x\ty\\z"), QStringLiteral("x\\ty\\\\z")},
        {QString(QChar(1)) + QStringLiteral("é"), QStringLiteral("\\01é")},
    };
    for (const Case& c : encode)
        EXPECT_EQ(EncodeControlChars(c.in), c.out) << c.in.toStdString();
    const Case fix[] = {
        {QStringLiteral("% d items"), QStringLiteral("%d items")},
        {QStringLiteral("a\\ nb"), QStringLiteral("a\\nb")},
        {QStringLiteral("\\ T% s% f% n"), QStringLiteral("\\t%s%f%n")},
        {QStringLiteral("% 5d"), QStringLiteral("% 5d")},
        {QStringLiteral("% S"), QStringLiteral("% S")},
    };
    for (const Case& c : fix)
        EXPECT_EQ(FixTranslatedFormatString(c.in), c.out) << c.in.toStdString();
}

TEST(TranslationEngine, LanguageIdsAndLocales)
{
    EXPECT_EQ(GetLanguageNameByID(1033), QStringLiteral("English (United States)"));
    EXPECT_EQ(GetLanguageNameByID(2074), QStringLiteral("Serbian (Latin, Serbia)"));
    // An unknown id gives its number as text.
    EXPECT_EQ(GetLanguageNameByID(9999), QStringLiteral("9999"));
    // An encoding suffix is ignored, and '_' and '-' both separate language and region. A region
    // without its own id falls back to the language; an empty name gives 0.
    EXPECT_EQ(GetLangIDByLocaleName(QStringLiteral("de_DE.UTF-8")), 1031);
    EXPECT_EQ(GetLangIDByLocaleName(QStringLiteral("de-AT")), 3079);
    EXPECT_EQ(GetLangIDByLocaleName(QStringLiteral("es_ES")), 3082);
    EXPECT_EQ(GetLangIDByLocaleName(QStringLiteral("fr_LU")), 1036); // the language alone
    EXPECT_EQ(GetLangIDByLocaleName(QStringLiteral("")), 0);
}

TEST(TranslationEngine, TextsReadOnOtherThreadsWhileTheLanguageSwitches)
{
    QTemporaryDir dir;
    const int serverLine = int(SharedConstants().ConstantList().indexOf(QStringLiteral("cvServer=Server:"))) + 1;
    const QString file = dir.filePath(QStringLiteral("it.lng"));
    // The file translates the cvServer line so that readers can tell the two languages apart.
    writeFile(file, QStringLiteral("LANGID=1040\n[dmSharedStringConstantsData_SharedConstants]\n%1=Server italiano:\n")
                        .arg(serverLine)
                        .toUtf8());
    ASSERT_TRUE(LangManager()->AddLanguageFile(file));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // Four readers keep reading a shared text and the language id; each text they see must be one
    // of the two complete values.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const QString t = GetSharedStringConstant(QStringLiteral("cvServer"));
                if (t != QStringLiteral("Server:") && t != QStringLiteral("Server italiano:"))
                    ++bad;
                LangManager()->GetLanguageID();
            }
        });
    for (int i = 0; i < 200; ++i)
        LangManager()->SetLanguageID(i % 2 ? 1033 : 1040);
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(LangManager()->GetLanguageID(), 1033);
}
