/*
 * Messages are redacted while an error object is built, so reading its stored text needs no second
 * pass. Exceptions of other types are redacted when described.
 */
#include "platform/result/failure.h"

#include "platform/security/redactor.h"

namespace velmo {

// m_utf8 holds the bytes that what() points to, so that pointer lasts as long as the error object.
Error::Error(QString message) : m_message(security::redact(message)), m_utf8(m_message.toUtf8()) {}

const char *Error::what() const noexcept
{
    return m_utf8.constData();
}

QString Error::toString() const
{
    return m_message;
}

QString describeException(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return security::redact(QString::fromUtf8(e.what()));
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

Failure::Failure(QString message, std::exception_ptr error)
    : m_message(security::redact(message)), m_error(std::move(error))
{}

QString Failure::toString() const
{
    return QStringLiteral("Failure(message: ") + m_message + QStringLiteral(", error: ") + describeException(m_error)
        + QStringLiteral(")");
}

// The base reads the message before the failure is moved into m_failure, because bases are
// initialised first.
FailureError::FailureError(Failure failure) : Error(failure.message()), m_failure(std::move(failure)) {}

} // namespace velmo
