#pragma once
// Named string lists kept in one stream: the saved wizard configurations store their named
// lists through it, the SQL preparation of data modules its named statements.
//
// Names are kept trimmed and lower-cased ("Fields" and " fields " are one list). Stream
// format, 8-bit or UTF-16 flavour as the caller chooses:
//   count (4 bytes, little-endian), then per list in name order:
//   name length, name, text length, text  (lengths in bytes for 8-bit text in the program's
//   code page, in characters for UTF-16LE text; the text is the lines, each followed by CR LF)
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "uExceptions.h"

BL_DECLARE_EXCEPTION(EStringListNotFound, Exception)

class TStringListCollection {
public:
    TStringListCollection() = default;
    TStringListCollection(const TStringListCollection&) = delete;
    TStringListCollection& operator=(const TStringListCollection&) = delete;

    // When on, GetList of a missing name raises EStringListNotFound instead of creating it.
    bool RaiseOnMissing = false;

    // The list of the name; a missing list is created and stored (or the error raised).
    // The reference stays valid until the list is deleted or the collection cleared.
    QStringList& GetList(const QString& name);
    bool HasList(const QString& name) const;
    // 1 when the list existed and was removed, else 0.
    int DeleteList(const QString& name);
    void Clear();
    int Count() const { return int(lists_.size()); }
    // the stored names in stream order
    QStringList Names() const;

    void SaveToStream(QIODevice& stream, bool ansi) const;
    // Clears, then reads; names are taken as stored. A truncated stream raises EReadError.
    void LoadFromStream(QIODevice& stream, bool ansi);

    static QString NormalizeName(const QString& name);

private:
    std::map<QString, std::unique_ptr<QStringList>> lists_;
};

// The lines of a list as one text, each line followed by CR LF, and back (CR LF, LF or CR
// end a line; a final line break gives no empty last line).
QString JoinListLines(const QStringList& lines);
QStringList SplitListLines(const QString& text);

// Walks of the key maps: true until the iterator arrives at the end of its container.
template <class Iterator>
bool IterNotAtEnd(const Iterator& it, const Iterator& end)
{
    return it != end;
}
