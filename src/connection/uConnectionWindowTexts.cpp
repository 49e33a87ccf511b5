/*
 * Registers the compiled-in text resources once, on the first call of ConnectionWindowName, which
 * returns its argument unchanged.
 */
#include "uConnectionWindowTexts.h"

#include <QtCore/qglobal.h>

#include <mutex>

void blInitConnectionWindowTexts()
{
    Q_INIT_RESOURCE(ConnectionWindowTexts);
}

QString ConnectionWindowName(const QString& name)
{
    static std::once_flag once;
    std::call_once(once, [] { blInitConnectionWindowTexts(); });
    return name;
}
