#pragma once
// Texts of no particular window, fetched by key in the current language.
// The English texts are lines "key=text" of resources/lang/SharedConstants.txt and
// resources/lang/StringConstants.txt; a window's own texts live in its own storage.
#include <QString>
#include <QVariantList>

QString GetSharedStringConstant(const QString& key, const QString& defaultText = QString());
QString GetSharedStringConstantFmt(const QString& key, const QVariantList& args, const QString& defaultText = QString());
bool SharedStringConstantExists(const QString& key);
QString GetStringConstant(const QString& key);
QString FormatStringConstant(const QString& key, const QVariantList& args);
