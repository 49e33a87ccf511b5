/*
 * Replaces Cyrillic letters with Latin ones, one character at a time, through a table of
 * lower-case letters built once on first use.
 */
#include "uTransliterate.h"

#include <QHash>

namespace uTransliterate_detail {

const QHash<QChar, QString>& Table()
{
    // lower-case letters; upper-case ones are looked up by their lower-case form
    static const QHash<QChar, QString> table = [] {
        QHash<QChar, QString> t;
        const struct {
            char16_t c;
            const char* latin;
        } rows[] = {
            {u'а', "a"},  {u'б', "b"},  {u'в', "v"},   {u'г', "g"},   {u'д', "d"},  {u'е', "e"},  {u'ё', "yo"},
            {u'ж', "zh"}, {u'з', "z"},  {u'и', "i"},   {u'й', "y"},   {u'к', "k"},  {u'л', "l"},  {u'м', "m"},
            {u'н', "n"},  {u'о', "o"},  {u'п', "p"},   {u'р', "r"},   {u'с', "s"},  {u'т', "t"},  {u'у', "u"},
            {u'ф', "f"},  {u'х', "h"},  {u'ц', "ts"},  {u'ч', "ch"},  {u'ш', "sh"}, {u'щ', "sch"}, {u'ъ', ""},
            {u'ы', "y"},  {u'ь', ""},   {u'э', "e"},   {u'ю', "yu"},  {u'я', "ya"}, {u'і', "i"},  {u'ї', "yi"},
            {u'є', "ye"}, {u'ґ', "g"},  {u'ў', "u"},
        };
        for (const auto& r : rows)
            t.insert(QChar(r.c), QString::fromLatin1(r.latin));
        return t;
    }();
    return table;
}

} // namespace uTransliterate_detail

QString TransliterateToLatin(const QString& text)
{
    const QHash<QChar, QString>& table = uTransliterate_detail::Table();
    QString out;
    // Room for a quarter more characters, since some letters map to two or three.
    out.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        const QChar lower = c.toLower();
        const auto it = table.constFind(lower);
        if (it == table.constEnd()) {
            out += c;
            continue;
        }
        QString latin = it.value();
        // Only the first letter of a group is capitalised, so "Щ" gives "Sch"; an empty group has
        // nothing to capitalise.
        if (c != lower && !latin.isEmpty())
            latin[0] = latin[0].toUpper();
        out += latin;
    }
    return out;
}
