/*
 * Keeps an ini text as an ordered list of sections, each holding normalized lines. SetText parses
 * text into that list and GetText writes it back out. The read and write methods find a section
 * with find and a line with lineOf, and both compare through same, so the case setting applies to
 * every lookup. Sections or lines that do not exist yet are appended at the end, so the existing
 * order is preserved.
 */
#include "uMemIni.h"

#include <QRegularExpression>

namespace uMemIni_detail {
// Returns the text before the first "=", or an empty string when there is none; a line "=x" also
// gives an empty name.
QString nameOfLine(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}
} // namespace uMemIni_detail

bool TMemIni::same(const QString& a, const QString& b) const
{
    return a.compare(b, caseSensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

const TMemIni::Section* TMemIni::find(const QString& section) const
{
    for (const Section& s : sections_)
        if (same(s.name, section))
            return &s;
    return nullptr;
}

TMemIni::Section* TMemIni::find(const QString& section)
{
    // Delegates to the const overload; the const_cast is sound because this overload is only
    // reached through a non-const object.
    return const_cast<Section*>(static_cast<const TMemIni*>(this)->find(section));
}

qsizetype TMemIni::lineOf(const Section& s, const QString& name) const
{
    for (qsizetype i = 0; i < s.lines.size(); ++i) {
        const QString& line = s.lines[i];
        // The "=" test stops a plain line without "=" from matching an empty name through
        // nameOfLine's empty result.
        if (line.indexOf(u'=') >= 0 && same(uMemIni_detail::nameOfLine(line), name))
            return i;
    }
    return -1;
}

void TMemIni::SetText(const QString& text)
{
    sections_.clear();
    Section* current = nullptr;
    // CR LF is tried first in the alternation, so a Windows line break counts as one break and no
    // empty line is produced between the two characters.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Strips the brackets and trims what lies between them, so "[ a ]" names the section
            // "a".
            sections_.push_back(Section{line.mid(1, line.size() - 2).trimmed(), {}});
            current = &sections_.back();
            continue;
        }
        // Lines that come before the first section have no section to belong to and are dropped.
        if (!current)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            current->lines << line;
        else
            current->lines << line.left(eq).trimmed() + u'=' + line.mid(eq + 1).trimmed();
    }
}

QString TMemIni::GetText() const
{
    QString out;
    for (const Section& s : sections_) {
        out += u'[' + s.name + QLatin1String("]\r\n");
        for (const QString& line : s.lines)
            out += line + QLatin1String("\r\n");
        out += QLatin1String("\r\n");
    }
    return out;
}

QString TMemIni::ReadString(const QString& section, const QString& name, const QString& defaultValue) const
{
    const Section* s = find(section);
    if (!s)
        return defaultValue;
    const qsizetype i = lineOf(*s, name);
    if (i < 0)
        return defaultValue;
    const QString& line = s->lines[i];
    // The value is everything after the first "=", so the line "a=b=c" read by name "a" gives
    // "b=c".
    return line.mid(line.indexOf(u'=') + 1);
}

void TMemIni::WriteString(const QString& section, const QString& name, const QString& value)
{
    Section* s = find(section);
    if (!s) {
        // Unlike SetText, the name and value are stored as given, without trimming.
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    const QString line = name + u'=' + value;
    const qsizetype i = lineOf(*s, name);
    if (i < 0)
        s->lines << line;
    else
        s->lines[i] = line;
}

QStringList TMemIni::ReadSection(const QString& section) const
{
    QStringList names;
    if (const Section* s = find(section))
        for (const QString& line : s->lines)
            names << (line.indexOf(u'=') >= 0 ? uMemIni_detail::nameOfLine(line) : line);
    return names;
}

QStringList TMemIni::ReadSections() const
{
    QStringList names;
    for (const Section& s : sections_)
        names << s.name;
    return names;
}

QStringList TMemIni::ReadSectionValues(const QString& section) const
{
    const Section* s = find(section);
    return s ? s->lines : QStringList();
}

void TMemIni::EraseSection(const QString& section)
{
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (same(it->name, section)) {
            // Only the first section with a matching name is erased; a later section with the same
            // name remains and find then returns it.
            sections_.erase(it);
            return;
        }
    }
}

void TMemIni::DeleteKey(const QString& section, const QString& name)
{
    if (Section* s = find(section)) {
        const qsizetype i = lineOf(*s, name);
        if (i >= 0)
            s->lines.removeAt(i);
    }
}

bool TMemIni::SectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

bool TMemIni::ValueExists(const QString& section, const QString& name) const
{
    const Section* s = find(section);
    return s && lineOf(*s, name) >= 0;
}
