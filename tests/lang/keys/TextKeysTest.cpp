// Every text key the program asks for by a literal name exists in its text file: a shared
// text in SharedConstants.txt, a program text in StringConstants.txt. Keys built at run time
// (with "%") are not checked here.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// Reads the file as UTF-8 and drops a leading byte order mark. Each line adds the trimmed text
// before its first '='; a line without '=' or starting with one adds nothing. An unreadable file
// gives an empty set.
QSet<QString> KeysOf(const QString& fileName)
{
    QSet<QString> keys;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return keys;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.insert(line.left(eq).trimmed());
    }
    return keys;
}

// One call found in the sources: the file path, the routine name matched, and the literal key.
struct Use {
    QString file;
    QString routine;
    QString key;
};

QList<Use> LiteralKeyUses(const QStringList& folders)
{
    // Group 1 is one of five routine names. After an optional QStringLiteral, QLatin1String or
    // QString::fromLatin1 wrapper, group 2 is the content of the first string literal, up to its
    // next quote.
    static const QRegularExpression call(
        QStringLiteral(R"re(\b(GetSharedStringConstant(?:Fmt)?|SharedStringConstantExists|GetStringConstant|)re"
                       R"re(FormatStringConstant)\s*\(\s*(?:QStringLiteral\(|QLatin1String\(|QString::fromLatin1\()?)re"
                       R"re(\s*"([^"]*)")re"));
    QList<Use> uses;
    for (const QString& folder : folders) {
        // Looks through .cpp and .h files in every subfolder.
        QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch x = m.next();
                uses << Use{name, x.captured(1), x.captured(2)};
            }
        }
    }
    return uses;
}

} // namespace

TEST(TextKeys, EveryLiteralKeyExistsInItsTextFile)
{
    // the test data folder is tests/lang/keys/data of the source tree
    const QString root = QDir::cleanPath(QStringLiteral(BL_TEST_DATA_DIR "/../../../.."));
    const QSet<QString> shared = KeysOf(root + QStringLiteral("/resources/lang/SharedConstants.txt"));
    const QSet<QString> program = KeysOf(root + QStringLiteral("/resources/lang/StringConstants.txt"));
    ASSERT_FALSE(shared.isEmpty());
    ASSERT_FALSE(program.isEmpty());
    const QList<Use> uses = LiteralKeyUses({root + QStringLiteral("/SharedUnits"), root + QStringLiteral("/src")});
    // Fails when the scan finds almost nothing, so a broken pattern or path cannot pass silently.
    ASSERT_GT(uses.size(), 20); // the scan finds the calls at all
    int checked = 0;
    for (const Use& u : uses) {
        if (u.key.contains(QLatin1Char('%')) || u.key.isEmpty())
            continue;
        // Routines whose names contain "Shared" look in SharedConstants.txt; GetStringConstant and
        // FormatStringConstant look in StringConstants.txt.
        const bool isShared = u.routine.contains(QLatin1String("Shared"));
        EXPECT_TRUE((isShared ? shared : program).contains(u.key))
            << u.key.toStdString() << " asked for by " << u.routine.toStdString() << " in "
            << u.file.mid(root.size() + 1).toStdString() << " is missing from "
            << (isShared ? "SharedConstants.txt" : "StringConstants.txt");
        ++checked;
    }
    // Makes sure enough keys were actually checked once the skipped ones are left out.
    EXPECT_GT(checked, 20);
}
