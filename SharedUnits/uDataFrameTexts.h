#pragma once
// The texts of the shared choosers, configuration frames, the paging bar and the filter-name
// dialog: one ":/lang/windows/<name>.txt" resource each, in the same form as every window's.
#include <QList>
#include <QString>

#include <functional>

#include "TolvoLangWindow.h"

class QWidget;
class TConstantStorage;

// Makes the resources of these texts available and gives the name back (for base-class
// constructors that load the window's texts themselves).
QString WithDataFrameTexts(const QString& windowName);
// Loads the lines "key=text" of the resource into the storage; false (logged) when missing.
bool LoadDataFrameTexts(TConstantStorage& storage, const QString& windowName);

// The translation controller of a shared frame. The frame's named objects and its constant
// storages switch with the program's language; the window that hosts the frame leaves them
// alone. A numbered frame ("FrameSelectFile2") finds the sections of its unnumbered name,
// for its properties and for its storages ("FrameSelectFile_csSelectFile").
class TFrameLanguageController : public TTolvoWindowLanguageController {
public:
    explicit TFrameLanguageController(QWidget* frame);
    ~TFrameLanguageController() override;

    // the storage's text now is its built-in text
    void AddFrameStorage(TConstantStorage* storage);
    // the frame is built: the texts it shows now are the defaults; the current language is
    // applied
    void FrameLoaded();
    // runs after every switch (and at load), once the storages hold the new texts: the
    // frame puts the texts it took from its storages into its controls again
    std::function<void()> OnTextsChanged;

    void ApplyTranslation(const TTolvoLang_CompTranslations* translation) override;

private:
    struct FrameStorage {
        TConstantStorage* storage;
        QString builtIn;
    };
    QList<FrameStorage> frameStorages_;
};

// The section name of a frame's storage in a translation: "<frame>_<storage>", else the
// same with the frame's trailing digits 1 to 9 removed (as for the frame's own section).
QString FrameStorageSectionName(const TTolvoLang_CompTranslations* translation, const QString& frameName,
                                const QString& storageName);
