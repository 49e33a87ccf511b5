/*
 * Lists, deletes and probes files and folders, reads the resources built into the program, and
 * turns XML into text with an XSLT template. Every folder walk goes through subFolders and
 * matchingFiles, so the listing routines and the delete routines built on them share one ordering
 * and one rule for hidden folders and links. Prompts and messages go only through the shared
 * TFileRoutinesUI that FileRoutinesUI returns, so replacing its members redirects all of them. The
 * XSLT path keeps an XmlErrorCollector alive for the whole call and turns each failure into an
 * EConvertError carrying the library messages, which TransformXMLWithXSLT then logs and shows.
 */
#include "uUtilsFiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "UnicodeStrUtils.h"
#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uMessageUtils.h"
#include "uSharedConstants.h"
#include "uStringListCollection.h"

namespace uUtilsFiles_detail {

QString folderOrCurrent(const QString& folder)
{
    // The empty case is resolved at call time, so the same call can list a different folder after
    // the process changes its current directory.
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

QStringList nameFilters(const QString& mask)
{
    // "*.*" stands for every file, also one without an extension
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        return {QStringLiteral("*")};
    // Any other mask is used as one wildcard pattern, exactly as given.
    return {mask};
}

// Sub-folders that are walked: not hidden (".") and not links, sorted by name.
QFileInfoList subFolders(const QString& folder)
{
    // Leaving QDir::Hidden out skips hidden folders. NoSymLinks drops links to folders and
    // NoDotAndDotDot drops the "." and ".." entries, so the recursion can neither loop nor climb
    // out of the folder.
    return QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                      QDir::Name | QDir::IgnoreCase);
}

QFileInfoList matchingFiles(const QString& mask, const QString& folder)
{
    // Unlike folders, hidden files are listed. Without QDir::CaseSensitive the mask matches
    // regardless of letter case. A folder that does not exist gives an empty list rather than an
    // error.
    return QDir(folder).entryInfoList(nameFilters(mask), QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

// Pre-order walk: the files of a folder are visited before any file of its sub-folders, each level
// sorted by name. For example a.txt comes before sub/b.txt even though "b" sorts after "a".
template <class Visit>
void walkFiles(const QString& mask, const QString& folder, bool recursive, const Visit& visit)
{
    for (const QFileInfo& fi : matchingFiles(mask, folder))
        visit(fi);
    if (!recursive)
        return;
    for (const QFileInfo& sub : subFolders(folder))
        walkFiles(mask, sub.filePath(), true, visit);
}

QDateTime creationTime(const QFileInfo& fi)
{
    // birthTime is invalid where the file system records no creation time, and the last-modified
    // time then stands in.
    const QDateTime born = fi.birthTime();
    return born.isValid() ? born : fi.lastModified();
}

// A folder whose removal would take more than the caller can have meant.
bool isUnsafeToEmpty(const QString& folder)
{
    // A blank or whitespace-only argument is refused here, so it can never fall through to the
    // current directory.
    if (folder.trimmed().isEmpty())
        return true;
    // canonicalFilePath resolves links and "..", so other spellings of the root or the home folder
    // are caught as well. For a path that does not exist it is empty and passes this check.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical == QDir::rootPath() || canonical == QDir::homePath();
}

QString sharedText(const char* key, const char* defaultText, const QString& arg)
{
    // Looks up the shared string constant named by key, with defaultText as the fallback, and
    // substitutes arg for its %s. For example "Cannot create directory(ies) \"%s\"" with /tmp/x
    // gives Cannot create directory(ies) "/tmp/x".
    return GetSharedStringConstantFmt(QString::fromLatin1(key), {arg}, QString::fromUtf8(defaultText));
}

} // namespace uUtilsFiles_detail

TFileRoutinesUI& FileRoutinesUI()
{
    // Function-local static, built once on the first call. Because callers get a reference,
    // assigning one of its members changes what every later call in the process does.
    static TFileRoutinesUI ui{
        [](const QString& question) { return NeedConfirmation(question); },
        [](const QString& text) { MessageDlgEx(text, mtInformation, {mbOK}); },
        [](const QString& text) { ShowMessageError(text); },
    };
    return ui;
}

QStringList GetFileList(const QString& mask, const QString& folder, bool recursive, bool withPath)
{
    QStringList files;
    // With withPath false only bare names are collected, so equal names found in different
    // sub-folders show up as duplicates.
    uUtilsFiles_detail::walkFiles(mask, uUtilsFiles_detail::folderOrCurrent(folder), recursive,
                                  [&](const QFileInfo& fi) { files << (withPath ? fi.filePath() : fi.fileName()); });
    return files;
}

QStringList GetFolderList(const QString& folder, bool withPath, bool recursive)
{
    QStringList folders;
    // Pre-order: each folder is followed by all of its descendants before its next sibling, giving
    // "a", "a/x", "b".
    for (const QFileInfo& sub : uUtilsFiles_detail::subFolders(uUtilsFiles_detail::folderOrCurrent(folder))) {
        folders << (withPath ? sub.filePath() : sub.fileName());
        if (recursive)
            folders << GetFolderList(sub.filePath(), withPath, true);
    }
    return folders;
}

QStringList GetFilesOlderThan(const QString& mask, const QString& folder, bool recursive, const QDateTime& date)
{
    QStringList files;
    uUtilsFiles_detail::walkFiles(mask, uUtilsFiles_detail::folderOrCurrent(folder), recursive, [&](const QFileInfo& fi) {
        // The round trip through whole seconds drops the milliseconds. A file created at
        // 10:00:00.700 therefore counts as 10:00:00 and is listed for a date of exactly 10:00:00.
        // QDateTime compares instants, so the time zone that date is given in does not shift the
        // result.
        const QDateTime created = QDateTime::fromSecsSinceEpoch(uUtilsFiles_detail::creationTime(fi).toSecsSinceEpoch());
        if (created <= date)
            files << fi.filePath();
    });
    return files;
}

namespace uUtilsFiles_detail {

// Deletes the files that `list` gives; how many went. Nothing escapes.
template <class List>
int deleteListed(const List& list, const char* context)
{
    int deleted = 0;
    // The list is built inside the try, so a failure while walking the folders is logged as well
    // and leaves the count at what was removed so far. Files that cannot be removed are skipped
    // and not counted. Only exceptions derived from std::exception are caught.
    try {
        for (const QString& file : list())
            if (QFile::remove(file))
                ++deleted;
    } catch (const std::exception& e) {
        LogException(e, QString::fromLatin1(context));
    }
    return deleted;
}

} // namespace uUtilsFiles_detail

int DeleteOldFiles(const QString& mask, const QString& folder, bool recursive, const QDateTime& date)
{
    return uUtilsFiles_detail::deleteListed([&]() { return GetFilesOlderThan(mask, folder, recursive, date); },
                                            "uUtils.DeleteOldFiles()");
}

int DeleteFilesByMask(const QString& mask, const QString& folder, bool recursive)
{
    return uUtilsFiles_detail::deleteListed([&]() { return GetFileList(mask, folder, recursive, true); },
                                            "uUtils.DeleteFilesByMask()");
}

bool DeleteFolderTree(const QString& folder)
{
    if (uUtilsFiles_detail::isUnsafeToEmpty(folder))
        return false;
    const std::filesystem::path path(folder.toStdU16String());
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder is not a directory here and is
    // refused, rather than the folder behind it being emptied. A missing path also gives false.
    // The error_code overloads report problems in ec instead of throwing.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        return false;
    // When an entry fails, ec is set and the result is false, but entries removed before the error
    // stay removed.
    std::filesystem::remove_all(path, ec);
    return !ec;
}

bool DeleteFolderContents(const QString& folder, bool toRecycleBin)
{
    if (uUtilsFiles_detail::isUnsafeToEmpty(folder) || !QFileInfo(folder).isDir())
        return false;
    bool ok = true;
    // Hidden and System entries are included so that nothing is left behind. NoDotAndDotDot keeps
    // the folder itself and its parent out of the list.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (toRecycleBin) {
            // ok stands on the right of && so that each remaining entry is still tried after a
            // failure. Written the other way round, short-circuit evaluation would skip every move
            // once one had failed.
            ok = QFile::moveToTrash(entry.filePath()) && ok;
            continue;
        }
        std::error_code ec;
        // remove_all deletes a file and a whole sub-folder alike. A link entry is removed itself,
        // not the thing it points to.
        std::filesystem::remove_all(std::filesystem::path(entry.filePath().toStdU16String()), ec);
        ok = !ec && ok;
    }
    return ok;
}

QString GetTempFileNameEx(const QString& prefix)
{
    QString safePrefix = prefix;
    // Replacing '/' keeps the prefix from reaching into a sub-folder of the temporary folder;
    // "exp/1" becomes "exp_1".
    safePrefix.replace(QLatin1Char('/'), QLatin1Char('_'));
    // QTemporaryFile replaces the six X with unique characters, giving for example exp_1aB3xYz.tmp
    // in the temporary folder.
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') + safePrefix + QStringLiteral("XXXXXX.tmp"));
    // Without this the destructor would delete the file when the function returns, and the caller
    // would get only a name.
    file.setAutoRemove(false);
    if (!file.open())
        throw EInOutError(file.errorString());
    return file.fileName();
}

namespace uUtilsFiles_detail {

// FileCanBeCreated with the system's reason when the answer is no.
bool fileCanBeCreated(const QString& fileName, QString* reason)
{
    if (fileName.isEmpty())
        return false;
    // An existing file counts as creatable without being opened, so an existing read-only file
    // still gives true.
    if (QFileInfo::exists(fileName))
        return true;
    QFile file(fileName);
    // NewOnly makes the open fail if the file has appeared in the meantime, so the probe only ever
    // removes a file it created itself.
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
        if (reason)
            *reason = file.errorString();
        return false;
    }
    file.close();
    file.remove();
    return true;
}

} // namespace uUtilsFiles_detail

bool FileCanBeCreated(const QString& fileName)
{
    return uUtilsFiles_detail::fileCanBeCreated(fileName, nullptr);
}

bool CheckCreateFilePath(const QString& fileName)
{
    try {
        // Fast path: a writable path returns without any prompt.
        if (FileCanBeCreated(fileName))
            return true;
        TFileRoutinesUI& ui = FileRoutinesUI();
        if (!ui.Confirm(uUtilsFiles_detail::sharedText("cvCreateSubdirectories",
                                                       "Cannot create file \"%s\"\nTry to create all subdirectories?", fileName)))
            return false;
        // absolutePath resolves a relative name against the current directory, and mkpath creates
        // every missing level of it.
        const QString folder = QFileInfo(fileName).absolutePath();
        if (!QDir().mkpath(folder)) {
            ui.Info(uUtilsFiles_detail::sharedText("cvCannotCreateDirectory", "Cannot create directory(ies) \"%s\"", folder));
            return false;
        }
        QString reason;
        // The second probe uses the detail version so that the system's reason can go into the
        // message.
        if (uUtilsFiles_detail::fileCanBeCreated(fileName, &reason))
            return true;
        // This constant takes two arguments in order: the file name, then the system's reason.
        ui.Info(GetSharedStringConstantFmt(QStringLiteral("cvCannotCreateFile"), {fileName, reason},
                                           QStringLiteral("Cannot create file \"%s\". %s")));
    } catch (const std::exception& e) {
        // An exception from the dialogs or the string lookups is only logged, and the result is
        // false.
        LogException(e, QStringLiteral("uUtils.CheckCreateFilePath()"));
    }
    return false;
}

QString ReadTextFile(const QString& fileName)
{
    return LoadTextFromFile(fileName);
}

QString LoadFileAsString(const QString& fileName)
{
    auto file = OpenFileStreamRead(fileName);
    // The whole file is read and converted through the 8-bit code page, with no search for a
    // byte-order mark.
    return AnsiToUnicode(file->readAll());
}

// --- resources -----------------------------------------------------------------------------

QString ResourcePath(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A name starting with ":/" is taken as a full resource path with no search. It must name a
    // file; a resource folder gives an empty result.
    if (trimmed.startsWith(QLatin1String(":/")))
        return QFileInfo(trimmed).isFile() ? trimmed : QString();
    // Otherwise every resource file under ":/" is scanned. An exact-case match returns at once,
    // and the first case-insensitive match is kept as a fallback. With :/a/Logo.png and
    // :/b/logo.png, a request for "logo.png" returns :/b/logo.png.
    QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
    QString caseless;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = it.fileName();
        if (file == trimmed)
            return path;
        if (caseless.isEmpty() && file.compare(trimmed, Qt::CaseInsensitive) == 0)
            caseless = path;
    }
    return caseless;
}

QByteArray LoadResourceData(const QString& name)
{
    const QString path = ResourcePath(name);
    QFile file(path);
    // A name that resolves to nothing and a failed open both raise EResNotFound, which carries the
    // name as the caller gave it.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw EResNotFound(GetSharedStringConstantFmt(QStringLiteral("SResNotFound"), {name},
                                                      QStringLiteral("Resource %s not found")));
    return file.readAll();
}

void SaveResourceToFile(const QString& name, const QString& fileName)
{
    const QByteArray data = LoadResourceData(name);
    auto file = CreateFileStreamANSI(fileName);
    // A short write counts as a failure and raises EInOutError with the stream's message.
    if (file->write(data) != data.size())
        throw EInOutError(file->errorString());
}

namespace uUtilsFiles_detail {

// A mark at the start decides the encoding, else the text is 8-bit.
QString decodeMarkedText(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // DetectStreamMark reads the mark from the buffer. The buffer position it leaves behind is
    // taken below as the length of the mark to skip.
    const TTextEncodingKind kind = DetectStreamMark(buffer);
    // UTF-7 text is decoded from all the bytes, mark included.
    if (kind == tekUTF7)
        return DecodeTextBytes(data.constData(), data.size(), tekUTF7);
    const qint64 skip = buffer.pos();
    // tekDetect means no mark was found, so the bytes are read as 8-bit text.
    return DecodeTextBytes(data.constData() + skip, data.size() - skip, kind == tekDetect ? tekAnsi : kind);
}

} // namespace uUtilsFiles_detail

QStringList LoadResourceStrings(const QString& name)
{
    return SplitListLines(uUtilsFiles_detail::decodeMarkedText(LoadResourceData(name)));
}

QString LoadResourceText(const QString& name)
{
    return uUtilsFiles_detail::decodeMarkedText(LoadResourceData(name));
}

void LoadBitmapResource(QImage& bitmap, const QString& name)
{
    if (name.trimmed().isEmpty())
        return;
    // The picture is decoded into a local first, so data that is not a readable picture leaves
    // bitmap unchanged. A missing resource still raises from LoadResourceData.
    QImage image;
    if (image.loadFromData(LoadResourceData(name)))
        bitmap = image;
}

// --- XSLT ----------------------------------------------------------------------------------

namespace uUtilsFiles_detail {

// Collects the messages libxml2 and libxslt report on this thread while it lives.
class XmlErrorCollector {
public:
    XmlErrorCollector()
    {
        // The structured handler is cleared so that messages reach the generic handler set next;
        // while a structured handler is set, libxml2 reports to it instead.
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xmlSetGenericErrorFunc(this, &XmlErrorCollector::collect);
        xsltSetGenericErrorFunc(this, &XmlErrorCollector::collect);
    }
    ~XmlErrorCollector()
    {
        // Null restores the libraries' default handlers, so later messages no longer reach a
        // collector that is gone.
        xmlSetGenericErrorFunc(nullptr, nullptr);
        xsltSetGenericErrorFunc(nullptr, nullptr);
    }
    XmlErrorCollector(const XmlErrorCollector&) = delete;
    XmlErrorCollector& operator=(const XmlErrorCollector&) = delete;

    QString Text(const QString& fallback) const
    {
        const QString text = QString::fromUtf8(messages_).trimmed();
        return text.isEmpty() ? fallback : text;
    }

private:
    static void collect(void* self, const char* format, ...)
    {
        // vsnprintf cuts each message at 1023 bytes and always ends it with a null byte.
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        auto* collector = static_cast<XmlErrorCollector*>(self);
        // The cap is checked before appending, so the text stops growing once it passes 16384
        // bytes and can exceed that by at most one message.
        if (collector->messages_.size() < 16384)
            collector->messages_ += line;
    }

    QByteArray messages_;
};

struct XmlDocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct XsltStyleFree {
    void operator()(xsltStylesheetPtr style) const { xsltFreeStylesheet(style); }
};
struct XsltContextFree {
    void operator()(xsltTransformContextPtr ctxt) const { xsltFreeTransformContext(ctxt); }
};
struct XsltSecurityFree {
    void operator()(xsltSecurityPrefsPtr prefs) const { xsltFreeSecurityPrefs(prefs); }
};

// XML to text; the feed and the template may read local files (xsl:include, document()),
// never the network, and the template may not write files.
QString transform(const QString& xmlFile, const QString& xsltFile)
{
    XmlErrorCollector errors;
    // NONET forbids network loading while parsing. NOCDATA merges CDATA sections into ordinary
    // text nodes.
    const int options = XML_PARSE_NONET | XML_PARSE_NOCDATA;
    // QFile::encodeName gives the file name in the local 8-bit file-system encoding, which
    // xmlReadFile expects.
    std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlReadFile(QFile::encodeName(xmlFile).constData(), nullptr, options));
    if (!doc)
        throw EConvertError(errors.Text(sharedText("cvCannotLoadXMLFile", "Cannot load XML file \"%s\"", xmlFile)));
    // Kept as a raw pointer: once xsltParseStylesheetDoc returns a stylesheet, the stylesheet owns
    // styleDoc and frees it with itself.
    xmlDocPtr styleDoc = xmlReadFile(QFile::encodeName(xsltFile).constData(), nullptr, options);
    if (!styleDoc)
        throw EConvertError(errors.Text(sharedText("cvCannotLoadXMLFile", "Cannot load XML file \"%s\"", xsltFile)));
    std::unique_ptr<xsltStylesheet, XsltStyleFree> style(xsltParseStylesheetDoc(styleDoc));
    // A stylesheet with compile errors still owns styleDoc, and style's deleter frees both. Only a
    // null result leaves styleDoc to be freed here.
    if (!style || style->errors > 0) {
        if (!style)
            xmlFreeDoc(styleDoc);
        throw EConvertError(errors.Text(sharedText("cvInvalidXSLTTemplate", "Invalid XSLT template \"%s\"", xsltFile)));
    }
    // the text is written as UTF-8 whatever output encoding the template names
    if (style->encoding)
        xmlFree(style->encoding);
    // xsltSaveResultToString encodes with style->encoding, so the bytes come back as UTF-8, which
    // matches fromUtf8 below. The old string is freed first.
    style->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));

    // The unique_ptrs are destroyed in reverse order (result, security, ctxt, style, doc), so the
    // context is freed before the stylesheet and the document it refers to.
    std::unique_ptr<xsltTransformContext, XsltContextFree> ctxt(xsltNewTransformContext(style.get(), doc.get()));
    std::unique_ptr<xsltSecurityPrefs, XsltSecurityFree> security(xsltNewSecurityPrefs());
    if (!ctxt || !security)
        throw EConvertError(errors.Text(sharedText("cvXSLTTransformationFailed", "XSLT transformation of \"%s\" failed", xmlFile)));
    // Reading local files keeps its default, which is allowed, so xsl:include and document() work;
    // only writing and network access are forbidden.
    xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(security.get(), ctxt.get());

    std::unique_ptr<xmlDoc, XmlDocFree> result(
        xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, ctxt.get()));
    // A null result and a context state other than OK both count as failure.
    if (!result || ctxt->state != XSLT_STATE_OK)
        throw EConvertError(errors.Text(sharedText("cvXSLTTransformationFailed", "XSLT transformation of \"%s\" failed", xmlFile)));
    xmlChar* out = nullptr;
    int length = 0;
    // The library allocates out; after its bytes are copied into the QString, it is released with
    // xmlFree.
    if (xsltSaveResultToString(&out, &length, result.get(), style.get()) != 0)
        throw EConvertError(errors.Text(sharedText("cvXSLTTransformationFailed", "XSLT transformation of \"%s\" failed", xmlFile)));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(out), length);
    xmlFree(out);
    return text;
}

} // namespace uUtilsFiles_detail

bool TransformXMLWithXSLT(const QString& xmlFile, const QString& xsltFile, const QString& outputFile)
{
    try {
        // The transform finishes before anything is written, so a failed transform never touches
        // the output file.
        SaveTextToFile(outputFile, uUtilsFiles_detail::transform(xmlFile, xsltFile), tekUTF8);
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("uUtils.TransformXMLWithXSLT()"));
        // The failure is logged first and then shown through the Error member of FileRoutinesUI.
        FileRoutinesUI().Error(ExceptionMessage(e));
    }
    return false;
}
