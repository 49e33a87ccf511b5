#pragma once
// The program's MySQL tokenizer and script splitter.
//
// TSQLTokenizer walks a SQL text token by token with MySQL's lexical rules: string literals
// in single or double quotes (backslash escapes and doubled quotes), backquoted identifiers,
// comments ("#" and "-- " to the end of the line, "/* ... */"), the executable comments
// "/*!...*/" and MariaDB's "/*M!...*/" (their content runs on the server, so they are kept
// wherever text is kept), numbers, words and symbols.
//
// TSQLScriptSplitter cuts a script into statements at the current delimiter (";" until a
// DELIMITER command changes it), outside literals and comments, keeping the source text of
// every statement (only comments are taken out).
#include "uExceptions.h"

#include <QString>
#include <QStringList>
#include <QStringView>

BL_DECLARE_EXCEPTION(ESQLTokenizerError, Exception)

enum class TSQLTokenKind : unsigned char {
    None,       // end of text
    Blank,      // a run of blanks and line breaks
    Comment,    // "#...", "-- ...", "/*...*/" (also the executable ones, see Executable)
    Word,       // identifier, keyword or number
    QuotedName, // `identifier`
    String,     // 'text' or "text", quotes included
    Delimiter,  // ";"
    Symbol      // "(", ")", "=", ",", "+", "<=", "@" ...
};

struct TSQLToken {
    TSQLTokenKind Kind = TSQLTokenKind::None;
    qsizetype Pos = 0;       // 0-based offset into the text
    qsizetype Length = 0;
    bool Executable = false; // a comment "/*!...*/" or "/*M!...*/" that the server runs
};

class TSQLTokenizer {
public:
    explicit TSQLTokenizer(QStringView text, bool skipBlanks = true, bool skipComments = true);

    // The next token; Kind None at the end of the text. Raises ESQLTokenizerError on a string
    // literal, quoted name or block comment that is not closed.
    TSQLToken Next();
    QStringView Text(const TSQLToken& token) const { return text_.mid(token.Pos, token.Length); }
    QStringView Source() const { return text_; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
    bool skipBlanks_;
    bool skipComments_;
};

// The words of MySQL that never stand for a table name (so "UPDATE LOW_PRIORITY t" names t).
bool IsSQLReservedWord(QStringView word);

// Splits a script that may come in pieces. Feed() takes the next piece and appends the
// statements finished in it; what is not finished stays pending and is completed by the
// next piece, or by Finish() at the end of the script. Statements hold their source text
// without comments, trimmed; a statement without anything but comments comes out empty.
class TSQLScriptSplitter {
public:
    TSQLScriptSplitter();

    void Feed(QStringView text, QStringList& statements);
    // End of the script: the pending statement (a last one without its delimiter) is added
    // when it holds more than comments. Returns true when one was added.
    bool Finish(QStringList& statements);

    // The delimiter in force (";" unless a DELIMITER command changed it).
    const QString& Delimiter() const { return delimiter_; }
    // Offset, in the last text given to Feed, where the unfinished tail begins (the text's
    // length when nothing is pending). Meaningful when nothing was pending before that Feed.
    qsizetype PendingStart() const { return lastStartPos_; }
    bool HasPending() const { return !pending_.isEmpty(); }

private:
    void setDelimiter(QStringView d);

    QString pending_;            // the unfinished statement, comments already taken out
    qsizetype resume_ = 0;       // scanning of pending_ goes on here
    bool pendingSignificant_ = false;
    qsizetype lastStartPos_ = 0;
    QString delimiter_;
    unsigned char classes_[128];
    QString builder_;
};
