/*
 * Fills format texts such as "%1:-8.3s" with arguments, keeps stores of "key=text" lines behind a
 * reader-writer lock, and creates the two shared stores from text resources on first use. Each
 * TConstantStorage holds its lines plus a lower-cased key index that every SetConstList rebuilds;
 * lookups take the shared lock and replacements the exclusive one. A shared module loads its
 * resource lines into its storage and then hands the storage to a translation controller. While
 * the shared-text module is being built on a thread, the shared-text accessors on that thread
 * answer with the callers' defaults, so a nested lookup never re-enters the module's construction.
 */
#include "uSharedConstants.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <exception>
#include <mutex>
#include <shared_mutex>

#include "TolvoLang.h"
#include "uExceptionLog.h"

// ---- formatting -------------------------------------------------------------------------------

namespace uSharedConstants_detail {

// Pads with blanks to the width, after the text when left is set (the "-" flag). A text already as
// wide or wider is returned unchanged and never cut.
QString pad(const QString& s, int width, bool left)
{
    if (width <= s.size())
        return s;
    const QString fill(width - s.size(), QLatin1Char(' '));
    return left ? s + fill : fill + s;
}

// one specifier filled with its argument; false when the argument does not fit
bool formatOne(QChar type, int precision, const QVariant& arg, QString* out)
{
    bool ok = true;
    switch (type.toLower().unicode()) {
    case 'd':
    case 'u':
    case 'x': {
        const char16_t t = type.toLower().unicode();
        QString digits;
        bool negative = false;
        // The sign is split off and put back after zero padding, so "%.4d" with -42 gives "-0042".
        if (t == 'd') {
            const qlonglong v = arg.toLongLong(&ok);
            negative = v < 0;
            digits = QString::number(negative ? -v : v);
        } else {
            const qulonglong v = arg.toULongLong(&ok);
            // Hexadecimal comes out in upper case: 255 gives "FF".
            digits = t == 'x' ? QString::number(v, 16).toUpper() : QString::number(v);
        }
        // ok is false when the argument does not convert to an integer, which leaves the specifier
        // as written.
        if (!ok)
            return false;
        if (precision > digits.size())
            digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
        *out = negative ? QLatin1Char('-') + digits : digits;
        return true;
    }
    case 'f':
    case 'e':
    case 'g':
    case 'n':
    case 'm': {
        const double v = arg.toDouble(&ok);
        if (!ok)
            return false;
        const char16_t t = type.toLower().unicode();
        // Defaults without a precision: f and n/m use 2 decimals, e uses 14 digits after the
        // point, g uses 15 significant digits. For e the precision counts all digits, so "%.3e" of
        // 1234.5 passes 2 and gives "1.23E+03". n and m use the default locale's notation.
        if (t == 'f')
            *out = QString::number(v, 'f', precision < 0 ? 2 : precision);
        else if (t == 'e')
            *out = QString::number(v, 'E', precision < 0 ? 14 : qMax(0, precision - 1));
        else if (t == 'g')
            *out = QString::number(v, 'g', precision < 0 ? 15 : precision);
        else
            *out = QLocale().toString(v, 'f', precision < 0 ? 2 : precision);
        return true;
    }
    case 's': {
        if (!arg.canConvert<QString>())
            return false;
        *out = arg.toString();
        // The precision cuts the text: "%.3s" of "abcdef" gives "abc".
        if (precision >= 0)
            out->truncate(precision);
        return true;
    }
    case 'p':
        *out = QString::number(arg.toULongLong(), 16).toUpper().rightJustified(16, QLatin1Char('0'));
        return true;
    default:
        // An unknown type character fails, so the caller copies the whole specifier unchanged.
        return false;
    }
}

// While the shared module is being built (its controller may read a translation file,
// whose errors fetch shared texts) the shared texts are the callers' defaults.
thread_local int sharedModuleConstruction = 0;

QString notFoundText(const QString& key)
{
    // No endless recursion: the default of the lookup is not blank, so a missing
    // "cvNotFoundConstant" key returns that default.
    return FormatConstantText(
        GetSharedStringConstant(QStringLiteral("cvNotFoundConstant"), QStringLiteral("Not found constant \"%s\"")),
        {key});
}

} // namespace uSharedConstants_detail

QString FormatConstantText(const QString& format, const QVariantList& args)
{
    using namespace uSharedConstants_detail;
    if (!format.contains(QLatin1Char('%')))
        return format;
    QString r;
    r.reserve(format.size() + 16);
    int nextArg = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            r += c;
            continue;
        }
        // "%%" gives one "%" and consumes both characters.
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            r += QLatin1Char('%');
            ++i;
            continue;
        }
        // parse % [index:] [-] [width] [.prec] type
        qsizetype j = i + 1;
        // Reads ASCII digits only and moves the shared position j past them; it returns whether
        // any digit was read.
        auto number = [&](int* value) {
            const qsizetype start = j;
            int v = 0;
            while (j < n && format.at(j).isDigit() && format.at(j).unicode() < 128) {
                v = v * 10 + (format.at(j).unicode() - '0');
                ++j;
            }
            *value = v;
            return j > start;
        };
        int index = -1;
        int first = 0;
        // A leading number is an argument index only when ":" follows it; otherwise it is the
        // width, and no "-" is looked for after it. "%2:s" takes argument 2, "%8s" pads to 8,
        // "%-8s" pads to 8 on the right.
        if (number(&first)) {
            if (j < n && format.at(j) == QLatin1Char(':')) {
                index = first;
                ++j;
                first = -1;
            }
        } else {
            first = -1;
        }
        bool left = false;
        int width = first;
        if (width < 0) {
            if (j < n && format.at(j) == QLatin1Char('-')) {
                left = true;
                ++j;
            }
            if (!number(&width))
                width = 0;
        }
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            // A "." without digits means precision 0.
            if (!number(&precision))
                precision = 0;
        }
        // A specifier that reaches the end of the text without a type is copied from its "%" on,
        // and scanning stops.
        if (j >= n) {
            r += format.mid(i);
            break;
        }
        // After a successful fill, numbering continues after the argument used, so "%1:s %s" takes
        // arguments 1 and then 2. A failed specifier leaves the numbering unchanged.
        const int argIndex = index >= 0 ? index : nextArg;
        QString piece;
        if (argIndex < args.size() && formatOne(format.at(j), precision, args.at(argIndex), &piece)) {
            r += pad(piece, width, left);
            nextArg = argIndex + 1;
        } else {
            r += format.mid(i, j - i + 1); // kept as written
        }
        // The loop's ++i then steps past the type character.
        i = j;
    }
    return r;
}

// ---- TConstantStorage -------------------------------------------------------------------------

struct TConstantStorage::Data {
    mutable std::shared_mutex lock;
    QStringList lines;
    // Lines without "=" get no entry. A key is the raw text before the first "=", lower-cased but
    // not trimmed, so "Key =x" is found only as "key ".
    QHash<QString, int> index; // lower-cased key -> first line of that key

    void rebuildIndex()
    {
        index.clear();
        index.reserve(lines.size());
        // from the bottom up, so that the first line of a key wins, as in a name lookup
        for (int i = int(lines.size()) - 1; i >= 0; --i) {
            const QString& line = lines.at(i);
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq >= 0)
                index.insert(line.left(eq).toLower(), i);
        }
    }

    // the raw text of the key; false when absent
    bool raw(const QString& key, QString* text) const
    {
        std::shared_lock l(lock);
        const auto it = index.constFind(key.toLower());
        if (it == index.constEnd())
            return false;
        const QString& line = lines.at(it.value());
        *text = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        return true;
    }
};

TConstantStorage::TConstantStorage(const QString& name) : name_(name), d_(std::make_unique<Data>()) {}

TConstantStorage::~TConstantStorage() = default;

QStringList TConstantStorage::ConstantList() const
{
    std::shared_lock l(d_->lock);
    return d_->lines;
}

void TConstantStorage::SetConstList(const QStringList& lines)
{
    // The lines and the index are replaced together under the exclusive lock, so a reader never
    // sees the new lines paired with the old index.
    std::unique_lock l(d_->lock);
    d_->lines = lines;
    d_->rebuildIndex();
}

QString TConstantStorage::ConstantListText() const
{
    return ConstantList().join(QLatin1Char('\n'));
}

void TConstantStorage::SetConstantListText(const QString& text)
{
    // An empty text gives no lines instead of one empty line. Splitting is on "\n" only, so a "\r"
    // stays at the end of a line.
    SetConstList(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

QString TConstantStorage::GetConstant(const QString& key, const QString& defaultText) const
{
    QString text;
    if (!d_->raw(key, &text)) {
        // A default made only of blanks counts as none and yields the "not found" text.
        if (!defaultText.trimmed().isEmpty())
            return defaultText;
        return uSharedConstants_detail::notFoundText(key);
    }
    // Only the lookup in raw holds the lock; the unfolding of escapes runs on the copied text.
    return FixTranslatedFormatString(DecodeControlChars(text));
}

QString TConstantStorage::GetConstantFmt(const QString& key, const QVariantList& args, const QString& defaultText) const
{
    return FormatConstantText(GetConstant(key, defaultText), args);
}

bool TConstantStorage::ConstantExists(const QString& key) const
{
    std::shared_lock l(d_->lock);
    return d_->index.contains(key.toLower());
}

// ---- the shared modules -----------------------------------------------------------------------

// resources of a static library are registered by hand (outside any namespace)
static void uSharedConstants_initResources()
{
    Q_INIT_RESOURCE(SharedConstants);
}

namespace uSharedConstants_detail {

QStringList loadLines(const QString& resource)
{
    QFile f(resource);
    // A missing resource leaves the storage empty without raising.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // CR-LF endings are stripped and blank lines dropped, so storage lines do not match file lines
    // one to one.
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

// Fills a shared module's storage from its text resource and gives it its controller,
// translated at once when a translated language is active.
std::unique_ptr<TTolvoConstantStorageController> loadModule(const QString& moduleName, TConstantStorage& storage,
                                                            const QString& resource)
{
    uSharedConstants_initResources();
    // The English texts are in place before the controller exists, so the translation can replace
    // them.
    storage.SetConstList(loadLines(resource));
    std::unique_ptr<TTolvoConstantStorageController> controller;
    try {
        controller = std::make_unique<TTolvoConstantStorageController>(moduleName);
        controller->AddStorage(&storage);
        LangManager()->TranslateController(controller.get());
    } catch (const std::exception& e) {
        // Errors are logged and not passed on: the module keeps its English texts, and the
        // controller is null only when its own creation threw.
        LogException(e, QStringLiteral("T%1.Create()").arg(moduleName));
    }
    return controller;
}

} // namespace uSharedConstants_detail

TdmSharedStringConstantsData::TdmSharedStringConstantsData()
    : SharedConstants(QStringLiteral("SharedConstants"))
{
    controller_ = uSharedConstants_detail::loadModule(QStringLiteral("dmSharedStringConstantsData"), SharedConstants,
                                                      QStringLiteral(":/lang/SharedConstants.txt"));
}

TdmSharedStringConstantsData::~TdmSharedStringConstantsData() = default;

TdmConstantStorage::TdmConstantStorage()
    : ConstantStorage(QStringLiteral("ConstantStorage"))
{
    controller_ = uSharedConstants_detail::loadModule(QStringLiteral("dmConstantStorage"), ConstantStorage,
                                                      QStringLiteral(":/lang/StringConstants.txt"));
}

TdmConstantStorage::~TdmConstantStorage() = default;

TdmSharedStringConstantsData& dmSharedStringConstantsData()
{
    // never freed: texts may be asked for until the very end
    static TdmSharedStringConstantsData* module = [] {
        // The counter is thread_local, so only the constructing thread gets defaults; other
        // threads wait for the static's initialisation as C++ requires.
        ++uSharedConstants_detail::sharedModuleConstruction;
        auto* m = new TdmSharedStringConstantsData;
        --uSharedConstants_detail::sharedModuleConstruction;
        return m;
    }();
    return *module;
}

TdmConstantStorage& dmConstantStorage()
{
    static TdmConstantStorage* module = new TdmConstantStorage;
    return *module;
}

TConstantStorage& SharedConstants()
{
    return dmSharedStringConstantsData().SharedConstants;
}

TConstantStorage& StringConstantStorage()
{
    return dmConstantStorage().ConstantStorage;
}

QString GetSharedStringConstant(const QString& key, const QString& defaultText)
{
    // During construction even a blank default is returned as it is, not the "not found" text.
    if (uSharedConstants_detail::sharedModuleConstruction > 0)
        return defaultText;
    return SharedConstants().GetConstant(key, defaultText);
}

QString GetSharedStringConstantFmt(const QString& key, const QVariantList& args, const QString& defaultText)
{
    if (uSharedConstants_detail::sharedModuleConstruction > 0)
        return FormatConstantText(defaultText, args);
    return SharedConstants().GetConstantFmt(key, args, defaultText);
}

bool SharedStringConstantExists(const QString& key)
{
    if (uSharedConstants_detail::sharedModuleConstruction > 0)
        return false;
    return SharedConstants().ConstantExists(key);
}

QString GetStringConstant(const QString& key)
{
    // Without a default, a missing key yields the "Not found constant" text.
    return StringConstantStorage().GetConstant(key);
}

QString FormatStringConstant(const QString& key, const QVariantList& args)
{
    return StringConstantStorage().GetConstantFmt(key, args);
}
