// Saved wizard configurations in the registry store and in ".cfg" files; the choosers;
// decimal display formats.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "uAppConstants.h"
#include "uCustomManagerSettings.h"
#include "uDecimalFormat.h"
#include "uFrameSaveConfigShared.h"
#include "uFrameSelectFile.h"
#include "uFrameUseConfigShared.h"
#include "uMessageUtils.h"
#include "uRegistryStore.h"
#include "uUtils.h"

namespace {
// Serializes the collection into an in-memory buffer with the same SaveToStream call that the
// registry save is checked against, and returns the byte count, so the chunk test can size a list
// until the stream is an exact length.
qint64 StreamSize(const TStringListCollection& c)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    c.SaveToStream(b, true);
    return bytes.size();
}

// a wizard page: a frame holding a check box, a text box and a spin box, plus a charset chooser
struct Wizard {
    // The page hosts the text and spin boxes directly, while each of the four panels is the parent
    // of one frame made by a CreateFrame factory.
    QWidget page;
    QWidget usePanel, savePanel, framePanel, charsetPanel;
    // The use frame holds the registered controls and the Configurations collection, and the save
    // frame is built on top of it and writes through it.
    TFrameUseConfigShared* use;
    TFrameSaveConfigShared* save;
    TFrameSelectFile* file;
    TFrameFileCharset* charset;
    QCheckBox* cbHeader;
    QLineEdit* editDelimiter;
    QSpinBox* editSkip;
    // The use frame must exist before the save frame that takes it. Every control is registered
    // before InitConfig, and the default given with each one (false, ";", 0) is what an unreadable
    // saved value falls back to, as the "editSkip=x" line of the legacy case shows.
    explicit Wizard(const QString& list)
    {
        use = TFrameUseConfigShared::CreateFrame(&usePanel, list);
        save = TFrameSaveConfigShared::CreateFrame(&savePanel, use);
        save->ShowSavedMessage = false;
        file = TFrameSelectFile::CreateFrameCSV(&framePanel, 0);
        charset = TFrameFileCharset::CreateFrame(&charsetPanel);
        // The check box is parented to the file frame rather than to the page. Its saved key
        // therefore comes out as "<frame name>.cbHeader", while the two page controls are keyed by
        // their own names alone.
        cbHeader = new QCheckBox(file);
        cbHeader->setObjectName("cbHeader");
        editDelimiter = new QLineEdit(&page);
        editDelimiter->setObjectName("editDelimiter");
        editSkip = new QSpinBox(&page);
        editSkip->setObjectName("editSkip");
        use->AddControlToList(cbHeader, false);
        use->AddControlToList(editDelimiter, ";");
        use->AddControlToList(editSkip, 0);
        use->AddControlToList(file);
        // The charset is not a control, so it is saved through a getter and setter pair under
        // "<charset frame name>_CharsetAsString".
        use->AddStringPropertyToList(
            charset->objectName() + "_CharsetAsString", [this] { return charset->GetCharsetAsString(); },
            [this](const QString& v) { charset->SetCharsetAsString(v); });
        use->InitConfig();
    }
};
} // namespace

// A 250000-byte stream is split into registry values named list_0, list_1 and so on. The first two
// values take 102401 bytes each and the last takes the rest: 250000 - 2 × 102401 = 45198.
TEST(SavedConfig, ChunksOfTheStream)
{
    const QString list = "Predefined_Import_List_Product";
    TStringListCollection c;
    c.GetList("big") << "x=" + QString(1000, 'a');
    // The base size is measured with 1000 'a' characters. The next line then pads with 250000 -
    // base 'b' characters so the stream lands exactly on 250000, which the assertion after it
    // confirms.
    const qint64 base = StreamSize(c);
    c.GetList("big")[0] += QString(250000 - base, 'b');
    ASSERT_EQ(StreamSize(c), 250000);
    ASSERT_TRUE(TFrameUseConfigShared::SaveConfigurationToRegistry(c, list));

    TRegistryStore reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(Constants()->GetSettingsListRegistryKey()));
    EXPECT_EQ(reg.GetDataSize(list + "_0"), 102401);
    EXPECT_EQ(reg.GetDataSize(list + "_1"), 102401);
    EXPECT_EQ(reg.GetDataSize(list + "_2"), 45198);
    // Three chunks cover the data, so no fourth value is written.
    EXPECT_FALSE(reg.ValueExists(list + "_3"));

    TStringListCollection back;
    ASSERT_TRUE(TFrameUseConfigShared::LoadConfigurationFromRegistry(back, list));
    EXPECT_EQ(back.Names(), QStringList({"big"}));
    EXPECT_EQ(back.GetList("big"), c.GetList("big"));

    // a smaller list later: the surplus chunks go, chunks past the first gap are not touched
    {
        TRegistryStore w;
        ASSERT_TRUE(w.OpenKey(Constants()->GetSettingsListRegistryKey(), true));
        // A stray value is written as _4 while _3 is left absent, making a gap in the chunk names.
        w.WriteBinaryData(list + "_4", "stray");
        ASSERT_TRUE(w.Flush());
    }
    TStringListCollection small;
    small.GetList("s") << "a=1";
    // The small list fits in _0, so _1 and _2 are removed. The value _4 lies past the gap at _3
    // and is left as it was.
    ASSERT_TRUE(TFrameUseConfigShared::SaveConfigurationToRegistry(small, list));
    TRegistryStore r2;
    ASSERT_TRUE(r2.OpenKeyReadOnly(Constants()->GetSettingsListRegistryKey()));
    EXPECT_TRUE(r2.ValueExists(list + "_0"));
    EXPECT_FALSE(r2.ValueExists(list + "_1"));
    EXPECT_FALSE(r2.ValueExists(list + "_2"));
    EXPECT_TRUE(r2.ValueExists(list + "_4"));
}

// The name typed as " My Import " is stored trimmed and lowercased. A checked box is saved as -1
// and "utf-8" comes back as "UTF-8". An empty text box writes no line, and a
// Current_DecimalSeparator line is added to the saved lines.
TEST(SavedConfig, SaveApplyAndLegacyKeys)
{
    Wizard w("Predefined_Export_List_Orders");
    w.cbHeader->setChecked(true);
    w.editDelimiter->setText("");
    w.editSkip->setValue(3);
    w.file->SetFileName("/tmp/orders.csv");
    w.charset->SetCharsetAsString("utf-8");
    w.save->editListConfigSave->setEditText(" My Import ");
    ASSERT_TRUE(w.save->SaveConfigurationList());
    const QStringList& lines = w.use->Configurations->GetList("my import");
    const QString frame = w.file->objectName();
    EXPECT_TRUE(lines.contains(frame + ".cbHeader=-1"));
    EXPECT_TRUE(lines.contains("editSkip=3"));
    EXPECT_TRUE(lines.contains(frame + "=/tmp/orders.csv"));
    EXPECT_TRUE(lines.contains(w.charset->objectName() + "_CharsetAsString=UTF-8"));
    for (const QString& l : lines)
        EXPECT_FALSE(l.startsWith("editDelimiter=")); // an empty text gives no line
    EXPECT_TRUE(lines.join("\n").contains("Current_DecimalSeparator="));
    EXPECT_EQ(w.save->editListConfigSave->currentText(), "my import");

    // another wizard of the same kind lists and applies it
    Wizard w2("Predefined_Export_List_Orders");
    w2.editDelimiter->setText("|");
    // The second wizard finds the saved name at index 1 of its own list.
    EXPECT_EQ(w2.use->editListConfigUse->findText("my import"), 1);
    // SetConfigName matches the name whatever its case and returns the index it chose.
    EXPECT_EQ(w2.use->SetConfigName("MY IMPORT"), 1);
    EXPECT_TRUE(w2.cbHeader->isChecked());
    EXPECT_EQ(w2.editSkip->value(), 3);
    EXPECT_EQ(w2.editDelimiter->text(), "|"); // no line: the text stays
    EXPECT_EQ(w2.file->GetFileName(), "/tmp/orders.csv");
    EXPECT_EQ(w2.charset->editCharset->currentText(), "UTF-8");

    // a line keyed by the control's name alone still loads into the frame's control
    w2.use->Configurations->GetList("old") = QStringList({"cbHeader=0", "editSkip=x"});
    w2.use->editListConfigUse->addItem("old");
    w2.use->SetConfigName("old");
    EXPECT_FALSE(w2.cbHeader->isChecked());
    EXPECT_EQ(w2.editSkip->value(), 0); // unreadable: the default
    // A name that is not in the list returns -1.
    EXPECT_EQ(TFrameUseConfigShared::CreateFrame(&w2.page, "x")->SetConfigName("absent"), -1);
}

TEST(SavedConfig, CfgFileCreatesTheConfiguration)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("weekly.cfg");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are written raw with CRLF line ends, and the 0xa7 byte is read back as the
        // single character U+00A7.
        f.write("editSkip=7\r\neditDelimiter=\xa7\r\n");
    }
    Wizard w("Predefined_Import_List_Customer");
    ASSERT_TRUE(w.use->LoadConfigurationFromFile(file));
    // The configuration takes its name from the file's base name, and loading it also stores it in
    // the registry under the wizard's list name.
    EXPECT_EQ(w.use->ConfigName(), "weekly");
    EXPECT_EQ(w.editSkip->value(), 7);
    EXPECT_EQ(w.editDelimiter->text(), QString(QChar(0xa7)));
    TStringListCollection stored;
    TFrameUseConfigShared::LoadConfigurationFromRegistry(stored, "Predefined_Import_List_Customer");
    EXPECT_TRUE(stored.HasList("weekly"));

    // and back to a file
    w.save->editListConfigSave->setEditText("weekly");
    const QString out = dir.filePath("copy.cfg");
    // Saving back to a file writes CRLF lines again.
    ASSERT_TRUE(w.save->SaveConfigurationToFile(out));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("editSkip=7\r\n"));
    // After the save, the proposed file name is the configuration name with ".cfg" in the folder
    // that was used.
    EXPECT_EQ(w.save->ProposedFileName(), dir.path() + "/weekly.cfg");
}

TEST(SavedConfig, DeleteAnsweredNoKeepsIt)
{
    Wizard w("Predefined_Backup_List");
    w.save->editListConfigSave->setEditText("keep");
    ASSERT_TRUE(w.save->SaveConfigurationList());
    // The hook presses the button through a zero-delay timer, so the press runs only once the
    // dialog's own event loop has started.
    SetMessageBoxShowHook([](TMessageDlg* d) { QTimer::singleShot(0, d, [d] { d->Press(d->ButtonByName("No")); }); });
    // Answering No returns false and leaves the configuration in place.
    EXPECT_FALSE(w.use->DeleteConfigurationFromList("keep", true));
    EXPECT_TRUE(w.use->Configurations->HasList("keep"));
    SetMessageBoxShowHook([](TMessageDlg* d) { QTimer::singleShot(0, d, [d] { d->Press(d->ButtonByName("Yes")); }); });
    EXPECT_TRUE(w.use->DeleteConfigurationFromList("keep", true));
    // The hook is cleared so that later boxes are not answered automatically.
    SetMessageBoxShowHook(nullptr);
    EXPECT_FALSE(w.use->Configurations->HasList("keep"));
    // After the deletion the use list holds one entry.
    EXPECT_EQ(w.use->editListConfigUse->count(), 1);
}

TEST(Choosers, CharsetAutoDetectReadsTheFile)
{
    QTemporaryDir dir;
    QWidget panel;
    TFrameFileCharset* c = TFrameFileCharset::CreateFrame(&panel);
    const QString utf16 = dir.filePath("u16.csv"), ansi = dir.filePath("ansi.csv");
    {
        QFile f(utf16);
        f.open(QIODevice::WriteOnly);
        // Eight bytes are written: the UTF-16 little-endian byte-order mark, then "a;b" as two
        // bytes per character.
        f.write("\xff\xfe" "a\0;\0b\0", 8);
        QFile g(ansi);
        g.open(QIODevice::WriteOnly);
        // The bytes 0xe9 and 0xe8 are single non-ASCII bytes with no byte-order mark.
        g.write("caf\xe9;cr\xe8me\r\n");
    }
    c->SelectAutoDetect();
    // With auto detect chosen, the call without a file gives 4, and with a file the result comes
    // from that file's content.
    EXPECT_EQ(c->GetCharset(), 4);
    EXPECT_EQ(c->GetCharset(utf16), 2);
    EXPECT_EQ(c->GetCharset(ansi), 1);
    // When nothing is selected, the chooser still reports auto detect.
    c->editCharset->setCurrentIndex(-1);
    EXPECT_EQ(c->GetCharset(), 4);
    EXPECT_EQ(c->GetCharsetAsString(), "Auto detect");
    // The lowercase name "ansi" is accepted and shown as "ANSI".
    c->SetCharsetAsString("ansi");
    EXPECT_EQ(c->GetCharset(utf16), 1); // a chosen charset is never overridden
    EXPECT_EQ(c->GetCharsetText(), "File Charset - [ANSI]");
}

// The file chooser keeps at most 30 history entries. Choosing a name that is already listed adds
// nothing, while a new name is trimmed and appended at the end and the oldest entry (f0) is
// dropped. Restoring by object name brings back the history and the current file.
TEST(Choosers, HistoryOfThirtyInFormStorage)
{
    QTemporaryDir dir;
    TRegistryStore store(dir.filePath("hive"));
    const QString key = "\\Software\\Test\\fmImport";
    QWidget panel;
    TFrameSelectFile* f = TFrameSelectFile::CreateFrame(&panel, 1);
    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty << QString("/data/f%1.csv").arg(i);
    f->SetHistory(thirty);
    f->SetFileName("/data/f5.csv"); // already there: not twice
    f->SaveFormStorage(store, key);
    EXPECT_EQ(f->History().size(), 30);
    f->SetFileName(" /data/new.csv ");
    f->SaveFormStorage(store, key);
    EXPECT_EQ(f->History().size(), 30);
    EXPECT_EQ(f->History().first(), "/data/f1.csv");
    EXPECT_EQ(f->History().last(), "/data/new.csv");

    QWidget panel2;
    TFrameSelectFile* g = TFrameSelectFile::CreateFrame(&panel2, 0);
    // Stored values are keyed by the frame's object name, so the second chooser has to share it to
    // find them.
    g->setObjectName(f->objectName());
    g->RestoreFormStorage(store, key);
    EXPECT_EQ(g->History(), f->History());
    EXPECT_EQ(g->GetFileName(), "/data/new.csv");

    // damaged history: the file chooser keeps its own, the folder chooser drops it
    ASSERT_TRUE(store.OpenKey(key, true));
    // The value "%%%" cannot be read as a history list.
    store.WriteString(f->objectName() + "_editFileName_Properties_Items_Text", "%%%");
    g->SetHistory({"/mine.csv"});
    g->RestoreFormStorage(store, key);
    EXPECT_EQ(g->History(), QStringList({"/mine.csv"}));
    TFrameSelectPath* p = TFrameSelectPath::CreateFrame(&panel2);
    store.OpenKey(key, true);
    store.WriteString(p->objectName() + "_editPath_Properties_Items_Text", "%%%");
    p->RestoreFormStorage(store, key);
    EXPECT_TRUE(p->History().isEmpty());
}

// The digits setting controls the decimals. Groups of three are separated by a blank, the integer
// kind rounds 1234.5 to 1235, an explicit digit argument overrides the setting, and an unknown
// kind such as 7 gives empty text. The settings 7 and 1 both read back as 2.
TEST(DecimalFormat, DigitsAndGrouping)
{
    ManagerSettings()->SetInteger("Count_Digits_After_Decimal_Separator", 3);
    QString text;
    FormatDecimalText(dfkDecimal, 1234.5, text);
    EXPECT_EQ(text, QString("1 234") + FormatSettings().DecimalSeparator + "500");
    FormatDecimalText(dfkInteger, 1234.5, text);
    EXPECT_EQ(text, "1 235");
    FormatDecimalText(dfkDecimal, -1234567.25, text, 2);
    EXPECT_EQ(text, QString("-1 234 567") + FormatSettings().DecimalSeparator + "25");
    FormatDecimalText(7, 1.0, text);
    EXPECT_EQ(text, "");
    for (int bad : {7, 1}) {
        ManagerSettings()->SetInteger("Count_Digits_After_Decimal_Separator", bad);
        EXPECT_EQ(DecimalDigitsSetting(), 2);
    }

    ManagerSettings()->SetInteger("Count_Digits_After_Decimal_Separator", 3);
    QStandardItemModel model(2, 2);
    model.setData(model.index(0, 1), "1234.5000");
    model.setData(model.index(1, 1), "");
    QTableView view;
    view.setModel(&model);
    TDecimalFormat fmt;
    // AddGrid attaches a formatting delegate to column 1, Probe fills the display text of a cell
    // the way painting would, and Clear removes the delegate again.
    fmt.AddGrid(&view, 1, dfkDecimal);
    QStyleOptionViewItem opt;
    fmt.Probe(&opt, model.index(0, 1));
    EXPECT_EQ(opt.text, QString("1 234") + FormatSettings().DecimalSeparator + "500");
    fmt.Probe(&opt, model.index(1, 1));
    EXPECT_EQ(opt.text, ""); // an empty cell stays empty
    fmt.Clear();
    EXPECT_EQ(view.itemDelegateForColumn(1), nullptr);
}
