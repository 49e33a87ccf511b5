#pragma once
// SQL text routines: the expansion of the table-prefix marker, the escaping of values for
// MySQL string literals, the SQL text forms of numbers and date-times, the script splitter
// with its chunked reader, and the small rewrites of SQL text the windows need.
//
// Date-time values are day counts from 1899-12-30 00:00, the fraction being the time of day.
#include "uExceptions.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class QIODevice;

BL_DECLARE_EXCEPTION(EPrepareSQLError, Exception)

// ---- table prefix and remapping -----------------------------------------------------------

// Base table name (as written after "/*PREFIX*/", case-sensitive) -> the name to use instead.
using TTableRemappingMap = QHash<QString, QString>;

// The program-wide remapping map (empty unless LoadTableRemapping found a list).
TTableRemappingMap& TableRemappingMap();

// The prefix argument that stands for the current configuration's table prefix.
inline const QString& DefaultPrefixArg()
{
    static const QString s = QStringLiteral("$def$");
    return s;
}

// Expands "/*PREFIX*/" in SQL. Map null = TableRemappingMap(). Prefix "$def$" = the current
// configuration's CommonTablePrefix. With an empty map every marker becomes the prefix and
// the text is trimmed; with a non-empty map every "/*PREFIX*/name" becomes the mapped name or
// the bare name (the prefix is not used) and a text without the marker is returned as given.
// Raises EPrepareSQLError when the marker ends the text in remapping mode, ESQLTokenizerError
// on an unclosed literal there.
QString PrepareSQL(const QString& sql, const TTableRemappingMap* map = nullptr,
                   const QString& prefix = DefaultPrefixArg());

// Refills TableRemappingMap() from the registry value "RemapingTableList_List" of the
// settings-list key; a missing key or value leaves it empty.
void LoadTableRemapping();

// Where "$def$" gets the current configuration's prefix: returns the value of the setting
// CommonTablePrefix, or nothing when the settings store does not know the key. Without an
// installed source the settings store (ManagerSettings) is asked; tests install their own.
using TCommonTablePrefixSource = std::function<std::optional<QString>()>;
void SetCommonTablePrefixSource(TCommonTablePrefixSource source);

// ---- values in SQL text ---------------------------------------------------------------------

// Text for use between quotes in a MySQL literal: NUL, backspace, tab, line feed, carriage
// return, both quotes and the backslash get a backslash escape; everything else (Ctrl-Z, "%"
// and "_" included) is copied. Assumes a connection character set of utf8/utf8mb4/latin1 and a
// session without NO_BACKSLASH_ESCAPES, as the program's connections are.
QString MySQLEscapeString(const QString& text);

// Up to 15 significant digits, "." as decimal separator, no thousands separator.
QString FloatToSQLStr(double value);
// "yyyy-mm-dd hh:nn:ss"; the zero date "0000-00-00 00:00:00" when the day part is not above 0.
QString DateTimeToSQLStr(double value);
// "yyyy-mm-dd hh:nn:ss" (or a time "hh:nn:ss") to a date-time; 0 when unreadable.
double SQLStrToDateTime(const QString& text);
// As SQLStrToDateTime for "????-??-??*"; otherwise a free reading of year, month, day and an
// optional time separated by "-", "/" or "\" (and ":" in the time). 0 when unreadable.
double SQLDateStrToDateTime(const QString& text);

// ---- scripts --------------------------------------------------------------------------------

// Deletes every line whose trimmed text begins with "#" or "--"; the lines left are joined,
// each followed by CR LF. Purely line-based (a line of a multi-line literal goes too).
QString RemoveSQLCommentLines(const QString& script);

// Splits script into statements (Statements is cleared first and must not be null). Each
// statement is its source text without comments, trimmed, without its delimiter; ";;" gives
// an empty statement. A DELIMITER command changes the delimiter and is not a statement.
// Remainder gets the source text after the last complete statement (empty when nothing is
// pending): put it in front of the next piece of a script read in pieces. When a delimiter
// other than ";" is in force at the end, the remainder begins with the DELIMITER line that
// sets it, so the next call goes on with it.
void SplitSQLScript(const QString& script, QString& remainder, QStringList* statements);

// The program's own scripts end each statement with the marker "/*DELIMITER*/" (written
// ";/*DELIMITER*/"). Only a marker outside literals, quoted names and other comments divides:
// a "/*DELIMITER*/" inside a product text is data.
inline const QString kScriptDelimiter = QStringLiteral("/*DELIMITER*/");
// One statement of such a script.
struct TDelimitedStatement {
    qsizetype Start = 0;   // where its text begins in the script (blanks before it skipped)
    qsizetype End = 0;     // after its delimiter (the script's length for a last open one)
    QString Text;          // trimmed, without the ";" before the delimiter
};
// Cuts a script at its dividing delimiters. Statements with no text are left out.
QList<TDelimitedStatement> SplitDelimitedScript(const QString& script);
// Where the dividing delimiters stand: for each, its position and the position after it.
// A line comment that ends with the delimiter divides too. Text that does not scan (a literal
// or comment still open) is cut at every delimiter from there on, and *scanned is set false.
QList<QPair<qsizetype, qsizetype>> FindScriptDelimiters(const QString& script, bool* scanned = nullptr);

// The text encodings of the chunked reader (the encoding kinds of text files).
enum : int {
    kEncodingDetect = 0,
    kEncodingAnsi = 1,
    kEncodingUTF16LE = 2,
    kEncodingUTF16BE = 3,
    kEncodingUTF8 = 4
};

// The next chunk of a text stream: up to maxBytes bytes from the current position, extended
// to the end of the line in which the limit falls; empty at the end of the stream. Decoded in
// `encoding`, or by byte-order mark with the 8-bit code page as fallback. Line ends are kept
// exactly as in the stream.
QString LoadTextFromStream(QIODevice* stream, qint64 maxBytes, int encoding = kEncodingDetect);
// The same chunk as lines (split at CR LF, LF or CR).
QStringList LoadStringsFromStream(QIODevice* stream, qint64 maxBytes, int encoding = kEncodingDetect);

// ---- SQL text routines ---------------------------------------------------------------------

// Every token (blanks and comments dropped) followed by CR LF.
QString FormatSQLForLog(const QString& sql);
// True when the statement's first word is one of the commands that return rows.
bool IsKnownSQLCommand(const QString& sql);
// The table names a statement reads or writes (the first name after FROM, INTO, JOIN, UPDATE,
// TABLE, RENAME, EXISTS), sorted, without duplicates, letter case ignored.
QStringList GetSQLTableNames(const QString& sql);
// Deletes every "/* ... */" span, then collapses runs of empty lines.
QString StripSQLComments(const QString& sql);

// Puts a LIMIT clause at the end of a SELECT held line by line, commenting out one that is
// there; RestoreSQLLimit undoes it.
void SetSQLLimit(QStringList& lines, int first, int second);
void RestoreSQLLimit(QStringList& lines);

// A compact condition for a list of ids: short runs go into one IN list, runs of at least
// minRange ids become BETWEEN ranges. Qualifier "" or "NOT". Empty when there are no ids.
QString BuildRangeCondition(const QString& idList, const QString& field, const QString& qualifier, int minRange);

// The id list of a grid's selected rows: each value read as an integer (values that are not
// one are left out), each followed by separator, the last character dropped. The grid form
// (grid controller, field name, separator) finds the column bound to the field and hands its
// selected values, in selection order, to this routine.
QString BuildGridSelectionFilter(const QVariantList& selectedValues, const QString& separator);

// Replaces every " " + databaseName + "." by a single blank.
QString RemoveDatabaseQualifier(const QString& sql, const QString& databaseName);
