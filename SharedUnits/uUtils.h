#pragma once
// The program's shared toolbox: text routines, value conversion and validation, the program
// data folder, the version and facts about the machine. The UTF-16 replacement and Base64
// routines live in qStrings.h, the 8-bit ones in QAnsiStrings.h; both come with this header.
// Routines in uUtilsCrypt.h, uUtilsFiles.h and uUtilsWeb.h belong to the same toolbox.
#include "QAnsiStrings.h"
#include "qStrings.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

// ---------------------------------------------------------------------------------------------
// Text

// Applies ReplaceAllEx again and again until oldText no longer occurs ("a////b", "//", "/"
// gives "a/b"). A newText that contains oldText would never end: then one pass is made.
QString ReplaceAllRepeated(const QString& text, const QString& oldText, const QString& newText);
// CR LF, then LF, then CR replaced by replacement (a CR LF pair becomes one replacement).
QString ReplaceLineBreaks(const QString& text, const QString& replacement);
// Every "%" becomes "_".
QString EscapeLikeWildcards(const QString& text);

// Every leading and trailing c removed; a text made only of c becomes empty.
QString TrimChar(const QString& text, QChar c);
// text when its trimmed form is not empty, else defaultText.
QString DefaultIfEmpty(const QString& text, const QString& defaultText);
void ClearStr(QString& text);
// Drops the last character; false (nothing changed) when text is empty.
bool DeleteLastChar(QString& text);
// text without its first character when that is c.
QString StripLeadingChar(const QString& text, QChar c);
// c appended / prepended unless text is empty or already ends / starts with it.
QString IncludeTrailingChar(const QString& text, QChar c);
QString IncludeLeadingChar(const QString& text, QChar c);
// The trimmed text with "/" appended unless it ends with "/" (remote paths); a blank text
// gives an empty one.
QString IncludeTrailingSlash(const QString& text);
// "/" prepended unless text starts with it; empty stays empty.
QString IncludeLeadingSlashOrEmpty(const QString& text);
// Empties a text used as a string builder and gives it back a small capacity.
void ClearStringBuilder(QString& builder);

// Position (from 1) of the n-th occurrence of c: n > 0 counts from the start, n < 0 from the
// end (-1 the last), n = 0 means 1; 0 when there is no such occurrence.
qsizetype LastCharPos(QChar c, const QString& text, int n);
// true when text begins with prefix (case-sensitive).
bool StartsWithStr(const QString& text, const QString& prefix);
// The text between the first startMarker and the next endMarker after it. An empty
// startMarker means the beginning of the text, an empty endMarker its end. A startMarker or an
// endMarker that does not occur gives an empty text.
QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// The file name without its folder ("/" or "\") and without the part from its last "." on.
QString ExtractFileNameNoExt(const QString& fileName);

// Splits text at delimiter into list (cleared first when clearList); the last piece is always
// added, also when empty; with trimItems every piece is trimmed.
void SplitToStrings(const QString& text, QChar delimiter, QStringList& list, bool trimItems, bool clearList);
// The lines joined with separator between them.
QString JoinLines(const QStringList& list, const QString& separator);
// Each line put into format (one "%s"), joined with separator between them.
QString JoinLinesFormat(const QStringList& list, const QString& format, const QString& separator);
// Trims every line and deletes the lines that become empty.
void TrimListItems(QStringList& list);
// Deletes the lines that are empty after trimming from the end of the list.
void TrimTrailingEmptyItems(QStringList& list);
// Appends the trimmed text unless the list holds it already (letter case ignored), deletes
// blank lines, then deletes the first lines while more than maxCount remain. false on error.
bool AddToMRUList(QStringList& list, const QString& text, int maxCount);
// "order_ip_address" with "_" gives "Order IP Address"; the words "id" and "ip" upper-cased.
QString CapitalizeFieldCaption(const QString& fieldName, const QString& separator);
// Every character as "\u", its decimal code and "a" (rich text of the SQL completion list).
QString EncodeCharCodes(const QString& text);
// count random capital letters A-Z; empty for count <= 0.
QString RandomUpperString(int count);

// ---------------------------------------------------------------------------------------------
// Separators of numbers in the program, taken from the user's locale at the first use.
struct TFormatSettings {
    QChar DecimalSeparator;
    QChar ThousandSeparator; // QChar() when the locale groups no digits
    QChar ListSeparator;
};
TFormatSettings& FormatSettings();

// ---------------------------------------------------------------------------------------------
// Variants. An invalid QVariant and a variant holding nullptr are Null (a database NULL).
bool VarIsNull(const QVariant& value);
// defaultText for Null, else the value as text ("" when it has no text form).
QString VarToStrSafe(const QVariant& value, const QString& defaultText = QString());
// The value's text read as a whole number, defaultValue for anything else.
int VarToIntDef(const QVariant& value, int defaultValue);
// A Boolean as it is; a number: not 0; a text: "true"/"false" (any case) or a number;
// anything else defaultValue.
bool VarToBoolDef(const QVariant& value, bool defaultValue);
QVariant VarCoalesce(const QVariant& value, const QVariant& defaultValue);
// Both Null: true; one Null: false; else the values compare equal.
bool VarEquals(const QVariant& a, const QVariant& b);

// ---------------------------------------------------------------------------------------------
// Numbers

// Decimal digits in groups of three, joined with the locale's thousands separator.
QString FormatThousands(quint64 value);
// Keeps only "+", ",", "-", "." and digits (droppedOther tells whether anything else went),
// then removes the locale's thousands separator.
QString NormalizeNumberStr(const QString& text, bool& droppedOther);
QString CleanNumberStr(const QString& text);
// Normalised, "." and "," read as the decimal separator, floor of the number; 0 when the
// text is no number.
qint64 NumberStrToInt(const QString& text);
qint64 NumberStrToIntEx(const QString& text, bool& droppedOther);
QString NumberStrToIntStr(const QString& text);
// A price, weight or quantity read from an import file. The caller's separators are tried
// first, then the locale's, then the other common decimal separator. Thousands separators
// count only in whole groups of three digits, so "12,50" is never read as 1250. Raises
// EConvertError ("Cannot convert "%s" to float") when nothing reads.
double TryConvertToFloat(const QString& text, QChar decimalSeparator, QChar thousandSeparator);
// Appends "Current_DecimalSeparator=", "Current_ThousandSeparator=", "Current_ListSeparator="
// lines with the locale's characters.
void SaveFormatSettingsToList(QStringList& list);
// Lines "name=value" with a non-empty trimmed name and value; a later line with the same name
// replaces an earlier one.
QMap<QString, QString> StringListToMap(const QStringList& list);

// ---------------------------------------------------------------------------------------------
// Validation

// true when text is not an acceptable e-mail address.
bool IsInvalidEmail(const QString& text);
// Characters that may not appear in a file name become "_", runs of "_" collapse to one.
QString NormalizeFileName(const QString& text);
// false when the name part (after the last "/", "\" or ":") is blank or holds a character that
// may not appear in a file name.
bool ValidateFileName(const QString& text);

// ---------------------------------------------------------------------------------------------
// Text algorithms

// Score 0-100 of the n-grams (n = 1 .. maxGram) of each text found in the other, letter case
// ignored.
int GetStringSimilarity(const QString& a, const QString& b, int maxGram);
// Every order of the comma-separated words, and with subsets also every order of every
// combination of 2 .. count-1 of them.
QStringList GetWordPermutations(const QString& text, bool withSubsets);
// The salted MD5 form of a store customer password: md5(salt + password) + ":" + salt with a
// random two-character salt.
QString MakeSaltedPasswordHash(const QString& password);
// The same with a given salt (checking a stored hash).
QString MakeSaltedPasswordHash(const QString& password, const QString& salt);

// ---------------------------------------------------------------------------------------------
// Program data folder, version and the machine

// The per-user data folder of the program (XDG data folder + product name), created when
// missing; always ends with "/".
QString GetProgramDataDir();
// GetProgramDataDir() + "Languages/", created when missing (a failure is logged).
QString GetLanguagesDirPath();
// The user's documents folder with a trailing "/", created when missing.
QString GetDocumentsPath();
// The temporary folder with a trailing "/".
QString GetTempDir();
// The user's login name in lower case; empty when it cannot be read.
QString GetWindowsUserName();
// "host\user"; empty when the user cannot be read.
QString GetWindowsUserNameEx();
// The version of a file of the program: empty fileName = the running program.
// "2.8.1 (Build: 754)" with withBuild, else "2.8.1.754"; "File not found: ..." for a missing
// file; empty for a file that carries no version of ours.
QString GetFileVersionStr(const QString& fileName = QString(), bool withBuild = true);
// Always true: every system the program runs on has the newer facilities.
bool IsWindowsVistaOrLater();
// The distribution's name, the kernel release and the bitness.
QString GetOSVersionText();
// The processor clock in MHz (0 when it cannot be found).
double GetCPUFrequencyMHz();

struct TMemoryStatus {
    quint32 MemoryLoad = 0; // percent of physical memory in use
    quint64 TotalPhys = 0;
    quint64 AvailPhys = 0;
    quint64 TotalPageFile = 0; // physical memory plus swap
    quint64 AvailPageFile = 0;
    quint64 TotalVirtual = 0; // address space of the process
    quint64 AvailVirtual = 0;
};
// Fills status; a failure leaves zeros.
void GetMemoryStatus(TMemoryStatus& status);
QString GetMemoryStatusText();
// When the system started and how long it has been up.
QString GetUptimeText();
// The first IPv4 address of a running network interface other than the loopback, else
// "127.0.0.1".
QString GetLocalIPAddress();
