#pragma once
// Latin letters for Cyrillic text (URL keys, file names made of product names).
#include <QString>

// The text with every Cyrillic letter (Russian, Ukrainian, Belarusian) replaced by Latin
// letters or letter groups, character by character; other characters stay unchanged. An
// upper-case letter gives a capitalised group ("Ж" -> "Zh"); the hard and soft signs vanish.
QString TransliterateToLatin(const QString& text);
