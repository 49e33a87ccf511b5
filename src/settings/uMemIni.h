#pragma once
// An ini text held in memory: sections of "name=value" lines, read and written by section
// and name. Serves the stored configuration list, the export and import of settings and the
// enciphered ini file.
//
// Parsing: each line is trimmed; empty lines and lines starting with ";" are skipped; "[x]"
// opens a section named by the trimmed x (a repeated name opens a second section of that
// name; lookups find the first); a line without "=" is kept unchanged, any other becomes
// trimmed name + "=" + trimmed value (split at the first "="). Lines before the first
// section are dropped. Section and name lookups ignore letter case unless made
// case-sensitive.
#include <QString>
#include <QStringList>

#include <vector>

class TMemIni {
public:
    explicit TMemIni(bool caseSensitive = false) : caseSensitive_(caseSensitive) {}

    void SetText(const QString& text); // replaces everything
    // "[name]", its lines, an empty line, per section; lines end with CR LF
    QString GetText() const;
    void Clear() { sections_.clear(); }

    QString ReadString(const QString& section, const QString& name, const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& name, const QString& value);
    QStringList ReadSection(const QString& section) const; // the names of its lines
    QStringList ReadSections() const;
    QStringList ReadSectionValues(const QString& section) const; // its lines
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& name);
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& name) const;

private:
    struct Section {
        QString name;
        QStringList lines;
    };
    bool same(const QString& a, const QString& b) const;
    const Section* find(const QString& section) const;
    Section* find(const QString& section);
    qsizetype lineOf(const Section& s, const QString& name) const;

    bool caseSensitive_;
    std::vector<Section> sections_;
};
