#pragma once

#include "app/jellyfin_api/jellyfin_error_type.h"
#include "platform/http/http_error.h"
#include "platform/result/failure.h"

#include <QString>

#include <memory>
#include <optional>

namespace velmo::jellyfin {

// The one error the media-server client raises. Its message and path never carry a query or a
// secret (the message passes through the redactor).
class JellyfinException : public Error {
public:
    JellyfinException(QString message, JellyfinErrorType type, std::optional<int> status = {},
                      std::optional<QString> path = {}, std::shared_ptr<const http::HttpError> cause = {});

    // The exception for a transport error of the HTTP layer; path is the resolved address.
    static JellyfinException fromTransportError(const http::HttpError &error, const QString &path);

    JellyfinErrorType type() const { return m_type; }
    // The answer's status, when an answer came.
    const std::optional<int> &status() const { return m_status; }
    // The full address of the failed request, without its query and fragment (whatever the
    // path given to the constructor held).
    const std::optional<QString> &path() const { return m_path; }
    // The HTTP layer's error that caused this one.
    const std::shared_ptr<const http::HttpError> &cause() const { return m_cause; }
    bool isAuthError() const { return m_type == JellyfinErrorType::auth; }

    // "JellyfinException(JellyfinErrorType.notFound) status=404 path=http://h/Items/x <message>"
    QString toString() const override;

private:
    JellyfinErrorType m_type;
    std::optional<int> m_status;
    std::optional<QString> m_path;
    std::shared_ptr<const http::HttpError> m_cause;
};

} // namespace velmo::jellyfin
