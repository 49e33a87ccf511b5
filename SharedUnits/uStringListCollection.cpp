/*
 * Stores named string lists in a std::map keyed by the normalized name, each list owned through a
 * unique_ptr, so references handed out by GetList point at a list that stays put. The map's key
 * order is the order of Names and of the stream. SaveToStream and LoadFromStream write and read
 * the count followed by name/text pairs, the text made by JoinListLines and split back by
 * SplitListLines.
 */
#include "uStringListCollection.h"

#include "qStrings.h"
#include "uSharedConstants.h"
#include "uUtilsStreams.h"

QString TStringListCollection::NormalizeName(const QString& name)
{
    return LowerTrim(name);
}

QStringList& TStringListCollection::GetList(const QString& name)
{
    // Lookup goes through NormalizeName, so case and surrounding blanks make no difference.
    const QString key = NormalizeName(name);
    auto it = lists_.find(key);
    if (it != lists_.end())
        return *it->second;
    if (RaiseOnMissing)
        throw EStringListNotFound(GetSharedStringConstantFmt(QStringLiteral("cvStringListNotFound"), {key},
                                                             QStringLiteral("List \"%s\" not found")));
    // The list is missing and creation is allowed: an empty list is stored under the normalized
    // key and returned.
    return *lists_.emplace(key, std::make_unique<QStringList>()).first->second;
}

bool TStringListCollection::HasList(const QString& name) const
{
    return lists_.count(NormalizeName(name)) != 0;
}

int TStringListCollection::DeleteList(const QString& name)
{
    return lists_.erase(NormalizeName(name)) ? 1 : 0;
}

void TStringListCollection::Clear()
{
    lists_.clear();
}

QStringList TStringListCollection::Names() const
{
    QStringList names;
    for (const auto& [name, list] : lists_)
        names << name;
    return names;
}

void TStringListCollection::SaveToStream(QIODevice& stream, bool ansi) const
{
    // Both writer functions share one signature, so the flavour is chosen once for all strings.
    auto writeString = ansi ? &WriteAnsiStringToStream : &WriteUnicodeStringToStream;
    WriteStreamLength(stream, qint32(lists_.size()));
    for (const auto& [name, list] : lists_) {
        writeString(stream, name);
        writeString(stream, JoinListLines(*list));
    }
}

void TStringListCollection::LoadFromStream(QIODevice& stream, bool ansi)
{
    Clear();
    auto readString = ansi ? &ReadAnsiStringFromStream : &ReadUnicodeStringFromStream;
    // every list takes at least its two lengths: a count beyond that is a damaged stream
    const qint32 count = ReadCheckedLength(stream, 8);
    for (qint32 i = 0; i < count; ++i) {
        const QString name = readString(stream);
        const QString text = readString(stream);
        // A name repeated in the stream keeps its last text.
        lists_[name] = std::make_unique<QStringList>(SplitListLines(text));
    }
}

QString JoinListLines(const QStringList& lines)
{
    // Exact size: each line plus its two-character CR LF.
    qsizetype length = 0;
    for (const QString& line : lines)
        length += line.size() + 2;
    QString text;
    text.reserve(length);
    for (const QString& line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

QStringList SplitListLines(const QString& text)
{
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        // A CR directly followed by LF counts as one break, while a lone CR or LF ends a line on
        // its own, so "a\r\r" gives "a" and "".
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break forms a final line; text ending in a break adds none, and empty
    // text gives an empty list.
    if (start < n)
        lines << text.mid(start);
    return lines;
}
