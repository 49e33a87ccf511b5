/*
 * Keeps one process-wide set of factory callbacks, set with SetRemoteFilesFactories, and forwards
 * each accessor to its callback. A mutex guards the set. Each accessor copies the set under the
 * lock and calls the copied callback only after the lock is released, so a callback may itself
 * register factories without deadlocking. An empty callback yields null or false.
 */
#include "uRemoteFilesServices.h"

#include <QWidget>

#include <mutex>

namespace uRemoteFilesServices_detail {

std::mutex& Lock()
{
    // Function-local statics are built on first call, so registering works even during other
    // files' static initialisation.
    static std::mutex m;
    return m;
}

TRemoteFilesFactories& Factories()
{
    static TRemoteFilesFactories f;
    return f;
}

TRemoteFilesFactories Current()
{
    std::lock_guard<std::mutex> g(Lock());
    // The copy means a later registration cannot change the callbacks of a call already running.
    return Factories();
}

} // namespace uRemoteFilesServices_detail

void SetRemoteFilesFactories(const TRemoteFilesFactories& factories)
{
    std::lock_guard<std::mutex> g(uRemoteFilesServices_detail::Lock());
    uRemoteFilesServices_detail::Factories() = factories;
}

std::unique_ptr<TFTPClient> CreateFTPClient()
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.CreateClient ? f.CreateClient() : nullptr;
}

TCustomFTPTaskManager* GetFTPTaskManager()
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.TaskManager ? f.TaskManager() : nullptr;
}

bool FTPTaskManagerExists()
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.TaskManagerExists ? f.TaskManagerExists() : false;
}

bool BrowseRemoteFolder(const TFTPClientSettings& settings, const QString& startPath, QString& chosenPath,
                        QWidget* parent)
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.BrowseFolder ? f.BrowseFolder(settings, startPath, chosenPath, parent) : false;
}

std::unique_ptr<TRemoteSettingsFrame> CreateRemoteSettingsFrame(TRemoteSettingsFrameKind kind, QWidget* host)
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.CreateFrame ? f.CreateFrame(kind, host) : nullptr;
}

TCacheImageList* CacheImageList()
{
    const auto f = uRemoteFilesServices_detail::Current();
    return f.ImageCache ? f.ImageCache() : nullptr;
}
