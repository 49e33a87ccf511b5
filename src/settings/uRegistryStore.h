#pragma once
// The program's own registry: a tree of keys holding typed values (text, integer, binary),
// kept in one file per hive in the user's config folder. Settings, store configurations,
// saved wizard configurations, window and grid layouts, the task queue and SSH host keys
// all live here.
//
// Key and value names ignore letter case and keep the spelling they were created with;
// values keep the order in which they were first written. A key path is made of names
// separated by "\"; a path that starts with "\" is taken from the root, any other from the
// open key.
//
// Writes are kept in memory until Flush (or CloseKey, or the object's end). A flush takes
// the hive's lock file, reads what another program instance may have saved meanwhile,
// replays this process's changes on top of it and replaces the file atomically, so a crash
// or a full disk never leaves a half-written file, and two instances never overwrite each
// other's values. A damaged file is read as far as it can be, the damage is logged and a
// copy of the damaged file is kept beside it.
#include "uExceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

BL_DECLARE_EXCEPTION(ERegistryException, Exception)

enum class TRegistryHive { CurrentUser, LocalMachine };

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

namespace uRegistryStore_detail {
class THiveFile;
}

class TRegistryStore {
public:
    // the hive's file in the user's config folder
    explicit TRegistryStore(TRegistryHive hive = TRegistryHive::CurrentUser);
    // a hive kept in a file of its own
    explicit TRegistryStore(const QString& hiveFileName);
    ~TRegistryStore(); // flushes; a failure is logged
    TRegistryStore(const TRegistryStore&) = delete;
    TRegistryStore& operator=(const TRegistryStore&) = delete;

    // the file that holds the given hive
    static QString HiveFileName(TRegistryHive hive);

    QString FileName() const;

    // Keys. OpenKey with canCreate creates the missing keys of the path.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey(); // flushes
    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    bool DeleteKey(const QString& key); // with every key and value below it
    QString CurrentPath() const;        // "" for the root, else "Software\..." without a leading "\"
    bool HasCurrentKey() const { return open_; }
    bool ReadOnly() const { return readOnly_; }
    QStringList GetKeyNames() const;
    bool HasSubKeys() const;

    // Values of the open key. Reading an absent value gives "", the default or an empty array.
    QStringList GetValueNames() const;
    bool ValueExists(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const;
    QString ReadString(const QString& name) const;
    int ReadInteger(const QString& name, int defaultValue = 0) const;
    QByteArray ReadBinaryData(const QString& name) const;
    qsizetype GetDataSize(const QString& name) const; // -1 when absent
    // writes raise ERegistryException when no key is open or it was opened read-only
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBinaryData(const QString& name, const QByteArray& value);
    bool DeleteValue(const QString& name);

    // Saves the changes of this process to the hive file; false (logged) when it failed,
    // in which case the changes stay pending for the next flush.
    bool Flush();

    // Test seam: called with the hive file name after the new content is written to the
    // temporary file and before it replaces the file; false makes the save fail.
    static std::function<bool(const QString&)>& SaveFaultHook();

private:
    QStringList absolutePath(const QString& key) const;
    void requireWritable(const char* where) const;
    void writeValue(const char* where, const QString& name, TRegDataType type, const QString& text, int integer,
                    const QByteArray& data);

    std::shared_ptr<uRegistryStore_detail::THiveFile> hive_;
    QStringList current_;
    bool open_ = false;
    bool readOnly_ = false;
};
