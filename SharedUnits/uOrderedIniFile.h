#pragma once
// An ini file read and written by the program itself, keeping the file as it was: sections
// and keys stay in file order, comments, blank lines and lines the reader does not know
// stay where they are, and new keys go to the end of their section (new sections to the end
// of the file). Named filters and any other ini file whose order matters use it.
//
// Lines: "[name]" opens a section; "key=value" is a key (the key trimmed, letter case
// ignored in lookups); every other line is kept as it is. A value with blanks at either
// end, or one enclosed in double quotes, is written enclosed in double quotes and read back
// without them, so every value comes back exactly as written.
//
// Encoding: read with byte-order-mark detection; written in the 8-bit code page when every
// character fits it, else as UTF-8 with its mark (no character is ever lost). Saving replaces
// the file only once the whole new content is written.
#include <QString>
#include <QStringList>

#include <vector>

class TOrderedIniFile {
public:
    TOrderedIniFile() = default;
    // reads the file when it exists (a missing file is an empty ini)
    explicit TOrderedIniFile(const QString& fileName);

    QString FileName() const { return fileName_; }
    // false (logged) when an existing file cannot be read
    bool Load(const QString& fileName);
    // writes to FileName(); false (logged) when the file could not be written
    bool UpdateFile();
    bool SaveToFile(const QString& fileName);

    void SetText(const QString& text);
    QString GetText() const; // lines joined with CR LF

    QStringList ReadSections() const;
    bool SectionExists(const QString& section) const;
    // the keys of the section in file order
    QStringList ReadSection(const QString& section) const;
    // "key=value" lines of the section in file order (values unquoted)
    QStringList ReadSectionValues(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);
    // removes the section with all its lines
    void EraseSection(const QString& section);
    // removes the section's keys but keeps its place and its other lines; the section is
    // created at the end when absent
    void ClearSectionKeys(const QString& section);

    // the text of a value as a line holds it, and back
    static QString QuoteValue(const QString& value);
    static QString UnquoteValue(const QString& text);

private:
    struct Line {
        QString text;    // the line as read (for unknown lines and headers)
        QString key;     // key lines: the trimmed key; empty otherwise
        QString value;   // key lines: the value (unquoted)
        bool isKey = false;
    };
    struct Section {
        QString name;    // empty for the lines before the first section
        bool header = false;
        std::vector<Line> lines;
    };
    Section* find(const QString& section);
    const Section* find(const QString& section) const;
    Section& findOrAdd(const QString& section);
    static bool same(const QString& a, const QString& b);

    QString fileName_;
    std::vector<Section> sections_;
};
