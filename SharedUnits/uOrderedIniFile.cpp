/*
 * Reads an INI text into sections of lines, keeping comments, blank lines and order, so that
 * writing it back changes only the keys touched. The first section has no header and holds the
 * lines before the first header. Section and key names are trimmed and compared without regard to
 * case. Saving uses the code page when it loses nothing, otherwise UTF-8 with a mark, and replaces
 * the file only on a complete write.
 */
#include "uOrderedIniFile.h"

#include <QFile>
#include <QSaveFile>

#include "UnicodeStrUtils.h"
#include "uAnsiCodePage.h"
#include "uExceptionLog.h"
#include "uExceptions.h"

TOrderedIniFile::TOrderedIniFile(const QString& fileName)
{
    Load(fileName);
}

bool TOrderedIniFile::same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool TOrderedIniFile::Load(const QString& fileName)
{
    fileName_ = fileName;
    sections_.clear();
    // A missing file counts as success with no content; the name is kept for UpdateFile either
    // way.
    if (!QFile::exists(fileName))
        return true;
    try {
        SetText(ReadTextFileDetect(fileName));
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TOrderedIniFile.Load()"));
        return false;
    }
}

void TOrderedIniFile::SetText(const QString& text)
{
    sections_.clear();
    // A headerless first section holds the lines before the first header, and GetText writes no
    // header for it.
    sections_.push_back(Section{});
    QString all = text;
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = all.split(QLatin1Char('\n'));
    // Drops the empty piece left by a final newline, so each load and save does not add a blank
    // line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& raw : lines) {
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.contains(QLatin1Char(']'))) {
            Section s;
            // The name lies between '[' and the first ']', trimmed; anything after the ']' is
            // dropped.
            s.name = t.mid(1, t.indexOf(QLatin1Char(']')) - 1).trimmed();
            s.header = true; // the header line is written again from the name
            sections_.push_back(std::move(s));
            continue;
        }
        Line l;
        l.text = raw;
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        // A key line does not start with ';' and has '=' after a non-blank key. For example, `
        // Name = " x "` gives key Name and value " x ". Other lines keep their raw text.
        if (!t.startsWith(QLatin1Char(';')) && eq > 0 && !raw.left(eq).trimmed().isEmpty()) {
            l.isKey = true;
            l.key = raw.left(eq).trimmed();
            l.value = UnquoteValue(raw.mid(eq + 1));
        }
        sections_.back().lines.push_back(std::move(l));
    }
}

QString TOrderedIniFile::GetText() const
{
    QString out;
    for (const Section& s : sections_) {
        if (s.header)
            out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const Line& l : s.lines) {
            if (l.isKey)
                out += l.key + QLatin1Char('=') + QuoteValue(l.value);
            else
                out += l.text;
            out += QLatin1String("\r\n");
        }
    }
    return out;
}

bool TOrderedIniFile::UpdateFile()
{
    return SaveToFile(fileName_);
}

bool TOrderedIniFile::SaveToFile(const QString& fileName)
{
    try {
        const QString text = GetText();
        QByteArray bytes = UnicodeToAnsi(text);
        // If converting back gives different text, the code page lacks a character.
        if (AnsiToUnicode(bytes) != text) // a character the code page lacks: keep it in UTF-8
            bytes = TextEncodingMark(tekUTF8) + text.toUtf8();
        // QSaveFile writes elsewhere and replaces the file only on commit, so a failed write
        // leaves the old file. fileName_ changes only on success.
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()));
        if (f.write(bytes) != bytes.size() || !f.commit())
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, f.errorString()));
        fileName_ = fileName;
        return true;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TOrderedIniFile.SaveToFile()"));
        return false;
    }
}

TOrderedIniFile::Section* TOrderedIniFile::find(const QString& section)
{
    for (Section& s : sections_)
        if (s.header && same(s.name, section.trimmed()))
            return &s;
    return nullptr;
}

const TOrderedIniFile::Section* TOrderedIniFile::find(const QString& section) const
{
    return const_cast<TOrderedIniFile*>(this)->find(section);
}

TOrderedIniFile::Section& TOrderedIniFile::findOrAdd(const QString& section)
{
    if (Section* s = find(section))
        return *s;
    // sections_ is empty only after Load of a missing file. The headerless section is added first
    // so it stays at the front.
    if (sections_.empty())
        sections_.push_back(Section{});
    Section s;
    s.name = section.trimmed();
    s.header = true;
    sections_.push_back(std::move(s));
    return sections_.back();
}

QStringList TOrderedIniFile::ReadSections() const
{
    QStringList names;
    for (const Section& s : sections_)
        if (s.header)
            names << s.name;
    return names;
}

bool TOrderedIniFile::SectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

QStringList TOrderedIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const Section* s = find(section))
        for (const Line& l : s->lines)
            if (l.isKey)
                keys << l.key;
    return keys;
}

QStringList TOrderedIniFile::ReadSectionValues(const QString& section) const
{
    QStringList lines;
    if (const Section* s = find(section))
        for (const Line& l : s->lines)
            if (l.isKey)
                lines << l.key + QLatin1Char('=') + l.value;
    return lines;
}

bool TOrderedIniFile::ValueExists(const QString& section, const QString& key) const
{
    if (const Section* s = find(section))
        for (const Line& l : s->lines)
            if (l.isKey && same(l.key, key.trimmed()))
                return true;
    return false;
}

QString TOrderedIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    if (const Section* s = find(section))
        for (const Line& l : s->lines)
            if (l.isKey && same(l.key, key.trimmed()))
                return l.value;
    return defaultValue;
}

int TOrderedIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    // Missing or non-numeric text gives the default; " 12 " gives 12.
    const int v = ReadString(section, key).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

bool TOrderedIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    // Any nonzero integer is true, while text such as "yes" is not an integer and gives the
    // default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TOrderedIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section& s = findOrAdd(section);
    for (Line& l : s.lines)
        if (l.isKey && same(l.key, key.trimmed())) {
            l.value = value;
            return;
        }
    Line l;
    l.isKey = true;
    l.key = key.trimmed();
    l.value = value;
    // after the section's last key, so that blank lines and comments ending it stay there
    auto pos = s.lines.end();
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it)
        if (it->isKey)
            pos = it + 1;
    if (pos == s.lines.end()) {
        // no key yet: before the trailing blank lines of the section
        pos = s.lines.end();
        // Steps back over blank, non-key lines only, so a comment before them keeps its place.
        while (pos != s.lines.begin() && (pos - 1)->text.trimmed().isEmpty() && !(pos - 1)->isKey)
            --pos;
    }
    s.lines.insert(pos, std::move(l));
}

void TOrderedIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TOrderedIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TOrderedIniFile::DeleteKey(const QString& section, const QString& key)
{
    if (Section* s = find(section))
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
            if (it->isKey && same(it->key, key.trimmed())) {
                s->lines.erase(it);
                return;
            }
}

void TOrderedIniFile::EraseSection(const QString& section)
{
    // Only the first section of that name is removed, together with its comments; a later
    // duplicate header stays.
    for (auto it = sections_.begin(); it != sections_.end(); ++it)
        if (it->header && same(it->name, section.trimmed())) {
            sections_.erase(it);
            return;
        }
}

void TOrderedIniFile::ClearSectionKeys(const QString& section)
{
    // Creates the section if it is missing and keeps its comments and blank lines.
    Section& s = findOrAdd(section);
    std::vector<Line> kept;
    for (Line& l : s.lines)
        if (!l.isKey)
            kept.push_back(std::move(l));
    s.lines = std::move(kept);
}

QString TOrderedIniFile::QuoteValue(const QString& value)
{
    // Values with blanks at an edge, or already wrapped in quotes, get quotes so that UnquoteValue
    // returns them unchanged. For example, "x" with its quotes is written as ""x"" and read back
    // as "x".
    const bool edgeBlank = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool quoted = value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    return (edgeBlank || quoted) ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

QString TOrderedIniFile::UnquoteValue(const QString& text)
{
    // Trims before unquoting, so edge blanks survive only inside quotes.
    const QString t = text.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"')))
        return t.mid(1, t.size() - 2);
    return t;
}
