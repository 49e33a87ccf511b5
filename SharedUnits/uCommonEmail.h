#pragma once
// E-mail support: a scratch folder for e-mail attachments ("Bl_Attachments" in the temporary
// folder, empty from start-up to shut-down) and the e-mail support object that the main data
// module holds for its whole life: the folder and a collector of the picture sources of an
// HTML e-mail body.
#include <QObject>
#include <QString>
#include <QStringList>

// The attachments folder (with a trailing "/"), created when missing and emptied of every
// file, also those in its sub-folders.
QString GetAttachmentsDir();
// The folder GetAttachmentsDir gave at start-up ("" before InitializeEmailSupport).
QString AttachmentsDirAtStartup();

// Start-up of the e-mail support: the attachments folder is made and emptied, and the
// e-mail template placeholder is put on the main data module's list of components.
void InitializeEmailSupport();
// Shut-down: everything in the attachments folder is deleted and the folder removed.
void FinalizeEmailSupport();

// Collects the text between the start and the end text of a condition ("img src=" and a
// double quote ... a double quote and ">") into the source list.
class TEmailSupportRoutinesClass {
public:
    TEmailSupportRoutinesClass();
    ~TEmailSupportRoutinesClass();

    QStringList ImageSources;
    QString AttachmentsDir;

    // Appends every picture source found in the HTML to ImageSources.
    void ParseHTML(const QString& html);

    static constexpr const char* ConditionKeyword = "IMG";
    static constexpr const char* ConditionStart = "img src=\"";
    static constexpr const char* ConditionEnd = "\">";
};

// A placeholder component of the e-mail templates: it registers itself with the
// common-utilities object's notification registry while it lives.
class TDummyEmailTemplatesClass : public QObject {
    Q_OBJECT
public:
    explicit TDummyEmailTemplatesClass(QObject* owner = nullptr);
    ~TDummyEmailTemplatesClass() override;
};

// The component classes the main data module creates one of each when it is created (and
// frees when it is destroyed).
using TComponentFactory = QObject* (*)(QObject* owner);
void RegisterMainDataComponentClass(TComponentFactory factory);
QList<TComponentFactory> MainDataComponentClasses();
