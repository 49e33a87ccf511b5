#pragma once
// The program's exception classes. Every class knows its own name (ClassName), because
// lists of ignored exceptions and the error report compare class names as text.
#include <QString>

#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& message = QString());
    ~Exception() override;
    const QString& Message() const { return message_; }
    void SetMessage(const QString& message);
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// Declares an exception class derived from Base whose ClassName() is its own name.
#define BL_DECLARE_EXCEPTION(Name, Base)                                   \
    class Name : public Base {                                             \
    public:                                                                \
        using Base::Base;                                                  \
        const char* ClassName() const override { return #Name; }           \
    };

BL_DECLARE_EXCEPTION(EConvertError, Exception)
BL_DECLARE_EXCEPTION(EAssertionFailed, Exception)
BL_DECLARE_EXCEPTION(EAbort, Exception)
BL_DECLARE_EXCEPTION(EInOutError, Exception)
BL_DECLARE_EXCEPTION(EFCreateError, Exception)
BL_DECLARE_EXCEPTION(EFOpenError, Exception)
// raised by the user-rights check; it is never reported as an error
BL_DECLARE_EXCEPTION(TUserAccessDeniedException, Exception)

// The class name of any exception: ClassName() for ours, the demangled type name otherwise.
QString ExceptionClassName(const std::exception& e);
// The message of any exception: Message() for ours, what() otherwise.
QString ExceptionMessage(const std::exception& e);

// Stops with EAssertionFailed naming the routine when the condition is false.
#define BL_ASSERT(cond, where)                                             \
    do {                                                                   \
        if (!(cond))                                                       \
            throw EAssertionFailed(QStringLiteral("Assertion failed (%1)").arg(QStringLiteral(where))); \
    } while (0)
