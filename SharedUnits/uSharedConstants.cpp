#include "uSharedConstants.h"

// Placeholder until the constant storages are built: the default, or the not-found text.
namespace uSharedConstants_detail {
QString notFound(const QString& key)
{
    return QStringLiteral("Not found constant \"%1\"").arg(key);
}
} // namespace uSharedConstants_detail

QString GetSharedStringConstant(const QString& key, const QString& defaultText)
{
    return defaultText.trimmed().isEmpty() ? uSharedConstants_detail::notFound(key) : defaultText;
}

QString GetSharedStringConstantFmt(const QString& key, const QVariantList&, const QString& defaultText)
{
    return GetSharedStringConstant(key, defaultText);
}

bool SharedStringConstantExists(const QString&)
{
    return false;
}

QString GetStringConstant(const QString& key)
{
    return uSharedConstants_detail::notFound(key);
}

QString FormatStringConstant(const QString& key, const QVariantList&)
{
    return GetStringConstant(key);
}
