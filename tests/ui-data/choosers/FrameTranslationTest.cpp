// The shared frames switch language with the program: their captions, their constant texts
// and what is made from them (file filters, the "Auto detect" item, the paging totals), and
// back to the built-in texts; the window hosting a frame leaves the frame's texts alone.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "TolvoLangWindow.h"
#include "uDialogBase.h"
#include "uFrameLimitQuery.h"
#include "uFrameSaveConfigShared.h"
#include "uFrameSelectFile.h"
#include "uFrameUseConfigShared.h"

namespace {

// Returns the translation number that the controller's table gives to one property of one
// component, or 0 when the property is not in the table; 0 therefore means the text is never
// translated.
int NumberOf(const TTolvoWindowLanguageController* c, const QString& path, const QString& prop)
{
    for (const TTolvoLang_PropEntry& e : c->LangTable())
        if (e.ComponentPath == path && e.PropPath == prop)
            return e.Number;
    return 0;
}

// Returns the 1-based position of the first "key=" line among the storage's constants, or 0 when
// the key is missing; for example, a key on the third line gives 3. The language file uses these
// positions as its keys.
int LineOf(const TConstantStorage& s, const QString& key)
{
    const QStringList lines = s.ConstantList();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(key + QLatin1Char('=')))
            return int(i + 1);
    return 0;
}

// a dialog hosting a file chooser, built as the program's windows are
class TfmHostsChooser : public TfmDialogBase {
public:
    // The frame is put in the client area before FormLoaded, so the window is fully loaded with
    // the frame already inside it, as the second test needs.
    TfmHostsChooser()
        : TfmDialogBase(QStringLiteral("fmHostsChooser"))
    {
        auto* panel = new QWidget(ClientArea());
        ClientLayout()->addWidget(panel);
        file = TFrameSelectFile::CreateFrameCSV(panel, 0);
        FormLoaded();
    }
    TFrameSelectFile* file;
};

} // namespace

TEST(FrameTranslation, FramesSwitchToALanguageAndBack)
{
    QWidget panels[4];
    TFrameSelectFile* file = TFrameSelectFile::CreateFrameCSV(&panels[0], 0);
    TFrameFileCharset* charset = TFrameFileCharset::CreateFrame(&panels[1]);
    TFrameUseConfigShared* use = TFrameUseConfigShared::CreateFrame(&panels[2], QStringLiteral("Translated_List"));
    TFrameLimitQuery* paging = TFrameLimitQuery::CreateFrame(&panels[3], {});
    ASSERT_TRUE(file->objectName().endsWith(QLatin1Char('1'))); // numbered: found by its unnumbered name

    // These numbers become the keys of the language file below; the ASSERT_GT checks ensure that
    // every one of them exists.
    const int label = NumberOf(file->LanguageController(), QStringLiteral("lcImportFileName"), QStringLiteral("text"));
    const int load = NumberOf(use->LanguageController(), QStringLiteral("acLoad"), QStringLiteral("text"));
    ASSERT_GT(label, 0);
    ASSERT_GT(load, 0);
    // The "..." button text has no entry, so no language can change it.
    EXPECT_EQ(NumberOf(file->LanguageController(), QStringLiteral("acOpenFile"), QStringLiteral("text")), 0); // "..."
    const int csv = LineOf(file->csSelectFile, QStringLiteral("cvCsvFiles"));
    const int auto_ = LineOf(charset->csCharset, QStringLiteral("frameAutoDetect"));
    const int pages = LineOf(paging->Texts, QStringLiteral("lcTotalPages.Caption"));
    ASSERT_GT(csv, 0);
    ASSERT_GT(auto_, 0);
    ASSERT_GT(pages, 0);

    QTemporaryDir dir;
    const QString lng = dir.filePath(QStringLiteral("de.lng"));
    {
        QFile f(lng);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file begins with a UTF-8 byte-order mark. LANGID names the language, each section is
        // a frame class (plus "_" and a storage name for constants), and each line is
        // "number=text".
        f.write(QStringLiteral("LANGID=1031\n[FrameSelectFile]\n%1=Datei w\u00e4hlen\n\n"
                               "[FrameSelectFile_csSelectFile]\n%2=CSV-Dateien\n\n"
                               "[FrameFileCharset_csCharset]\n%3=Automatisch\n\n"
                               "[FrameUseConfigShared]\n%4=Einstellungen &laden\n\n"
                               "[FrameLimitQuery_csLimitQuery]\n%5=von %d Seiten\n")
                    .arg(label)
                    .arg(csv)
                    .arg(auto_)
                    .arg(load)
                    .arg(pages)
                    .toUtf8()
                    .prepend("\xEF\xBB\xBF"));
    }
    TTolvoLanguageManager* m = LangManager();
    // The file must be accepted before its LANGID can be switched on.
    ASSERT_TRUE(m->AddLanguageFile(lng));

    // Switching to the file's LANGID retranslates frames that already exist. The file filter is
    // rebuilt from the translated constant, giving "CSV-Dateien (*.csv)|*.csv|".
    m->SetLanguageID(1031);
    EXPECT_EQ(file->lcImportFileName->text(), QStringLiteral("Datei w\u00e4hlen"));
    EXPECT_EQ(file->csSelectFile.GetConstant(QStringLiteral("cvCsvFiles")), QStringLiteral("CSV-Dateien"));
    EXPECT_TRUE(file->Filter.startsWith(QStringLiteral("CSV-Dateien (*.csv)|*.csv|"))) << file->Filter.toStdString();
    EXPECT_EQ(charset->editCharset->itemText(0), QStringLiteral("Automatisch"));
    EXPECT_EQ(use->acLoad->text(), QStringLiteral("Einstellungen &laden"));
    // The button shows the action's text without the "&" mnemonic marker.
    EXPECT_EQ(use->cxbtSettings->text(), QStringLiteral("Einstellungen laden"));
    // "von %d Seiten" is filled in with the current total of 0 pages.
    EXPECT_EQ(paging->lcTotalPages->text(), QStringLiteral("von 0 Seiten"));

    // a frame made while the language is on shows it at once
    QWidget later;
    TFrameSelectFile* file2 = TFrameSelectFile::CreateFrame(&later, 1);
    EXPECT_EQ(file2->lcImportFileName->text(), QStringLiteral("Datei w\u00e4hlen"));
    // Kind 1 has no text of its own in the file, so its filter stays the built-in "All files
    // (*.*)".
    EXPECT_TRUE(file2->Filter.startsWith(QStringLiteral("All files (*.*)"))); // no text given: built-in

    // This ID restores every built-in text, including the filters built from them.
    m->SetLanguageID(1033);
    EXPECT_EQ(file->lcImportFileName->text(), QStringLiteral("Select file"));
    EXPECT_EQ(file->csSelectFile.GetConstant(QStringLiteral("cvCsvFiles")), QStringLiteral("CSV files"));
    EXPECT_TRUE(file->Filter.startsWith(QStringLiteral("CSV files (*.csv)|*.csv|")));
    EXPECT_EQ(file2->Filter, QStringLiteral("All files (*.*)|*.*"));
    EXPECT_EQ(charset->editCharset->itemText(0), QStringLiteral("Auto detect"));
    EXPECT_EQ(use->acLoad->text(), QStringLiteral("&Load Settings"));
    EXPECT_EQ(use->cxbtSettings->text(), QStringLiteral("Load Settings"));
    EXPECT_EQ(paging->lcTotalPages->text(), QStringLiteral("of 0 pages"));
}

TEST(FrameTranslation, TheHostingWindowLeavesTheFramesTextsAlone)
{
    TfmHostsChooser w;
    // No entry in the window's table may point at the frame or at its label; the frame keeps its
    // own table, with a non-zero number for its label.
    for (const TTolvoLang_PropEntry& e : w.LanguageController()->LangTable()) {
        EXPECT_NE(e.ComponentPath, QStringLiteral("lcImportFileName"));
        EXPECT_NE(e.ComponentPath, w.file->objectName());
    }
    EXPECT_GT(NumberOf(w.file->LanguageController(), QStringLiteral("lcImportFileName"), QStringLiteral("text")), 0);
}

TEST(FrameTranslation, StorageSectionOfANumberedFrame)
{
    TTolvoLang_CompTranslations t;
    // The loaded lines give two sections: FrameSelectPath_csSelectPath, without a number, and
    // FrameSelectFile2_csSelectFile, with one.
    t.LoadFromLines({QStringLiteral("LANGID=1031"), QStringLiteral("[FrameSelectPath_csSelectPath]"),
                     QStringLiteral("1=x"), QStringLiteral("[FrameSelectFile2_csSelectFile]"), QStringLiteral("1=y")});
    struct Case {
        const char* frame;
        const char* storage;
        const char* section;
    } cases[] = {
        {"FrameSelectPath3", "csSelectPath", "FrameSelectPath_csSelectPath"},
        {"FrameSelectPath", "csSelectPath", "FrameSelectPath_csSelectPath"},
        {"FrameSelectFile2", "csSelectFile", "FrameSelectFile2_csSelectFile"}, // its own section wins
        {"FrameSelectPath10", "csSelectPath", "FrameSelectPath10_csSelectPath"},
    };
    // "FrameSelectPath3" and "FrameSelectPath" map to the unnumbered section. "FrameSelectFile2"
    // keeps its own section because one exists. "FrameSelectPath10" is expected to keep its
    // number. On failure the frame name is printed.
    for (const Case& c : cases)
        EXPECT_EQ(FrameStorageSectionName(&t, QString::fromLatin1(c.frame), QString::fromLatin1(c.storage)),
                  QString::fromLatin1(c.section))
            << c.frame;
}
