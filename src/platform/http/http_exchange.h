#pragma once

// Internal to the HTTP layer: one request on the wire, from sending to the end of its answer.

#include "platform/http/cancel_token.h"
#include "platform/http/http_error.h"
#include "platform/http/http_headers.h"
#include "platform/time/clock.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace velmo::http::detail {

struct ExchangeSetup {
    QUrl url;
    QByteArray method;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    std::function<bool(int)> acceptStatus;
    std::optional<CancelToken> cancelToken;
    bool streaming = false;
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::shared_ptr<Clock> clock;
    int maxRedirects = 5;
    qint64 streamBufferSize = 1 << 20;
    // The longest body a buffered exchange reads; 0 for none (streaming).
    qint64 maxBodyBytes = 0;
    std::vector<ErrorInterceptor> errorInterceptors;
};

// Whether a redirect (or a credential header) may go from one address to another: the same
// host, and the same scheme and port, or an upgrade from http to https.
bool isSameServer(const QUrl &from, const QUrl &to);

// Drives one QNetworkReply (and the replies of followed redirects): time-outs through the
// clock, cancellation, status check. Its waiter is resumed from the event loop, never from
// inside a Qt signal.
class Exchange : public QObject {
public:
    Exchange(std::shared_ptr<QNetworkAccessManager> manager, ExchangeSetup setup);
    ~Exchange() override;

    void start();

    bool isFinished() const { return m_finished; }
    bool hasHead() const { return m_head.has_value(); }
    const std::optional<HttpError> &error() const { return m_error; }
    const HttpError::Answer *head() const { return m_head ? &*m_head : nullptr; }
    const QUrl &currentUrl() const { return m_url; }
    // The body of a buffered exchange.
    QByteArray takeBody() { return std::exchange(m_body, {}); }

    // Streaming: the bytes that came and were not taken yet (none when there are none).
    std::optional<QByteArray> takeAvailable();
    bool hasAvailable() const;
    // Streaming: the consumer waits for data; the receive time-out runs meanwhile.
    void setConsumerWaiting(bool waiting);

    // co_await exchange.until([&]{ return …; }): resumes once the condition holds after an event.
    struct Awaiter {
        Exchange *exchange;
        std::function<bool()> ready;
        bool await_ready() const { return ready(); }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const {}
    };
    Awaiter until(std::function<bool()> ready) { return {this, std::move(ready)}; }

private:
    void sendTo(const QUrl &url);
    void onRequestSent();
    void onUploadProgress(qint64 sent, qint64 total);
    void onWholeRequestSent();
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(HttpError error);
    void failAndAbort(HttpErrorKind kind, const QString &message, std::optional<QString> cancelReason = {});
    void abortWith(HttpError error);
    // The buffered body would pass maxBodyBytes with `incoming` more bytes.
    bool exceedsBodyLimit(qint64 incoming) const;
    void failTooLarge();
    void appendToBody(const QByteArray &piece);
    void finish();
    void notify();
    void stopTimers();
    void restartTimer(std::unique_ptr<TimerHandle> &timer, std::optional<std::chrono::milliseconds> timeout,
                      HttpErrorKind kind);
    void updateReceiveWatch(bool activity);
    bool accepts(int status) const;
    std::optional<QUrl> followableRedirect(int status) const;
    HttpError::Answer readHead() const;

    std::shared_ptr<QNetworkAccessManager> m_manager;
    ExchangeSetup m_setup;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    std::shared_ptr<void> m_cancelSubscription;
    std::unique_ptr<TimerHandle> m_connectTimer;
    std::unique_ptr<TimerHandle> m_sendTimer;
    std::unique_ptr<TimerHandle> m_receiveTimer;
    std::optional<HttpError> m_pendingError; // a time-out or cancellation on its way through abort()
    std::optional<HttpError> m_error;
    std::optional<HttpError::Answer> m_head;
    std::optional<QUrl> m_redirectTo;
    QByteArray m_method;
    int m_redirects = 0;
    bool m_connected = false;
    bool m_sent = false;
    bool m_finished = false;
    bool m_consumerWaiting = false;
    QByteArray m_body;

    std::coroutine_handle<> m_waiter;
    std::function<bool()> m_waiterReady;
};

} // namespace velmo::http::detail
