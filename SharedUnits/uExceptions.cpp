/*
 * Gives any exception a class name and a message as QString: the program's own Exception classes
 * answer from their stored fields, and any other std::exception falls back on its demangled type
 * name and what().
 */
#include "uExceptions.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

Exception::Exception(const QString& message) : message_(message), utf8_(message.toUtf8()) {}

Exception::~Exception() = default;

void Exception::SetMessage(const QString& message)
{
    message_ = message;
    utf8_ = message.toUtf8();
}

QString ExceptionClassName(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return QString::fromLatin1(ours->ClassName());
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it is freed below; when demangling fails
    // the raw type name is used.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out = (status == 0 && name) ? QString::fromLatin1(name) : QString::fromLatin1(typeid(e).name());
    std::free(name);
    return out;
}

QString ExceptionMessage(const std::exception& e)
{
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->Message();
    return QString::fromUtf8(e.what());
}
