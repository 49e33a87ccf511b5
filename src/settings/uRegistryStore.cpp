/*
 * Holds a registry-like tree of keys and typed values in one text file per hive, and every line
 * carries a CRC. All TRegistryStore objects naming the same absolute file path share one THiveFile
 * through hiveFor, while each store keeps its own open key path. Reads lock the hive and refresh
 * the tree when the file on disk has changed. Writes change the tree and queue a RegOp. Flush,
 * which CloseKey and the destructor also call, locks the file, reloads it, replays the queued ops
 * on top and replaces the file with QSaveFile. A damaged file is read as far as possible, and a
 * copy of it is kept and logged.
 */
#include "uRegistryStore.h"

#include "uExceptionLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <vector>

// File format: UTF-8 lines, each "<crc32 of the rest, 8 hex digits>\t<record>".
//   BLREG\t1                      header
//   K\t<key path>                 a key; the values that follow belong to it
//   S\t<name>\t<text>             text value
//   I\t<name>\t<decimal>          integer value
//   B\t<name>\t<base64>           binary value
//   END\t<number of K/S/I/B records>
// Fields escape "\" "\t" "\n" "\r" as \\ \t \n \r; a key path joins the key names with "\".
namespace uRegistryStore_detail {

// Only the field that matches type carries data; the other fields keep their defaults.
struct RegValue {
    QString name;
    TRegDataType type = TRegDataType::rdUnknown;
    QString text;
    qint32 integer = 0;
    QByteArray data;
};

QString foldName(const QString& name)
{
    // Case-folded names serve as the hash keys, so lookups ignore letter case while the stored
    // name keeps its original spelling.
    return name.toCaseFolded();
}

struct RegKey {
    QString name;
    std::vector<RegValue> values;
    // Maps a folded name to its position in values, and children to childIndex the same way;
    // erasing an element shifts later positions, so both indexes are rebuilt after every erase.
    QHash<QString, int> valueIndex;
    std::vector<std::unique_ptr<RegKey>> children;
    QHash<QString, int> childIndex;

    const RegValue* findValue(const QString& n) const
    {
        auto it = valueIndex.constFind(foldName(n));
        return it == valueIndex.constEnd() ? nullptr : &values[*it];
    }
    void setValue(const RegValue& v)
    {
        const QString f = foldName(v.name);
        auto it = valueIndex.constFind(f);
        if (it != valueIndex.constEnd()) {
            RegValue& old = values[*it];
            // An existing value keeps its first spelling: writing "Color" over "COLOR" replaces
            // type and data, but the name stays "COLOR".
            const QString keptName = old.name;
            old = v;
            old.name = keptName;
            return;
        }
        valueIndex.insert(f, int(values.size()));
        values.push_back(v);
    }
    bool deleteValue(const QString& n)
    {
        auto it = valueIndex.constFind(foldName(n));
        if (it == valueIndex.constEnd())
            return false;
        values.erase(values.begin() + *it);
        valueIndex.clear();
        for (int i = 0; i < int(values.size()); ++i)
            valueIndex.insert(foldName(values[i].name), i);
        return true;
    }
    RegKey* child(const QString& n) const
    {
        auto it = childIndex.constFind(foldName(n));
        return it == childIndex.constEnd() ? nullptr : children[*it].get();
    }
    RegKey* addChild(const QString& n)
    {
        // Returning an existing child makes addChild idempotent, which lets makeKey walk paths
        // that partly exist.
        if (RegKey* c = child(n))
            return c;
        auto k = std::make_unique<RegKey>();
        k->name = n;
        childIndex.insert(foldName(n), int(children.size()));
        children.push_back(std::move(k));
        return children.back().get();
    }
    bool deleteChild(const QString& n)
    {
        auto it = childIndex.constFind(foldName(n));
        if (it == childIndex.constEnd())
            return false;
        children.erase(children.begin() + *it);
        childIndex.clear();
        for (int i = 0; i < int(children.size()); ++i)
            childIndex.insert(foldName(children[i]->name), i);
        return true;
    }
};

RegKey* findKey(RegKey* root, const QStringList& path)
{
    // An empty path yields the root itself.
    RegKey* k = root;
    for (const QString& part : path) {
        k = k->child(part);
        if (!k)
            return nullptr;
    }
    return k;
}

RegKey* makeKey(RegKey* root, const QStringList& path)
{
    RegKey* k = root;
    for (const QString& part : path)
        k = k->addChild(part);
    return k;
}

// one change made by this process and not yet saved
struct RegOp {
    // Ops are kept, and not just applied, so that a reload can replay them on a freshly read tree
    // before they are saved.
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    QStringList path;
    RegValue value; // SetValue; DeleteValue uses value.name
};

void applyOp(RegKey* root, const RegOp& op)
{
    switch (op.kind) {
    case RegOp::CreateKey:
        makeKey(root, op.path);
        break;
    case RegOp::DeleteKey: {
        // An empty path is the root, which has no parent and cannot be deleted.
        if (op.path.isEmpty())
            break;
        RegKey* parent = findKey(root, op.path.mid(0, op.path.size() - 1));
        if (parent)
            parent->deleteChild(op.path.last());
        break;
    }
    case RegOp::SetValue:
        // SetValue creates any missing keys on its path, so replaying it after another process
        // deleted the key recreates that key.
        makeKey(root, op.path)->setValue(op.value);
        break;
    case RegOp::DeleteValue:
        if (RegKey* k = findKey(root, op.path))
            k->deleteValue(op.value.name);
        break;
    }
}

QString escapeField(const QString& s)
{
    QString r;
    r.reserve(s.size() + 8);
    // Escaping tab, CR and LF keeps the field separator and the line structure intact, and
    // escaping the backslash keeps the escapes unambiguous.
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\': r += QLatin1String("\\\\"); break;
        case '\t': r += QLatin1String("\\t"); break;
        case '\n': r += QLatin1String("\\n"); break;
        case '\r': r += QLatin1String("\\r"); break;
        default: r += c;
        }
    }
    return r;
}

bool unescapeField(QStringView s, QString& out)
{
    out.clear();
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A lone trailing backslash, or a backslash followed by any other character, makes the
        // field invalid; parse counts that as damage.
        if (++i >= s.size())
            return false;
        switch (s[i].unicode()) {
        case '\\': out += u'\\'; break;
        case 't': out += u'\t'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        default: return false;
        }
    }
    return true;
}

quint32 crcOf(const QByteArray& bytes)
{
    // crc32(0, nullptr, 0) is zlib's way to get the initial CRC value.
    return quint32(crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

void appendRecord(QByteArray& out, const QString& record)
{
    const QByteArray body = record.toUtf8();
    // The CRC is written as lowercase hex padded to 8 digits, so 0x1a2b becomes "00001a2b"; parse
    // depends on the tab being at index 8.
    out += QByteArray::number(crcOf(body), 16).rightJustified(8, '0');
    out += '\t';
    out += body;
    out += '\n';
}

void serializeKey(const RegKey* key, const QString& path, QByteArray& out, int& count)
{
    appendRecord(out, QLatin1String("K\t") + escapeField(path));
    ++count;
    for (const RegValue& v : key->values) {
        switch (v.type) {
        case TRegDataType::rdString:
            appendRecord(out, QLatin1String("S\t") + escapeField(v.name) + u'\t' + escapeField(v.text));
            break;
        case TRegDataType::rdInteger:
            appendRecord(out, QLatin1String("I\t") + escapeField(v.name) + u'\t' + QString::number(v.integer));
            break;
        case TRegDataType::rdBinary:
            appendRecord(out, QLatin1String("B\t") + escapeField(v.name) + u'\t' + QString::fromLatin1(v.data.toBase64()));
            break;
        case TRegDataType::rdUnknown:
            continue;
        }
        ++count;
    }
    for (const auto& c : key->children)
        serializeKey(c.get(), path.isEmpty() ? c->name : path + u'\\' + c->name, out, count);
}

QByteArray serialize(const RegKey* root)
{
    QByteArray out;
    appendRecord(out, QStringLiteral("BLREG\t1"));
    int count = 0;
    serializeKey(root, QString(), out, count);
    appendRecord(out, QStringLiteral("END\t%1").arg(count));
    return out;
}

// Reads what can be read; returns the number of damaged places (0 for a sound file).
int parse(const QByteArray& bytes, RegKey* root, QStringList& problems)
{
    int damage = 0;
    // Every problem adds to damage, but only the first 20 messages are kept, which keeps the log
    // line bounded.
    auto note = [&](int lineNo, const QString& what) {
        ++damage;
        if (problems.size() < 20)
            problems << QStringLiteral("line %1: %2").arg(lineNo).arg(what);
    };
    RegKey* current = root;
    bool keyKnown = true; // false after a damaged key record: its values have no home
    bool header = false, end = false;
    int count = 0;
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype eol = bytes.indexOf('\n', pos);
        const bool terminated = eol >= 0;
        // A last line without a newline is rejected below as damaged, so a file cut off in
        // mid-write is noticed.
        if (!terminated)
            eol = bytes.size();
        const QByteArray line = bytes.mid(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (line.isEmpty())
            continue;
        if (end) {
            note(lineNo, QStringLiteral("data after the end record"));
            continue;
        }
        const qsizetype tab = line.indexOf('\t');
        bool ok = false;
        // The CRC field must be exactly the 8 characters before the first tab; otherwise ok stays
        // false and the line is damaged.
        const quint32 crc = tab == 8 ? line.left(8).toUInt(&ok, 16) : 0;
        const QByteArray body = tab >= 0 ? line.mid(tab + 1) : QByteArray();
        if (!terminated || !ok || crc != crcOf(body)) {
            note(lineNo, QStringLiteral("damaged record"));
            // Values after a damaged key record would otherwise land in the previous key, so they
            // are skipped until the next sound K record.
            if (body.startsWith("K\t"))
                keyKnown = false;
            continue;
        }
        const QString text = QString::fromUtf8(body);
        const QList<QStringView> f = QStringView(text).split(u'\t');
        const QStringView type = f[0];
        if (type == u"BLREG") {
            header = lineNo == 1 || header;
            continue;
        }
        if (type == u"END") {
            end = true;
            // Records that failed their CRC are not counted, so a damaged record also makes this
            // count disagree with END.
            if (f.size() != 2 || f[1].toInt() != count)
                note(lineNo, QStringLiteral("record count does not match"));
            continue;
        }
        if (type == u"K" && f.size() == 2) {
            QString path;
            if (!unescapeField(f[1], path)) {
                note(lineNo, QStringLiteral("bad key path"));
                keyKnown = false;
                continue;
            }
            // An empty path means the root; makeKey creates keys missing from the fresh tree.
            current = makeKey(root, path.isEmpty() ? QStringList() : path.split(u'\\'));
            keyKnown = true;
            ++count;
            continue;
        }
        if ((type == u"S" || type == u"I" || type == u"B") && f.size() == 3) {
            // Counted before the keyKnown test so the total matches what serializeKey wrote, even
            // for values that are dropped.
            ++count;
            if (!keyKnown)
                continue; // already counted as damage with its key
            RegValue v;
            QString payload;
            bool good = unescapeField(f[1], v.name);
            if (type == u"S") {
                v.type = TRegDataType::rdString;
                good = good && unescapeField(f[2], v.text);
            } else if (type == u"I") {
                v.type = TRegDataType::rdInteger;
                v.integer = f[2].toInt(&good);
            } else {
                v.type = TRegDataType::rdBinary;
                // AbortOnBase64DecodingErrors makes invalid base64 fail the conversion instead of
                // decoding it leniently.
                auto r = QByteArray::fromBase64Encoding(f[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                good = good && bool(r);
                v.data = r.decoded;
            }
            if (!good) {
                note(lineNo, QStringLiteral("bad value"));
                continue;
            }
            current->setValue(v);
            continue;
        }
        note(lineNo, QStringLiteral("unknown record"));
    }
    // An empty or absent file is a fresh hive, not damage, so these checks only apply when there
    // are bytes.
    if (!bytes.isEmpty() && !header)
        note(1, QStringLiteral("no header"));
    if (!bytes.isEmpty() && !end)
        note(lineNo, QStringLiteral("no end record (the file is cut short)"));
    return damage;
}

struct FileStamp {
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& fileName)
{
    // A stamp that fails stat has exists false and zeros. The inode is compared too, because
    // QSaveFile replaces the file with a new one, which changes the inode even if size and time
    // match.
    FileStamp s;
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint64(st.st_mtim.tv_nsec);
    return s;
}

// One hive file, shared by every TRegistryStore of the process that uses it.
class THiveFile {
public:
    explicit THiveFile(const QString& fileName) : fileName_(fileName) {}

    QMutex mutex;
    RegKey* root() { return root_.get(); }

    // re-reads the file when another process replaced it (call under mutex)
    void refresh()
    {
        // loaded_ is false at first, so the first call reads the file even when it does not exist
        // and the stamps match.
        const FileStamp s = stampOf(fileName_);
        if (loaded_ && s == stamp_)
            return;
        reloadFrom(s);
    }

    void apply(const RegOp& op)
    {
        // The change is visible at once to every store of this process that shares the hive, and
        // it is queued for the next flush.
        applyOp(root_.get(), op);
        pending_.push_back(op);
    }

    bool hasPending() const { return !pending_.empty(); }
    const QString& fileName() const { return fileName_; }

    // under mutex
    bool flush()
    {
        if (pending_.empty())
            return true;
        try {
            const QFileInfo fi(fileName_);
            if (!QDir().mkpath(fi.absolutePath()))
                throw ERegistryException(QStringLiteral("Cannot create the folder of \"%1\"").arg(fileName_));
            QLockFile lock(fileName_ + QLatin1String(".lock"));
            // A lock file older than 60 s counts as stale and can be taken over; tryLock waits up
            // to 20 s before the save gives up.
            lock.setStaleLockTime(60000);
            if (!lock.tryLock(20000))
                throw ERegistryException(QStringLiteral("The registry file \"%1\" is locked by another program").arg(fileName_));
            // what another instance saved meanwhile, with our changes on top
            reloadFrom(stampOf(fileName_));
            const QByteArray bytes = serialize(root_.get());
            QSaveFile out(fileName_);
            if (!out.open(QIODevice::WriteOnly))
                throw ERegistryException(QStringLiteral("Cannot write \"%1\": %2").arg(fileName_, out.errorString()));
            if (out.write(bytes) != bytes.size()) {
                out.cancelWriting();
                throw ERegistryException(QStringLiteral("Cannot write \"%1\": %2").arg(fileName_, out.errorString()));
            }
            const auto& hook = TRegistryStore::SaveFaultHook();
            // When a hook is set and returns false, the temporary file is discarded and the file
            // on disk stays as it was.
            if (hook && !hook(fileName_)) {
                out.cancelWriting();
                throw ERegistryException(QStringLiteral("Cannot write \"%1\": the save was refused").arg(fileName_));
            }
            // commit renames the finished temporary file over the target, so a reader sees either
            // the whole old file or the whole new one.
            if (!out.commit())
                throw ERegistryException(QStringLiteral("Cannot write \"%1\": %2").arg(fileName_, out.errorString()));
            // The queue is cleared only after a successful commit; after a failure the ops stay
            // queued, survive reloads, and are tried again by the next flush.
            pending_.clear();
            // Records the stamp of this process's own write, so refresh does not read the file
            // straight back in.
            stamp_ = stampOf(fileName_);
            return true;
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TRegistryStore.Flush()"));
            return false;
        }
    }

private:
    void reloadFrom(const FileStamp& s)
    {
        auto fresh = std::make_unique<RegKey>();
        // A missing or unreadable file yields an empty tree with only the pending ops on it; an
        // unreadable one is also logged.
        if (s.exists) {
            QFile f(fileName_);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = f.readAll();
                QStringList problems;
                if (parse(bytes, fresh.get(), problems) > 0)
                    keepDamagedCopy(bytes, problems);
            } else {
                WriteLogLine(QStringLiteral("Cannot read the registry file \"%1\": %2").arg(fileName_, f.errorString()),
                             QStringLiteral("TRegistryStore"));
            }
        }
        // Replaying the queued ops on the fresh tree keeps unsaved changes across a reload.
        for (const RegOp& op : pending_)
            applyOp(fresh.get(), op);
        root_ = std::move(fresh);
        stamp_ = s;
        loaded_ = true;
    }

    void keepDamagedCopy(const QByteArray& bytes, const QStringList& problems)
    {
        // The millisecond timestamp in the name keeps repeated damage from overwriting an earlier
        // copy.
        const QString copy = fileName_ + QLatin1String(".damaged-")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        QFile out(copy);
        const bool kept = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        out.close();
        const ERegistryException e(QStringLiteral("The registry file \"%1\" is damaged (%2); what could be read is kept%3")
                                       .arg(fileName_, problems.join(QLatin1String("; ")),
                                            kept ? QStringLiteral(", a copy of the damaged file is \"%1\"").arg(copy)
                                                 : QStringLiteral(", a copy could not be written")));
        LogException(e, QStringLiteral("TRegistryStore.Load()"));
    }

    QString fileName_;
    std::unique_ptr<RegKey> root_ = std::make_unique<RegKey>();
    std::vector<RegOp> pending_;
    FileStamp stamp_;
    bool loaded_ = false;
};

QMutex& hivesMutex()
{
    static QMutex m;
    return m;
}

std::shared_ptr<THiveFile> hiveFor(const QString& fileName)
{
    // A weak_ptr lets a hive die with its last store; a store made after that gets a new
    // THiveFile, which reads the file again. Keying by absolute path makes different spellings of
    // one file share one hive.
    static std::map<QString, std::weak_ptr<THiveFile>> hives;
    const QString key = QFileInfo(fileName).absoluteFilePath();
    QMutexLocker lock(&hivesMutex());
    auto& weak = hives[key];
    auto hive = weak.lock();
    if (!hive) {
        hive = std::make_shared<THiveFile>(key);
        weak = hive;
    }
    return hive;
}

QStringList splitPath(const QString& key)
{
    QStringList parts;
    // SkipEmptyParts drops leading, trailing and doubled separators, so "\A\\B\" gives [A, B].
    for (const QString& p : key.split(u'\\', Qt::SkipEmptyParts))
        parts << p;
    return parts;
}

} // namespace uRegistryStore_detail

TRegistryStore::TRegistryStore(TRegistryHive hive) : TRegistryStore(HiveFileName(hive)) {}

TRegistryStore::TRegistryStore(const QString& hiveFileName)
    : hive_(uRegistryStore_detail::hiveFor(hiveFileName))
{
}

TRegistryStore::~TRegistryStore()
{
    Flush();
}

QString TRegistryStore::HiveFileName(TRegistryHive hive)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder + (hive == TRegistryHive::CurrentUser ? QLatin1String("/registry-current-user.blreg")
                                                        : QLatin1String("/registry-local-machine.blreg"));
}

std::function<bool(const QString&)>& TRegistryStore::SaveFaultHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}

QString TRegistryStore::FileName() const
{
    return hive_->fileName();
}

QStringList TRegistryStore::absolutePath(const QString& key) const
{
    const QStringList parts = uRegistryStore_detail::splitPath(key);
    // A key starting with "\", or any key while no key is open, is taken from the root; otherwise
    // it is relative to the open key, so "Y" under the open "Software\X" becomes Software\X\Y.
    if (key.startsWith(u'\\') || !open_)
        return parts;
    return current_ + parts;
}

void TRegistryStore::requireWritable(const char* where) const
{
    if (!open_ || readOnly_)
        throw ERegistryException(QStringLiteral("%1: no key is open for writing").arg(QLatin1String(where)));
}

bool TRegistryStore::OpenKey(const QString& key, bool canCreate)
{
    using namespace uRegistryStore_detail;
    const QStringList path = absolutePath(key);
    QMutexLocker lock(&hive_->mutex);
    // Refreshing first finds keys that another process has created since the last read.
    hive_->refresh();
    if (!findKey(hive_->root(), path)) {
        if (!canCreate)
            return false;
        hive_->apply(RegOp{RegOp::CreateKey, path, {}});
    }
    current_ = path;
    open_ = true;
    // Opening through this method always makes the key writable; OpenKeyReadOnly sets the flag
    // afterwards.
    readOnly_ = false;
    return true;
}

bool TRegistryStore::OpenKeyReadOnly(const QString& key)
{
    const bool ok = OpenKey(key, false);
    // readOnly_ only takes effect through requireWritable, so it blocks writes and deletes of
    // values and nothing else.
    if (ok)
        readOnly_ = true;
    return ok;
}

void TRegistryStore::CloseKey()
{
    // Closing saves the queued changes; any failure is logged by flush and not reported here.
    Flush();
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistryStore::KeyExists(const QString& key) const
{
    using namespace uRegistryStore_detail;
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    return findKey(hive_->root(), absolutePath(key)) != nullptr;
}

bool TRegistryStore::CreateKey(const QString& key)
{
    using namespace uRegistryStore_detail;
    const QStringList path = absolutePath(key);
    // The root cannot be created; an existing key returns true without queuing an op.
    if (path.isEmpty())
        return false;
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    if (!findKey(hive_->root(), path))
        hive_->apply(RegOp{RegOp::CreateKey, path, {}});
    return true;
}

bool TRegistryStore::DeleteKey(const QString& key)
{
    using namespace uRegistryStore_detail;
    const QStringList path = absolutePath(key);
    if (path.isEmpty())
        return false;
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    if (!findKey(hive_->root(), path))
        return false;
    // Deleting a key removes its whole subtree from the tree and, once flushed, from the file.
    hive_->apply(RegOp{RegOp::DeleteKey, path, {}});
    return true;
}

QString TRegistryStore::CurrentPath() const
{
    return current_.join(u'\\');
}

QStringList TRegistryStore::GetKeyNames() const
{
    using namespace uRegistryStore_detail;
    QStringList names;
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    // An empty current_ means the root, so without an open key this lists the top-level keys.
    if (RegKey* k = findKey(hive_->root(), current_))
        for (const auto& c : k->children)
            names << c->name;
    return names;
}

bool TRegistryStore::HasSubKeys() const
{
    return !GetKeyNames().isEmpty();
}

QStringList TRegistryStore::GetValueNames() const
{
    using namespace uRegistryStore_detail;
    QStringList names;
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    if (RegKey* k = findKey(hive_->root(), current_))
        for (const RegValue& v : k->values)
            names << v.name;
    return names;
}

namespace uRegistryStore_detail {
// copy of a value of the open key, under the hive's lock
bool readValue(THiveFile& hive, const QStringList& path, const QString& name, RegValue& out)
{
    QMutexLocker lock(&hive.mutex);
    hive.refresh();
    RegKey* k = findKey(hive.root(), path);
    const RegValue* v = k ? k->findValue(name) : nullptr;
    if (!v)
        return false;
    // The value is copied out so the caller can use it after the hive lock is released.
    out = *v;
    return true;
}
} // namespace uRegistryStore_detail

bool TRegistryStore::ValueExists(const QString& name) const
{
    uRegistryStore_detail::RegValue v;
    // Only ValueExists requires an open key; the other readers read at current_, which is the root
    // when it is empty.
    return open_ && uRegistryStore_detail::readValue(*hive_, current_, name, v);
}

TRegDataType TRegistryStore::GetDataType(const QString& name) const
{
    uRegistryStore_detail::RegValue v;
    return uRegistryStore_detail::readValue(*hive_, current_, name, v) ? v.type : TRegDataType::rdUnknown;
}

QString TRegistryStore::ReadString(const QString& name) const
{
    uRegistryStore_detail::RegValue v;
    if (!uRegistryStore_detail::readValue(*hive_, current_, name, v))
        return QString();
    switch (v.type) {
    case TRegDataType::rdString: return v.text;
    // An integer is returned as decimal text; binary and missing values give an empty string.
    case TRegDataType::rdInteger: return QString::number(v.integer);
    default: return QString();
    }
}

int TRegistryStore::ReadInteger(const QString& name, int defaultValue) const
{
    uRegistryStore_detail::RegValue v;
    if (!uRegistryStore_detail::readValue(*hive_, current_, name, v))
        return defaultValue;
    if (v.type == TRegDataType::rdInteger)
        return v.integer;
    bool ok = false;
    // A string value is trimmed and parsed, so " 42 " gives 42 and "4x" gives defaultValue; binary
    // values always give defaultValue.
    const int i = v.text.trimmed().toInt(&ok);
    return ok && v.type == TRegDataType::rdString ? i : defaultValue;
}

QByteArray TRegistryStore::ReadBinaryData(const QString& name) const
{
    uRegistryStore_detail::RegValue v;
    if (!uRegistryStore_detail::readValue(*hive_, current_, name, v))
        return QByteArray();
    return v.type == TRegDataType::rdBinary ? v.data : QByteArray();
}

qsizetype TRegistryStore::GetDataSize(const QString& name) const
{
    uRegistryStore_detail::RegValue v;
    if (!uRegistryStore_detail::readValue(*hive_, current_, name, v))
        return -1;
    switch (v.type) {
    case TRegDataType::rdBinary: return v.data.size();
    case TRegDataType::rdInteger: return 4;
    // The size is counted as UTF-16 code units plus a terminator at 2 bytes each, so "abc" gives
    // 8.
    case TRegDataType::rdString: return (v.text.size() + 1) * 2;
    default: return 0;
    }
}

void TRegistryStore::writeValue(const char* where, const QString& name, TRegDataType type, const QString& text,
                                int integer, const QByteArray& data)
{
    using namespace uRegistryStore_detail;
    requireWritable(where);
    RegValue v;
    v.name = name;
    v.type = type;
    v.text = text;
    v.integer = integer;
    v.data = data;
    QMutexLocker lock(&hive_->mutex);
    // No refresh is needed before applying, because flush replays this op on the file's latest
    // content.
    hive_->apply(RegOp{RegOp::SetValue, current_, v});
}

void TRegistryStore::WriteString(const QString& name, const QString& value)
{
    writeValue("TRegistryStore.WriteString()", name, TRegDataType::rdString, value, 0, QByteArray());
}

void TRegistryStore::WriteInteger(const QString& name, int value)
{
    writeValue("TRegistryStore.WriteInteger()", name, TRegDataType::rdInteger, QString(), value, QByteArray());
}

void TRegistryStore::WriteBinaryData(const QString& name, const QByteArray& value)
{
    writeValue("TRegistryStore.WriteBinaryData()", name, TRegDataType::rdBinary, QString(), 0, value);
}

bool TRegistryStore::DeleteValue(const QString& name)
{
    using namespace uRegistryStore_detail;
    requireWritable("TRegistryStore.DeleteValue()");
    QMutexLocker lock(&hive_->mutex);
    hive_->refresh();
    RegKey* k = findKey(hive_->root(), current_);
    // When the value is absent nothing is queued, and false is returned.
    if (!k || !k->findValue(name))
        return false;
    RegValue v;
    v.name = name;
    hive_->apply(RegOp{RegOp::DeleteValue, current_, v});
    return true;
}

bool TRegistryStore::Flush()
{
    QMutexLocker lock(&hive_->mutex);
    // Returns true when nothing is pending or the save succeeded, and false after a logged
    // failure.
    return hive_->flush();
}
