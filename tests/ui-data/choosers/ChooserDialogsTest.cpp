// The chooser frames' buttons run the file and folder dialogs and take the answer; a folder
// that does not exist or cannot be made is accepted only when the user confirms.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "uFrameSelectFile.h"
#include "uMessageUtils.h"

namespace {

// Answers the next file dialog: what `answer` does with it, as soon as it shows.
void AnswerNextFileDialog(std::function<void(QFileDialog*)> answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                answer(d);
                return;
            }
    });
    timer->start();
}

// types the name into the dialog's name box, as the user would
void TypeFileName(QFileDialog* d, const QString& name)
{
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

struct BoxAnswer {
    QStringList texts;
    QList<TMsgDlgType> kinds;
};

// every box is answered at once with the named button (or its first one)
void AnswerBoxes(BoxAnswer& seen, const QString& button)
{
    SetMessageBoxShowHook([&seen, button](TMessageDlg* d) {
        seen.texts << d->Text();
        seen.kinds << d->Kind();
        QPushButton* b = d->ButtonByName(button);
        d->Press(b ? b : d->Buttons().first());
    });
}

class ChooserDialogs : public ::testing::Test {
protected:
    void SetUp() override { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    void TearDown() override { SetMessageBoxShowHook(nullptr); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ChooserDialogs, OpenButtonTakesTheChosenFile)
{
    const QString existing = dir.filePath(QStringLiteral("orders.csv"));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QWidget panel;
    TFrameSelectFile* frame = TFrameSelectFile::CreateFrameCSV(&panel, 0);
    EXPECT_TRUE(frame->btOpenFile->isVisibleTo(frame));
    EXPECT_FALSE(frame->btSaveFile->isVisibleTo(frame));
    frame->SetFileName(existing); // the dialog starts on the typed file

    QString startedOn;
    QStringList filters;
    AnswerNextFileDialog([&](QFileDialog* d) {
        startedOn = d->directory().absolutePath();
        filters = d->nameFilters();
        d->selectFile(existing);
        static_cast<QDialog*>(d)->accept(); // as the Open or Save button does
    });
    frame->btOpenFile->click();
    EXPECT_EQ(frame->GetFileName(), existing);
    EXPECT_EQ(startedOn, QDir(dir.path()).absolutePath());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.first(), QStringLiteral("CSV files (*.csv)"));

    // cancelled: the typed name stays
    frame->SetFileName(QStringLiteral("/typed/by/hand.csv"));
    AnswerNextFileDialog([](QFileDialog* d) { d->reject(); });
    frame->acOpenFile->trigger();
    EXPECT_EQ(frame->GetFileName(), QStringLiteral("/typed/by/hand.csv"));
}

TEST_F(ChooserDialogs, SaveButtonStartsInTheTypedFolderAndAddsTheExtension)
{
    QWidget panel;
    TFrameSelectFile* frame = TFrameSelectFile::CreateFrameSQL(&panel, 1);
    EXPECT_TRUE(frame->btSaveFile->isVisibleTo(frame));
    EXPECT_FALSE(frame->btOpenFile->isVisibleTo(frame));
    frame->SetFileName(dir.filePath(QStringLiteral("dump")));

    QString startedOn;
    AnswerNextFileDialog([&](QFileDialog* d) {
        startedOn = d->directory().absolutePath();
        TypeFileName(d, QStringLiteral("backup"));
        static_cast<QDialog*>(d)->accept(); // as the Open or Save button does
    });
    frame->btSaveFile->click();
    EXPECT_EQ(startedOn, QDir(dir.path()).absolutePath());
    EXPECT_EQ(frame->GetFileName().toStdString(), dir.filePath(QStringLiteral("backup.sql")).toStdString()); // a file that need not exist
}

TEST_F(ChooserDialogs, FolderButtonTakesTheChosenFolder)
{
    QWidget panel;
    TFrameSelectPath* frame = TFrameSelectPath::CreateFrame(&panel);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("images")));
    const QString images = QDir(dir.path()).absoluteFilePath(QStringLiteral("images"));
    frame->SetPath(dir.path());
    QString startedOn;
    AnswerNextFileDialog([&](QFileDialog* d) {
        startedOn = d->directory().absolutePath();
        TypeFileName(d, images);
        static_cast<QDialog*>(d)->accept(); // as the Open or Save button does
    });
    frame->BitBtn1->click();
    EXPECT_EQ(startedOn, QDir(dir.path()).absolutePath());
    EXPECT_EQ(QDir(frame->GetPath()).absolutePath().toStdString(), images.toStdString());
}

TEST_F(ChooserDialogs, PathIsValidAsksForAFolderThatIsNotThere)
{
    QWidget panel;
    TFrameSelectPath* frame = TFrameSelectPath::CreateFrame(&panel);
    const QString missing = dir.filePath(QStringLiteral("not/there"));
    BoxAnswer seen;

    struct Case {
        const char* answer;
        bool valid;
    } cases[] = {{"Yes", true}, {"No", false}};
    for (const Case& c : cases) {
        seen = BoxAnswer();
        AnswerBoxes(seen, QString::fromLatin1(c.answer));
        frame->SetPath(missing);
        EXPECT_EQ(frame->PathIsValid(false), c.valid) << c.answer;
        ASSERT_EQ(seen.texts.size(), 1);
        EXPECT_EQ(seen.kinds.first(), mtConfirmation);
        EXPECT_EQ(seen.texts.first(), QStringLiteral("Not exist directory [%1].\nAre you sure you want to continue?")
                                          .arg(missing));
        EXPECT_FALSE(QFileInfo::exists(missing)); // asking never makes it
    }

    // an existing folder, or one that can be made, passes without a question
    seen = BoxAnswer();
    AnswerBoxes(seen, QStringLiteral("No"));
    frame->SetPath(dir.path());
    EXPECT_TRUE(frame->PathIsValid(false));
    frame->SetPath(missing);
    EXPECT_TRUE(frame->PathIsValid(true));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_TRUE(seen.texts.isEmpty());

    // a folder that cannot be made (a file is in the way): asked, and the answer decides
    const QString file = dir.filePath(QStringLiteral("plain"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    frame->SetPath(file + QStringLiteral("/sub"));
    EXPECT_FALSE(frame->PathIsValid(true));
    ASSERT_EQ(seen.texts.size(), 1);
    EXPECT_EQ(seen.texts.first(), QStringLiteral("Impossible create directory [%1].\nAre you sure you want to continue?")
                                      .arg(file + QStringLiteral("/sub")));
    AnswerBoxes(seen, QStringLiteral("Yes"));
    EXPECT_TRUE(frame->PathIsValid(true));

    // no folder typed: a warning, never valid
    seen = BoxAnswer();
    AnswerBoxes(seen, QStringLiteral("Yes"));
    frame->SetPath(QStringLiteral("  "));
    EXPECT_FALSE(frame->PathIsValid(false));
    ASSERT_EQ(seen.kinds.size(), 1);
    EXPECT_EQ(seen.kinds.first(), mtWarning);
    EXPECT_EQ(seen.texts.first(), QStringLiteral("Path does not specified.\nPlease specify it"));
}
