#include "uSQLTokenizer.h"

#include "uSharedConstants.h"

#include <QSet>
#include <QVariant>

namespace uSQLTokenizer_detail {

inline bool isBlankChar(char16_t c)
{
    return c <= u' ';
}

inline bool isWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
           || c == u'$' || c >= 0x80;
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// End (one past the closing quote) of the literal or quoted name that opens at `from`;
// -1 when it is not closed. Backslash escapes apply to '...' and "...", not to `...`;
// a doubled quote stands for the quote itself in all three.
inline qsizetype scanQuoted(const char16_t* s, qsizetype from, qsizetype n)
{
    const char16_t q = s[from];
    qsizetype i = from + 1;
    if (q == u'`') {
        for (;;) {
            while (i < n && s[i] != q)
                ++i;
            if (i >= n)
                return -1;
            if (i + 1 < n && s[i + 1] == q) {
                i += 2;
                continue;
            }
            return i + 1;
        }
    }
    for (;;) {
        while (i < n && s[i] != q && s[i] != u'\\')
            ++i;
        if (i >= n)
            return -1;
        if (s[i] == u'\\') {
            i += 2;
            continue;
        }
        if (i + 1 < n && s[i + 1] == q) {
            i += 2;
            continue;
        }
        return i + 1;
    }
}

// "/*!" or "/*M!" at `from`: the length of the opening (3 or 4), else 0.
inline qsizetype executableOpening(const char16_t* s, qsizetype from, qsizetype n)
{
    if (from + 2 < n && s[from + 2] == u'!')
        return 3;
    if (from + 3 < n && s[from + 2] == u'M' && s[from + 3] == u'!')
        return 4;
    return 0;
}

// An executable comment whose version number is followed by a backslash holds a command of
// the command-line client ("/*M!999999\- enable the sandbox mode */"), nothing for the
// server: it counts as a plain comment.
inline bool isClientCommand(const char16_t* s, qsizetype bodyFrom, qsizetype n)
{
    qsizetype i = bodyFrom;
    while (i < n && isDigit(s[i]))
        ++i;
    return i < n && s[i] == u'\\';
}

// End (one past "*/") of the block comment opening at `from`; an executable comment's body
// is read with its literals, so a "*/" inside a literal does not end it. -1 when not closed.
inline qsizetype scanBlockComment(const char16_t* s, qsizetype from, qsizetype n, qsizetype opening)
{
    qsizetype i = from + 2 + (opening ? opening - 2 : 0);
    if (!opening) {
        for (; i + 1 < n; ++i)
            if (s[i] == u'*' && s[i + 1] == u'/')
                return i + 2;
        return -1;
    }
    while (i + 1 < n) {
        const char16_t c = s[i];
        if (c == u'*' && s[i + 1] == u'/')
            return i + 2;
        if (c == u'\'' || c == u'"' || c == u'`') {
            i = scanQuoted(s, i, n);
            if (i < 0)
                return -1;
            continue;
        }
        ++i;
    }
    return -1;
}

// "--" starts a comment only when a blank or a control character (or the end) follows.
inline bool isDashComment(const char16_t* s, qsizetype from, qsizetype n)
{
    return from + 1 < n && s[from + 1] == u'-' && (from + 2 >= n || isBlankChar(s[from + 2]));
}

inline qsizetype lineEnd(const char16_t* s, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < n; ++i)
        if (s[i] == u'\n' || s[i] == u'\r')
            return i;
    return -1;
}

QString errorText(const char* key, const char* defaultText, qsizetype pos)
{
    return GetSharedStringConstantFmt(QString::fromLatin1(key), {QVariant(qlonglong(pos + 1))}, QString::fromLatin1(defaultText));
}

[[noreturn]] void raiseUnclosed(char16_t opening, qsizetype pos)
{
    if (opening == u'`')
        throw ESQLTokenizerError(errorText("cvSQLUnclosedQuotedName", "Unclosed quoted name at character %d of the SQL text", pos));
    if (opening == u'/')
        throw ESQLTokenizerError(errorText("cvSQLUnclosedComment", "Unclosed comment at character %d of the SQL text", pos));
    throw ESQLTokenizerError(errorText("cvSQLUnclosedString", "Unclosed string literal at character %d of the SQL text", pos));
}

// Character classes of the splitter's main loop (ASCII only; every other character is kPlain)
enum : unsigned char { kPlain = 0, kBlank, kQuote, kHash, kDash, kSlash, kDelimiter, kLetterD };

} // namespace uSQLTokenizer_detail

// ---------------------------------------------------------------------------------------
// TSQLTokenizer

TSQLTokenizer::TSQLTokenizer(QStringView text, bool skipBlanks, bool skipComments)
    : text_(text), skipBlanks_(skipBlanks), skipComments_(skipComments)
{
}

TSQLToken TSQLTokenizer::Next()
{
    namespace d = uSQLTokenizer_detail;
    const char16_t* s = reinterpret_cast<const char16_t*>(text_.data());
    const qsizetype n = text_.size();
    for (;;) {
        TSQLToken t;
        t.Pos = pos_;
        if (pos_ >= n)
            return t;
        const qsizetype from = pos_;
        const char16_t c = s[from];
        if (d::isBlankChar(c)) {
            qsizetype i = from + 1;
            while (i < n && d::isBlankChar(s[i]))
                ++i;
            t.Kind = TSQLTokenKind::Blank;
            pos_ = i;
        } else if (c == u'#' || (c == u'-' && d::isDashComment(s, from, n))) {
            const qsizetype e = d::lineEnd(s, from, n);
            pos_ = e < 0 ? n : e;
            t.Kind = TSQLTokenKind::Comment;
        } else if (c == u'/' && from + 1 < n && s[from + 1] == u'*') {
            qsizetype opening = d::executableOpening(s, from, n);
            if (opening && d::isClientCommand(s, from + opening, n))
                opening = 0;
            const qsizetype e = d::scanBlockComment(s, from, n, opening);
            if (e < 0)
                d::raiseUnclosed(u'/', from);
            pos_ = e;
            t.Kind = TSQLTokenKind::Comment;
            t.Executable = opening != 0;
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            const qsizetype e = d::scanQuoted(s, from, n);
            if (e < 0)
                d::raiseUnclosed(c, from);
            pos_ = e;
            t.Kind = c == u'`' ? TSQLTokenKind::QuotedName : TSQLTokenKind::String;
        } else if (d::isDigit(c) || (c == u'.' && from + 1 < n && d::isDigit(s[from + 1]))) {
            // a number: digits, a fraction, an exponent; hexadecimal and names that begin
            // with digits ("1abc") run on as words
            qsizetype i = from;
            while (i < n && d::isDigit(s[i]))
                ++i;
            if (i < n && s[i] == u'.') {
                ++i;
                while (i < n && d::isDigit(s[i]))
                    ++i;
            }
            if (i + 1 < n && (s[i] == u'e' || s[i] == u'E')
                && (d::isDigit(s[i + 1]) || ((s[i + 1] == u'+' || s[i + 1] == u'-') && i + 2 < n && d::isDigit(s[i + 2])))) {
                i += 2;
                while (i < n && d::isDigit(s[i]))
                    ++i;
            }
            while (i < n && d::isWordChar(s[i]))
                ++i;
            pos_ = i;
            t.Kind = TSQLTokenKind::Word;
        } else if (d::isWordChar(c)) {
            qsizetype i = from + 1;
            while (i < n && d::isWordChar(s[i]))
                ++i;
            pos_ = i;
            t.Kind = TSQLTokenKind::Word;
        } else if (c == u';') {
            pos_ = from + 1;
            t.Kind = TSQLTokenKind::Delimiter;
        } else {
            qsizetype len = 1;
            if (from + 1 < n) {
                const char16_t c2 = s[from + 1];
                if ((c == u'<' && (c2 == u'=' || c2 == u'>' || c2 == u'<')) || (c == u'>' && (c2 == u'=' || c2 == u'>'))
                    || (c == u'!' && c2 == u'=') || (c == u':' && c2 == u'=') || (c == u'|' && c2 == u'|')
                    || (c == u'&' && c2 == u'&'))
                    len = 2;
                if (c == u'<' && c2 == u'=' && from + 2 < n && s[from + 2] == u'>')
                    len = 3;
            }
            pos_ = from + len;
            t.Kind = TSQLTokenKind::Symbol;
        }
        t.Length = pos_ - from;
        if ((t.Kind == TSQLTokenKind::Blank && skipBlanks_) || (t.Kind == TSQLTokenKind::Comment && skipComments_))
            continue;
        return t;
    }
}

bool IsSQLReservedWord(QStringView word)
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {"ADD", "ALL", "ALTER", "AND", "AS", "ASC", "BETWEEN", "BY", "CASE", "CREATE", "CROSS", "DEFAULT",
              "DELAYED", "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "END", "FOR", "FORCE", "FROM", "GROUP",
              "HAVING", "HIGH_PRIORITY", "IGNORE", "IN", "INDEX", "INNER", "INSERT", "INTO", "IS", "JOIN", "KEY",
              "LEFT", "LIKE", "LIMIT", "LOW_PRIORITY", "NATURAL", "NOT", "NULL", "ON", "OR", "ORDER", "OUTER",
              "QUICK", "REPLACE", "RIGHT", "SELECT", "SET", "STRAIGHT_JOIN", "THEN", "UNION", "UPDATE", "USE",
              "USING", "VALUES", "WHEN", "WHERE", "WITH"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words.contains(word.toString().toUpper());
}

// ---------------------------------------------------------------------------------------
// TSQLScriptSplitter

TSQLScriptSplitter::TSQLScriptSplitter()
{
    setDelimiter(u";");
}

void TSQLScriptSplitter::setDelimiter(QStringView d)
{
    namespace x = uSQLTokenizer_detail;
    delimiter_ = d.toString();
    for (int c = 0; c < 128; ++c) {
        unsigned char k = x::kPlain;
        if (c <= ' ')
            k = x::kBlank;
        else if (c == '\'' || c == '"' || c == '`')
            k = x::kQuote;
        else if (c == '#')
            k = x::kHash;
        else if (c == '-')
            k = x::kDash;
        else if (c == '/')
            k = x::kSlash;
        else if (c == 'D' || c == 'd')
            k = x::kLetterD;
        classes_[c] = k;
    }
    const char16_t first = delimiter_.isEmpty() ? u';' : delimiter_.at(0).unicode();
    if (first < 128)
        classes_[first] = x::kDelimiter;
}

namespace uSQLTokenizer_detail {

inline QStringView trimmedView(const char16_t* s, qsizetype from, qsizetype to)
{
    while (from < to && isBlankChar(s[from]))
        ++from;
    while (to > from && isBlankChar(s[to - 1]))
        --to;
    return QStringView(s + from, to - from);
}

inline bool matchesAt(const char16_t* s, qsizetype at, qsizetype n, const QString& what)
{
    const qsizetype len = what.size();
    if (at + len > n)
        return false;
    const char16_t* w = reinterpret_cast<const char16_t*>(what.constData());
    for (qsizetype k = 0; k < len; ++k)
        if (s[at + k] != w[k])
            return false;
    return true;
}

// State of one pass of the splitter over a text.
struct SplitPass {
    const char16_t* s;
    qsizetype n;
    qsizetype startPos;  // where the pending statement's source begins
    qsizetype segStart;  // source not yet copied into the builder begins here
    qsizetype resume;    // a later pass over the same pending text may start scanning here
    bool significant;    // the pending statement holds more than blanks and comments
    bool open;           // the text ended inside a literal, comment or DELIMITER line
};

// The one scanning loop. Scans text from p.resume; statements ended by the delimiter go to
// `statements`. On return p describes the pending tail. With `final` the end of the text
// ends everything that is open.
void scan(SplitPass& p, const unsigned char* classes, const QString& delimiter,
                        QString& builder, bool final, QStringList& statements, QString* newDelimiter,
                        qsizetype* delimiterLineEnd)
{
    namespace x = uSQLTokenizer_detail;
    const char16_t* s = p.s;
    const qsizetype n = p.n;
    const qsizetype dlen = delimiter.size();
    qsizetype i = p.resume;
    bool significant = p.significant;
    qsizetype segStart = p.segStart;
    qsizetype resume = n;

    // the text ends inside something that the next text completes: keep it pending from `at`
    auto holdFrom = [&](qsizetype at) {
        p.open = true;
        resume = at;
        i = n;
    };
    auto cut = [&](qsizetype a, qsizetype b) {
        // takes the comment [a, b) out of the statement; a blank keeps the words apart
        builder.append(QStringView(s + segStart, a - segStart));
        if (!builder.isEmpty() && b < n) {
            if (!x::isBlankChar(builder.back().unicode()) && !x::isBlankChar(s[b]))
                builder.append(u' ');
            else if (builder.back() == u' ' && s[b] == u' ')
                ++b; // "a /* c */ b" gives "a b"
        }
        segStart = b;
    };
    auto emitStatement = [&](qsizetype end) {
        if (builder.isEmpty()) {
            statements.append(x::trimmedView(s, segStart, end).toString());
        } else {
            builder.append(QStringView(s + segStart, end - segStart));
            const char16_t* b = reinterpret_cast<const char16_t*>(builder.constData());
            statements.append(x::trimmedView(b, 0, builder.size()).toString());
            builder.clear();
        }
    };

    while (i < n) {
        const char16_t c = s[i];
        unsigned char k = c < 128 ? classes[c] : static_cast<unsigned char>(x::kPlain);
        if (k == x::kDelimiter) {
            if (dlen == 1 || x::matchesAt(s, i, n, delimiter)) {
                emitStatement(i);
                i += dlen;
                p.startPos = segStart = i;
                significant = false;
                continue;
            }
            if (!final && i + dlen > n && x::matchesAt(s, i, n, delimiter.left(n - i))) {
                // the text ends with the beginning of the delimiter
                resume = i;
                significant = true;
                i = n;
                break;
            }
            // not the delimiter: the character's own class
            if (c == u'\'' || c == u'"' || c == u'`')
                k = x::kQuote;
            else if (c == u'#')
                k = x::kHash;
            else if (c == u'-')
                k = x::kDash;
            else if (c == u'/')
                k = x::kSlash;
            else if (c <= u' ')
                k = x::kBlank;
            else
                k = x::kPlain;
        }
        switch (k) {
        case x::kBlank:
            ++i;
            while (i < n && x::isBlankChar(s[i]))
                ++i;
            break;
        case x::kLetterD:
            if (!significant && !final && i + 10 > n
                && QStringView(s + i, n - i).compare(QStringView(u"DELIMITER ").left(n - i), Qt::CaseInsensitive) == 0) {
                // the text ends with what may become a DELIMITER command
                holdFrom(i);
                break;
            }
            if (!significant && i + 9 < n && QStringView(s + i, 9).compare(u"DELIMITER", Qt::CaseInsensitive) == 0
                && (s[i + 9] == u' ' || s[i + 9] == u'\t')) {
                const qsizetype e = x::lineEnd(s, i, n);
                if (e < 0 && !final) {
                    holdFrom(i);
                    break;
                }
                const qsizetype lineTo = e < 0 ? n : e;
                qsizetype a = i + 10;
                while (a < lineTo && x::isBlankChar(s[a]))
                    ++a;
                qsizetype b = a;
                while (b < lineTo && !x::isBlankChar(s[b]))
                    ++b;
                if (b > a) {
                    // a client command, not a statement: what came before it was comments
                    builder.clear();
                    *newDelimiter = QStringView(s + a, b - a).toString();
                    *delimiterLineEnd = lineTo;
                    p.startPos = segStart = lineTo;
                    p.segStart = segStart;
                    p.resume = lineTo;
                    p.significant = false;
                    p.open = false;
                    return; // the caller changes the delimiter and scans on
                }
            }
            [[fallthrough]];
        case x::kPlain:
            significant = true;
            ++i;
            while (i < n) {
                const char16_t c2 = s[i];
                if (c2 < 128 && classes[c2] != x::kPlain && classes[c2] != x::kLetterD)
                    break;
                ++i;
            }
            break;
        case x::kQuote: {
            significant = true;
            const qsizetype e = x::scanQuoted(s, i, n);
            if (e < 0) {
                if (final) {
                    i = n;
                    break;
                }
                holdFrom(i);
                break;
            }
            i = e;
            break;
        }
        case x::kHash:
        case x::kDash:
        case x::kSlash: {
            const bool lineComment = k == x::kHash || x::isDashComment(s, i, n);
            const bool blockComment = k == x::kSlash && i + 1 < n && s[i + 1] == u'*';
            if (!lineComment && !blockComment) {
                if (!final && i + 1 >= n) {
                    // "-" or "/" at the end may open a comment with the next text
                    resume = i;
                    significant = true;
                    i = n;
                    break;
                }
                significant = true;
                ++i;
                break;
            }
            if (lineComment) {
                const qsizetype e = x::lineEnd(s, i, n);
                if (e < 0 && !final) {
                    holdFrom(i);
                    break;
                }
                const qsizetype to = e < 0 ? n : e;
                cut(i, to);
                i = to;
                break;
            }
            qsizetype opening = x::executableOpening(s, i, n);
            if (opening && x::isClientCommand(s, i + opening, n))
                opening = 0;
            if (!final && i + 4 >= n) {
                // too short to know what kind of comment it is
                holdFrom(i);
                break;
            }
            const qsizetype e = x::scanBlockComment(s, i, n, opening);
            if (e < 0 || (e == n && !final)) {
                // not closed, or closed at the very end (what follows decides the blank)
                if (!final) {
                    holdFrom(i);
                    break;
                }
                if (opening) {
                    significant = true;
                } else {
                    cut(i, n);
                }
                i = n;
                break;
            }
            if (opening)
                significant = true; // its content runs on the server: kept as it is
            else
                cut(i, e);
            i = e;
            break;
        }
        default:
            ++i;
            break;
        }
    }

    if (final) {
        if (significant)
            emitStatement(n);
        else
            builder.clear();
        p.startPos = p.segStart = p.resume = n;
        p.significant = false;
        p.open = false;
        return;
    }
    p.segStart = segStart;
    p.resume = resume;
    p.significant = significant;
}

} // namespace uSQLTokenizer_detail

void TSQLScriptSplitter::Feed(QStringView text, QStringList& statements)
{
    namespace x = uSQLTokenizer_detail;
    QString joined;
    QStringView view = text;
    x::SplitPass p{nullptr, 0, 0, 0, 0, false, false};
    if (!pending_.isEmpty()) {
        // the pending statement was cleaned of its comments already; scanning goes on where
        // it stopped (resume_), so a statement that spans many pieces is read once
        joined = std::move(pending_);
        joined.append(text);
        view = joined;
        p.resume = resume_;
        p.significant = pendingSignificant_;
    }
    pending_.clear();
    p.s = reinterpret_cast<const char16_t*>(view.data());
    p.n = view.size();
    builder_.clear();
    for (;;) {
        QString nd;
        qsizetype lineEnd = -1;
        x::scan(p, classes_, delimiter_, builder_, false, statements, &nd, &lineEnd);
        if (lineEnd < 0)
            break;
        setDelimiter(nd);
    }
    if (p.open || p.significant) {
        // pending = the cleaned part of the statement + its source from segStart on
        const qsizetype cleaned = builder_.size();
        pending_ = builder_;
        pending_.append(view.mid(p.segStart));
        resume_ = cleaned + (p.resume - p.segStart);
        pendingSignificant_ = p.significant;
    }
    lastStartPos_ = p.open || p.significant ? p.startPos : view.size();
    builder_.clear();
}

bool TSQLScriptSplitter::Finish(QStringList& statements)
{
    namespace x = uSQLTokenizer_detail;
    if (pending_.isEmpty())
        return false;
    const QString text = std::move(pending_);
    pending_.clear();
    x::SplitPass p{reinterpret_cast<const char16_t*>(text.constData()), text.size(), 0, 0, 0, false, false};
    const qsizetype before = statements.size();
    builder_.clear();
    for (;;) {
        QString nd;
        qsizetype lineEnd = -1;
        x::scan(p, classes_, delimiter_, builder_, true, statements, &nd, &lineEnd);
        if (lineEnd < 0)
            break;
        setDelimiter(nd);
    }
    builder_.clear();
    return statements.size() > before;
}
