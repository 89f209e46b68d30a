#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmo::http {

// A cancellation handle shared by whoever may stop a request and the request itself; copies
// share one state. cancel() with a reason ends every request that carries the handle with a
// cancellation error holding that reason; a request started with a cancelled handle fails at
// once without opening a connection. Used on one thread (the UI event loop).
class CancelToken {
public:
    CancelToken();

    // The first call wins; later calls change nothing.
    void cancel(const QString &reason = {});
    bool isCancelled() const;
    // The reason given to cancel(); none while not cancelled.
    std::optional<QString> reason() const;

    // Calls onCancel once when the handle is cancelled, as long as the returned subscription
    // is kept. Not called when the handle is already cancelled.
    [[nodiscard]] std::shared_ptr<void> subscribe(std::function<void(const QString &reason)> onCancel) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace velmo::http
