#pragma once
// Choosers that wizards and dialogs put on a host panel: a file name, a folder, and the
// character set of a text file. File and folder keep the last 30 entries per window in the
// window's placement storage; the charset chooser offers the encoding kinds of text files.
#include "uCustomBaseFrame.h"
#include "uDataFrameTexts.h"
#include "uSharedConstants.h"

#include <QString>

#include <memory>

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QToolButton;

// The number of entries the file and folder histories keep.
constexpr int ChooserHistoryCount = 30;

class TFrameSelectFile : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TFrameSelectFile(QWidget* parent = nullptr);
    // mode 1: only the save button, mode 0: only the open button
    static TFrameSelectFile* CreateFrame(QWidget* panel, int mode);
    static TFrameSelectFile* CreateFrameCSV(QWidget* panel, int mode);
    static TFrameSelectFile* CreateFrameSQL(QWidget* panel, int mode);

    QString GetFileName() const;
    QString GetFileDir() const;
    void SetFileName(const QString& text);
    void SetFileNameIfEmpty(const QString& text);
    void FocusFileName();
    bool FileNameIsValid();
    bool SelectedFileExist();
    QStringList History() const;
    void SetHistory(const QStringList& lines);

    // the folder and name the save dialog starts with for the typed name
    QString SaveDialogStartName() const;
    // the name the open dialog starts with ("" unless the typed file exists)
    QString OpenDialogStartName() const;

    void RestoreFormStorage(TRegistryStore& storage, const QString& key) override;
    void SaveFormStorage(TRegistryStore& storage, const QString& key) override;

    QComboBox* editFileName = nullptr;
    QLabel* lcImportFileName = nullptr;
    QToolButton* btOpenFile = nullptr;
    QToolButton* btSaveFile = nullptr;
    QAction* acOpenFile = nullptr;
    QAction* acSaveFile = nullptr;
    QString DefaultExt = QStringLiteral("csv");
    QString Filter;
    QString CsvFilter;
    QString SqlFilter;
    TConstantStorage csSelectFile;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    void openFile();
    void saveFile();
    // the filters in the frame's current language
    void makeFilters();
    QString allFilter_;
    std::unique_ptr<TFrameLanguageController> lang_;
};

class TFrameSelectPath : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TFrameSelectPath(QWidget* parent = nullptr);
    static TFrameSelectPath* CreateFrame(QWidget* panel);

    QString GetPath() const;
    void SetPath(const QString& text);
    void SetEnable(bool enabled);
    // create: make the folder (and its parents); otherwise ask when it does not exist
    bool PathIsValid(bool create);
    QStringList History() const;
    // the folder the dialog starts in: the typed one when it exists, else the data folder
    QString DialogStartPath() const;

    void RestoreFormStorage(TRegistryStore& storage, const QString& key) override;
    void SaveFormStorage(TRegistryStore& storage, const QString& key) override;

    QComboBox* editPath = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QAction* acSelectPath = nullptr;
    QWidget* lcGroupMain = nullptr;
    TConstantStorage csSelectPath;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    void selectPath();
    std::unique_ptr<TFrameLanguageController> lang_;
};

class TFrameFileCharset : public TCustomBaseFrame {
    Q_OBJECT
public:
    explicit TFrameFileCharset(QWidget* parent = nullptr);
    static TFrameFileCharset* CreateFrame(QWidget* panel);

    // The encoding kind chosen. With "Auto detect" (or nothing) chosen: the kind detected in
    // the given file (its byte-order mark, else the UTF-8 test of its first bytes), or 4
    // (UTF-8) when no readable file is given.
    int GetCharset(const QString& fileName = QString()) const;
    int GetCharsetOrAuto(const QString& fileName = QString()) const { return GetCharset(fileName); }
    bool IsAutoDetect() const;
    QString GetCharsetText() const;
    // the visible text of the chosen item ("Auto detect" when none)
    QString GetCharsetAsString() const;
    // selects the first item of that text, letter case ignored
    void SetCharsetAsString(const QString& text);
    void SelectAutoDetect();
    void CharsetValitade();
    // the frame's line of a saved configuration: <name>_CharsetAsString
    void AddToConfigList(QStringList& lines) const;

    void RestoreFormStorage(TRegistryStore& storage, const QString& key) override;
    void SaveFormStorage(TRegistryStore& storage, const QString& key) override;

    QComboBox* editCharset = nullptr;
    QLabel* lcCharset = nullptr;
    TConstantStorage csCharset;

    TFrameLanguageController* LanguageController() const { return lang_.get(); }

private:
    std::unique_ptr<TFrameLanguageController> lang_;
};
