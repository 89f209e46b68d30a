/*
 * Builds the failure values of the HTTP layer and their text form. The constructor strips the
 * address before storing it and puts the answer into shared, constant storage, so copies of an
 * error share one body. toString() joins kind, status, address, message and cause, and redacts the
 * whole.
 */
#include "platform/http/http_error.h"

#include "platform/security/redactor.h"

namespace velmo::http {

QString httpErrorKindName(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::ConnectTimeout:
        return QStringLiteral("connectTimeout");
    case HttpErrorKind::SendTimeout:
        return QStringLiteral("sendTimeout");
    case HttpErrorKind::ReceiveTimeout:
        return QStringLiteral("receiveTimeout");
    case HttpErrorKind::BadCertificate:
        return QStringLiteral("badCertificate");
    case HttpErrorKind::BadResponse:
        return QStringLiteral("badResponse");
    case HttpErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case HttpErrorKind::ConnectionError:
        return QStringLiteral("connectionError");
    case HttpErrorKind::ResponseTooLarge:
        return QStringLiteral("responseTooLarge");
    // Leaves the switch, so a value outside the enum also ends as "unknown".
    case HttpErrorKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

HttpError::HttpError(HttpErrorKind kind, QString message, const QUrl &url, std::optional<Answer> answer,
                     std::exception_ptr cause, std::optional<QString> cancelReason)
    : Error(std::move(message)), m_kind(kind),
      m_url(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)),
      m_answer(answer ? std::make_shared<const Answer>(std::move(*answer)) : nullptr), m_cause(std::move(cause)),
      m_cancelReason(std::move(cancelReason))
{}

std::optional<int> HttpError::status() const
{
    // None, not 0, tells that no answer came.
    if (!m_answer)
        return std::nullopt;
    return m_answer->status;
}

QString HttpError::toString() const
{
    QString out = QStringLiteral("HttpError(") + httpErrorKindName(m_kind);
    if (m_answer)
        out += QStringLiteral(", status ") + QString::number(m_answer->status);
    if (!m_url.isEmpty())
        out += QStringLiteral(", ") + m_url.toString();
    out += QStringLiteral(")");
    if (!message().isEmpty())
        out += QStringLiteral(": ") + message();
    // For a body that failed to decode the message is empty, and the cause is all that explains
    // the failure.
    if (m_cause)
        out += QStringLiteral(" (") + describeException(m_cause) + QStringLiteral(")");
    // Redaction comes last because message and cause are free text, which the stripping of the
    // address does not reach.
    return security::redact(out);
}

} // namespace velmo::http
