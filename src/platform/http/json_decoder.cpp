#include "platform/http/json_decoder.h"

#include "platform/result/failure.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <memory>

namespace velmo::http {

namespace {

struct BackgroundDecode {
    QByteArray text;
    QMutex mutex;
    bool done = false;
    std::optional<nlohmann::ordered_json> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    // Lives on the awaiting thread; deleteLater makes its release from the worker safe.
    std::shared_ptr<QObject> home;
};

struct BackgroundAwaiter {
    std::shared_ptr<BackgroundDecode> state;

    bool await_ready() const
    {
        QMutexLocker lock(&state->mutex);
        return state->done;
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        QMutexLocker lock(&state->mutex);
        if (state->done)
            return false;
        state->waiter = handle;
        return true;
    }
    nlohmann::ordered_json await_resume()
    {
        QMutexLocker lock(&state->mutex);
        if (state->error)
            std::rethrow_exception(state->error);
        return std::move(*state->value);
    }
};

} // namespace

nlohmann::ordered_json decodeJsonNow(const QByteArray &text)
{
    try {
        return nlohmann::ordered_json::parse(text.constBegin(), text.constEnd());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<nlohmann::ordered_json> decodeJson(QByteArray text, qsizetype backgroundThreshold)
{
    if (text.size() < backgroundThreshold)
        co_return decodeJsonNow(text);

    auto state = std::make_shared<BackgroundDecode>();
    state->text = std::move(text);
    state->home = std::shared_ptr<QObject>(new QObject, [](QObject *object) { object->deleteLater(); });
    QObject *home = state->home.get();
    QThreadPool::globalInstance()->start([state, home] {
        std::optional<nlohmann::ordered_json> value;
        std::exception_ptr error;
        try {
            value = decodeJsonNow(state->text);
        } catch (...) {
            error = std::current_exception();
        }
        QMutexLocker lock(&state->mutex);
        state->value = std::move(value);
        state->error = error;
        state->done = true;
        if (state->waiter) {
            // Resume on the awaiting thread, from its event loop.
            QMetaObject::invokeMethod(
                home, [handle = state->waiter] { handle.resume(); }, Qt::QueuedConnection);
            state->waiter = {};
        }
    });
    BackgroundAwaiter awaiter{state}; // named: g++ 12 destroys a temporary awaiter twice
    co_return co_await awaiter;
}

} // namespace velmo::http
