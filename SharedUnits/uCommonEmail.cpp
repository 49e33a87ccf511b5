/*
 * Keeps two pieces of process-wide state behind one mutex: the attachments folder recorded at
 * start-up and the list of component factories of the main data module. InitializeEmailSupport
 * empties the folder, records it and registers the placeholder template component.
 * FinalizeEmailSupport takes and clears the record in one locked step, then deletes the folder
 * outside the lock. ParseHTML scans an HTML body for picture sources between fixed start and end
 * texts.
 */
#include "uCommonEmail.h"

#include <QDir>
#include <QMutex>

#include "uExceptionLog.h"
#include "uHostObjects.h"
#include "uUtils.h"
#include "uUtilsFiles.h"

namespace uCommonEmail_detail {

// Function-local statics are built on first use, so the state exists whenever a caller runs,
// whatever the order of start-up.
QMutex& Lock()
{
    static QMutex m;
    return m;
}

QString& StartupDir()
{
    static QString dir;
    return dir;
}

QList<TComponentFactory>& Classes()
{
    static QList<TComponentFactory> list;
    return list;
}

// Does nothing; it exists so the placeholder has a handler to register.
void EmptyNotifyHandler(QObject*) {}

QObject* CreateDummyEmailTemplates(QObject* owner)
{
    return new TDummyEmailTemplatesClass(owner);
}

} // namespace uCommonEmail_detail

QString GetAttachmentsDir()
{
    const QString dir = GetTempDir() + QStringLiteral("Bl_Attachments/");
    try {
        QDir().mkpath(dir);
        // Each call empties the folder, including sub-folders. The constructor of the support
        // object calls this too, so creating one clears earlier attachments. A failure is logged
        // and the path is still returned.
        DeleteFilesByMask(QStringLiteral("*.*"), dir, true);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonEmail.GetAttachmentsDir()"));
    }
    return dir;
}

QString AttachmentsDirAtStartup()
{
    QMutexLocker g(&uCommonEmail_detail::Lock());
    return uCommonEmail_detail::StartupDir();
}

void InitializeEmailSupport()
{
    // The file work is done before the lock is taken, so other callers are not held up by it.
    const QString dir = GetAttachmentsDir();
    {
        QMutexLocker g(&uCommonEmail_detail::Lock());
        uCommonEmail_detail::StartupDir() = dir;
    }
    RegisterMainDataComponentClass(&uCommonEmail_detail::CreateDummyEmailTemplates);
}

void FinalizeEmailSupport()
{
    QString dir;
    {
        QMutexLocker g(&uCommonEmail_detail::Lock());
        // Reading and clearing under the lock means a second Finalize, or one without Initialize,
        // finds an empty path and returns.
        dir = uCommonEmail_detail::StartupDir();
        uCommonEmail_detail::StartupDir().clear();
    }
    if (dir.isEmpty())
        return;
    try {
        DeleteFolderContents(dir, false);
        // Removes only an empty folder; if anything is left inside, the folder stays.
        QDir().rmdir(dir);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uCommonEmail.FinalizeEmailSupport()"));
    }
}

TEmailSupportRoutinesClass::TEmailSupportRoutinesClass()
    : AttachmentsDir(GetAttachmentsDir())
{
}

TEmailSupportRoutinesClass::~TEmailSupportRoutinesClass() = default;

void TEmailSupportRoutinesClass::ParseHTML(const QString& html)
{
    const QString start = QString::fromLatin1(ConditionStart);
    const QString end = QString::fromLatin1(ConditionEnd);
    // Example: for <img src="a.png"><IMG SRC="b.gif"> the matching is case-insensitive, so "a.png"
    // and "b.gif" are appended. A start with no end after it stops the scan. The list is never
    // cleared, so repeated calls add to it.
    qsizetype from = 0;
    for (;;) {
        const qsizetype s = html.indexOf(start, from, Qt::CaseInsensitive);
        if (s < 0)
            return;
        const qsizetype valueStart = s + start.size();
        const qsizetype e = html.indexOf(end, valueStart, Qt::CaseInsensitive);
        if (e < 0)
            return;
        ImageSources.append(html.mid(valueStart, e - valueStart));
        // The next search starts after this end text, so the same match is not found twice.
        from = e + end.size();
    }
}

TDummyEmailTemplatesClass::TDummyEmailTemplatesClass(QObject* owner)
    : QObject(owner)
{
    // When no common-utilities object exists, nothing is registered; the destructor makes the same
    // check.
    if (ICommonUtilsMethods* utils = CommonUtilsMethods())
        utils->RegisterNotifyHandler(&uCommonEmail_detail::EmptyNotifyHandler, this);
}

TDummyEmailTemplatesClass::~TDummyEmailTemplatesClass()
{
    if (ICommonUtilsMethods* utils = CommonUtilsMethods())
        utils->UnregisterNotifyHandler(&uCommonEmail_detail::EmptyNotifyHandler, this);
}

void RegisterMainDataComponentClass(TComponentFactory factory)
{
    QMutexLocker g(&uCommonEmail_detail::Lock());
    // Null factories and ones already listed are ignored, so a repeated start-up keeps a single
    // entry.
    if (factory && !uCommonEmail_detail::Classes().contains(factory))
        uCommonEmail_detail::Classes().append(factory);
}

QList<TComponentFactory> MainDataComponentClasses()
{
    QMutexLocker g(&uCommonEmail_detail::Lock());
    // Returns a copy, so callers iterate without holding the lock.
    return uCommonEmail_detail::Classes();
}
