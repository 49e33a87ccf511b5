#pragma once
// What the settings, connection and picture code uses of the remote-files part of the
// program: the FTP/FTPS/SFTP client, the file-task manager, the remote folder browser, the
// settings frames of files, watermarks and the HTML editor, and the picture cache. The
// remote-files part implements these classes and registers its factories here; until it
// does, the accessors answer null and callers go without.
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "uFTPSettings.h"

class QWidget;

// The resize rule of one picture upload. As created it leaves the picture unchanged (the
// keep-unchanged flag set), on a white background, with no watermark; the rule list of the
// common data services clears the flag and fills the size values.
class TResizeRule {
public:
    bool KeepUnchanged = true;
    int DesiredWidth = 0;
    int DesiredHeight = 0;
    bool DecreaseSize = false;
    bool IncreaseSize = false;
    QColor Background = QColor(255, 255, 255);
    bool AddWatermark = false;
    QString WatermarkFile;
    int WatermarkTransparency = 0;
    int WatermarkVAlign = 0;
    int WatermarkHAlign = 0;
};

// One client for FTP, FTPS and SFTP. Every failure raises an exception whose text callers
// show; an FTP server's negative reply raises EFTPReplyError (uUtilsWeb.h) with its code.
class TFTPClient {
public:
    virtual ~TFTPClient() = default;
    virtual void SetSettings(const TFTPClientSettings& settings) = 0;
    // raises on failure, and with "Already connected." when connected
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    // changes the remote folder; raises when it does not exist
    virtual void ChangeDir(const QString& path) = 0;
    // true when the folder can be entered
    virtual bool DirectoryExists(const QString& path) = 0;
    // creates every missing folder of a "/"-separated path
    virtual void ForceDirectories(const QString& path) = 0;
    // Unix permissions, e.g. 777 ("SITE CHMOD" on FTP, attributes on SFTP)
    virtual void SetPermissions(const QString& path, int permissions) = 0;
    // the matching entries of the current folder (empty when none)
    virtual void List(QStringList& list, const QString& fileName) = 0;
    virtual void Delete(const QString& name) = 0;
    // uploads, replacing
    virtual void Put(const QString& localFile, const QString& remoteName) = 0;
    virtual void Get(const QString& remotePath, const QString& localFile) = 0;
};

// A new client (created with no owner); null while the remote-files part is not there.
std::unique_ptr<TFTPClient> CreateFTPClient();

// The program-wide queue of file tasks.
class TCustomFTPTaskManager {
public:
    virtual ~TCustomFTPTaskManager() = default;
    // Reserves one connection slot of the current store configuration for a caller that
    // opens its own connection (waits in steps of 25 ms until a slot is free) / releases it.
    virtual void BeginExternalConnect() = 0;
    virtual void EndExternalConnect() = 0;
    // Queues a test task for the address (empty: the current configuration's) and waits,
    // with the other windows disabled, until it has finished; the task calls the callback
    // with its own client.
    virtual void AddImmediateTestTask(const QString& address, std::function<void(TFTPClient*)> callback) = 0;
    // Clears the last test result and starts a background connection test.
    virtual void StartConnectionTest() = 0;
    // Re-reads the queue settings.
    virtual void RefreshSetting() = 0;
};

// The one file-task manager, created on first call; null while the remote-files part is not
// there. TaskManagerExists() tells without creating it.
TCustomFTPTaskManager* GetFTPTaskManager();
bool FTPTaskManagerExists();

// The remote folder browser in folder-choice mode: true when the user chose a folder, whose
// path is then in chosenPath. False (nothing chosen) while the browser is not there.
bool BrowseRemoteFolder(const TFTPClientSettings& settings, const QString& startPath, QString& chosenPath,
                        QWidget* parent = nullptr);

// A settings frame of the remote-files part placed on a host: its setting keys, their text
// accessors, and (for the connection and proxy frames) the settings record it fills.
class TRemoteSettingsFrame {
public:
    virtual ~TRemoteSettingsFrame() = default;
    virtual QWidget* Widget() = 0;
    virtual QStringList GetConstArray() const = 0;
    // an unknown key raises an error naming it
    virtual void SetItems(const QString& key, const QString& text) = 0;
    virtual QString GetItems(const QString& key) const = 0;
    // the connection frame fills the whole record, the proxy frame adds its proxy part
    virtual void GetSettings(TFTPClientSettings& settings) const { (void)settings; }
    // called on every change of the frame's fields
    std::function<void()> OnChange;
};

enum class TRemoteSettingsFrameKind {
    FTPClient,   // "FTPProtocol", "FTPAddressList", "FTPAddress", "FTPPort", ...
    FTPProxy,    // "UseFTPProxyServerName_List", ..., "UseFTPProxyServer"
    Watermark,   // "WatermarkFile", "AddImageWatermark", "WatermarkTransparency", ...
    HTMLSettings // "g_s_RAW_HTML_EditMode", "DHTML_CutHtml", ...
};

// The frame of that kind on the host; null while the remote-files part is not there.
std::unique_ptr<TRemoteSettingsFrame> CreateRemoteSettingsFrame(TRemoteSettingsFrameKind kind, QWidget* host);

// The local picture cache of the store configurations.
class TCacheImageList {
public:
    virtual ~TCacheImageList() = default;
    // empties the program-wide list
    virtual void ClearItems() = 0;
};
// The program-wide picture cache, or null while there is none.
TCacheImageList* CacheImageList();

// The remote-files part registers what it implements (each may be left empty).
struct TRemoteFilesFactories {
    std::function<std::unique_ptr<TFTPClient>()> CreateClient;
    std::function<TCustomFTPTaskManager*()> TaskManager;
    std::function<bool()> TaskManagerExists;
    std::function<bool(const TFTPClientSettings&, const QString&, QString&, QWidget*)> BrowseFolder;
    std::function<std::unique_ptr<TRemoteSettingsFrame>(TRemoteSettingsFrameKind, QWidget*)> CreateFrame;
    std::function<TCacheImageList*()> ImageCache;
};
void SetRemoteFilesFactories(const TRemoteFilesFactories& factories);
