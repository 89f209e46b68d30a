/*
 * Maps errors of the HTTP layer to JellyfinException and writes that exception as one line of
 * text. fromTransportError() picks the type from the error's kind, status or cause, and the
 * constructor cuts the query from the path before it is stored.
 */
#include "app/jellyfin_api/jellyfin_exception.h"

#include "platform/security/redactor.h"

namespace velmo::jellyfin {

namespace {

JellyfinErrorType typeOf(const http::HttpError &error)
{
    using Kind = http::HttpErrorKind;
    switch (error.kind()) {
    case Kind::ConnectTimeout:
    case Kind::SendTimeout:
    case Kind::ReceiveTimeout:
        return JellyfinErrorType::timeout;
    case Kind::ConnectionError:
        return JellyfinErrorType::connection;
    case Kind::BadResponse: {
        const auto status = error.status();
        if (!status)
            return JellyfinErrorType::unknown;
        // The order matters: 401, 403 and 404 are picked out before the ranges, and 500 and above
        // before 400 and above. So 404 gives notFound, 503 serverError, 409 badRequest, and 302
        // falls through to unknown.
        if (*status == 401 || *status == 403)
            return JellyfinErrorType::auth;
        if (*status == 404)
            return JellyfinErrorType::notFound;
        if (*status >= 500)
            return JellyfinErrorType::serverError;
        if (*status >= 400)
            return JellyfinErrorType::badRequest;
        return JellyfinErrorType::unknown;
    }
    case Kind::Cancelled:
        return JellyfinErrorType::cancelled;
    case Kind::Unknown:
        // The cause is an exception pointer, so its type can only be found by rethrowing it. Any
        // other exception is swallowed here and the result stays unknown.
        if (error.cause()) {
            try {
                std::rethrow_exception(error.cause());
            } catch (const FormatError &) {
                return JellyfinErrorType::parse;
            } catch (...) {
            }
        }
        return JellyfinErrorType::unknown;
    case Kind::BadCertificate:
    case Kind::ResponseTooLarge: // its message says so
        break;
    }
    return JellyfinErrorType::unknown;
}

// The address without "?…" and "#…": a query may carry a key or a Quick Connect secret.
std::optional<QString> withoutQuery(std::optional<QString> path)
{
    if (!path)
        return path;
    const qsizetype query = path->indexOf(u'?');
    const qsizetype fragment = path->indexOf(u'#');
    const qsizetype end = query < 0 ? fragment : (fragment < 0 ? query : qMin(query, fragment));
    if (end >= 0)
        path->truncate(end);
    return path;
}

} // namespace

JellyfinException::JellyfinException(QString message, JellyfinErrorType type, std::optional<int> status,
                                     std::optional<QString> path, std::shared_ptr<const http::HttpError> cause)
    : Error(std::move(message)), m_type(type), m_status(status), m_path(withoutQuery(std::move(path))),
      m_cause(std::move(cause))
{}

JellyfinException JellyfinException::fromTransportError(const http::HttpError &error, const QString &path)
{
    const QString message = error.message().isEmpty() ? QStringLiteral("Jellyfin request failed") : error.message();
    // The exception holds its own copy of the error, because the caller's reference may end with
    // its catch block.
    return JellyfinException(message, typeOf(error), error.status(), path,
                             std::make_shared<const http::HttpError>(error));
}

QString JellyfinException::toString() const
{
    QString out = QStringLiteral("JellyfinException(") + jellyfinErrorTypeText(m_type) + u')';
    if (m_status)
        out += QStringLiteral(" status=") + QString::number(*m_status);
    if (m_path)
        out += QStringLiteral(" path=") + *m_path;
    out += u' ' + message();
    // Redaction runs on the finished line, so it covers the path as well as the message.
    return security::redact(out);
}

} // namespace velmo::jellyfin
