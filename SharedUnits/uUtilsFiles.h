#pragma once
// File-system routines: lists of files and folders, deletion of old or matching files and of
// whole folders, temporary file names, the check that an output file can be written, the
// resources that ship inside the program, and XML to text through an XSLT template.
//
// A folder given as empty means the current folder. Masks use the usual wildcards ("*.csv",
// "*.*" for every file) and ignore letter case. Sub-folders whose names start with "." are
// never walked, nor are links to folders.
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

#include "uExceptions.h"

BL_DECLARE_EXCEPTION(EResNotFound, Exception)

// Every file matching the mask, as full path or bare name, sorted by name within a folder;
// with recursive, the files of the sub-folders follow. A missing folder gives an empty list.
QStringList GetFileList(const QString& mask, const QString& folder, bool recursive, bool withPath);
// Every sub-folder; with recursive, each one's own sub-folders right after it.
QStringList GetFolderList(const QString& folder, bool withPath, bool recursive);
// Full paths of the matching files created (to the second, local time) no later than date.
// Where the file system keeps no creation time, the time the file last changed is used.
QStringList GetFilesOlderThan(const QString& mask, const QString& folder, bool recursive, const QDateTime& date);
// Delete what GetFilesOlderThan / GetFileList list; return how many files went. Never raise.
int DeleteOldFiles(const QString& mask, const QString& folder, bool recursive, const QDateTime& date);
int DeleteFilesByMask(const QString& mask, const QString& folder, bool recursive);
// Deletes the folder with everything in it; true on success. Never raises.
bool DeleteFolderTree(const QString& folder);
// false when the folder does not exist; else deletes everything in it (into the trash when
// asked) and is true when all of it went. Never raises.
bool DeleteFolderContents(const QString& folder, bool toRecycleBin);
// Creates a new empty file with a unique name that begins with the prefix in the temporary
// folder and returns its name; failure raises EInOutError with the system's message.
QString GetTempFileNameEx(const QString& prefix);
// true when the file exists, or can be created (it is then deleted again).
bool FileCanBeCreated(const QString& fileName);
// For an output file: true when it can be created; otherwise asks whether to create the
// missing folders, creates them and tries again; reports a failure to the user and gives false.
bool CheckCreateFilePath(const QString& fileName);
// The text file read with encoding detection (LoadTextFromFile).
QString ReadTextFile(const QString& fileName);
// The file's bytes taken as 8-bit text; failure raises EFOpenError.
QString LoadFileAsString(const QString& fileName);

// Resources that ship inside the program (Qt resources). A name is looked up as a resource
// path (":/..."), then as a file of that name under any resource prefix, letter case ignored.
// A missing resource raises EResNotFound.
QString ResourcePath(const QString& name);
QByteArray LoadResourceData(const QString& name);
void SaveResourceToFile(const QString& name, const QString& fileName);
// The resource as lines; a byte-order mark at its start decides the encoding, else 8-bit text.
QStringList LoadResourceStrings(const QString& name);
QString LoadResourceText(const QString& name);
// Loads the picture of the resource into bitmap; a blank name leaves it unchanged.
void LoadBitmapResource(QImage& bitmap, const QString& name);

// Transforms the XML file with the XSLT template and writes the result as UTF-8 with a mark
// to outputFile. Any failure is shown to the user; the result is then false and the output
// file is left as it was.
bool TransformXMLWithXSLT(const QString& xmlFile, const QString& xsltFile, const QString& outputFile);

// How these routines talk to the user: the program's message boxes (NeedConfirmation, an
// information box with OK, ShowMessageError); tests put their own answers here.
struct TFileRoutinesUI {
    std::function<bool(const QString& question)> Confirm;   // Yes/No, true for Yes
    std::function<void(const QString& text)> Info;          // an information box with OK
    std::function<void(const QString& text)> Error;         // an error box
};
TFileRoutinesUI& FileRoutinesUI();
