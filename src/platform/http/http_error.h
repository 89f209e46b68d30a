#pragma once

#include "platform/http/http_headers.h"
#include "platform/result/failure.h"

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace velmo::http {

enum class HttpErrorKind {
    ConnectTimeout,   // no connection within the connect time-out
    SendTimeout,      // the request could not be sent within the send time-out
    ReceiveTimeout,   // the server stayed silent for longer than the receive time-out
    BadCertificate,   // the TLS handshake failed
    BadResponse,      // an answer came, with a status the request does not accept
    Cancelled,        // the request's cancellation handle was cancelled
    ConnectionError,  // the connection failed or broke off
    ResponseTooLarge, // the answer's body is longer than the client reads into memory
    Unknown,          // anything else; cause() tells what (a FormatError for a body that failed to decode)
};

// "connectTimeout", "badResponse", …
QString httpErrorKindName(HttpErrorKind kind);

// The answer's body is JSON of another kind than the request expected (a list for an object…).
class JsonKindError : public Error {
public:
    using Error::Error;
};

// A failed request of the HTTP layer. The message names the kind of failure (and, for a bad
// response, the status); it is empty when the failure is only its cause (a body that failed to
// decode). Neither the message nor url() carries the query or a secret.
class HttpError : public Error {
public:
    struct Answer {
        int status = 0;
        // The status line's text after the code ("Not Found"), as the server sent it.
        QByteArray reasonPhrase;
        HttpHeaders headers;
        QByteArray body;
    };

    HttpError(HttpErrorKind kind, QString message, const QUrl &url, std::optional<Answer> answer = {},
              std::exception_ptr cause = {}, std::optional<QString> cancelReason = {});

    HttpErrorKind kind() const { return m_kind; }
    // The address of the failed request, without query, fragment and user info.
    const QUrl &url() const { return m_url; }
    // The answer's status whenever an answer came, whatever the kind.
    std::optional<int> status() const;
    // The answer's headers and (for a bad response of a buffered request) its body.
    const Answer *answer() const { return m_answer.get(); }
    const std::exception_ptr &cause() const { return m_cause; }
    // The reason given to the cancellation handle, for a cancellation.
    const std::optional<QString> &cancelReason() const { return m_cancelReason; }

    // "HttpError(badResponse, status 404, http://host/path): The server answered with status 404"
    QString toString() const override;

private:
    HttpErrorKind m_kind;
    QUrl m_url;
    std::shared_ptr<const Answer> m_answer;
    std::exception_ptr m_cause;
    std::optional<QString> m_cancelReason;
};

// Called in order with every error before the request fails with it; must not throw.
using ErrorInterceptor = std::function<void(const HttpError &error)>;

} // namespace velmo::http
