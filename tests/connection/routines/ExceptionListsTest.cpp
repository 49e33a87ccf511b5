// The list of exceptions that are never reported names the access-denied exception exactly as
// the class is named, so the class-name comparison finds it.
#include <gtest/gtest.h>

#include "uExceptions.h"
#include "uInternalDatabaseNamesList.h"

TEST(ExceptionLists, AccessDeniedIsIgnoredUnderItsClassName)
{
    const TUserAccessDeniedException denied(QStringLiteral("Insufficient access rights"));
    const QString name = ExceptionClassName(denied);
    EXPECT_EQ(name, QStringLiteral("TUserAccessDeniedException"));
    EXPECT_TRUE(IgnoredExceptionClasses().contains(name.toUpper()));
    EXPECT_FALSE(IgnoredExceptionClasses().contains(ExceptionClassName(EConvertError("x")).toUpper()));
}
