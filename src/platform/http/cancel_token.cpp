/*
 * Records the first cancellation reason and passes it to the listeners still alive. The token
 * holds them weakly: subscribe() returns the owning pointer, and dropping it ends the
 * subscription.
 */
#include "platform/http/cancel_token.h"

#include <list>

namespace velmo::http {

struct CancelToken::State {
    std::optional<QString> reason;
    std::list<std::weak_ptr<std::function<void(const QString &)>>> listeners;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel(const QString &reason)
{
    // The first reason wins; later calls notify nobody.
    if (m_state->reason)
        return;
    m_state->reason = reason;
    // Listeners may drop their subscription (or others') while we call them: copy first.
    auto listeners = m_state->listeners;
    m_state->listeners.clear();
    for (const auto &weak : listeners) {
        // Skips a listener that an earlier one dropped, and keeps this one alive during its call.
        if (auto listener = weak.lock())
            (*listener)(reason);
    }
}

bool CancelToken::isCancelled() const
{
    return m_state->reason.has_value();
}

std::optional<QString> CancelToken::reason() const
{
    return m_state->reason;
}

std::shared_ptr<void> CancelToken::subscribe(std::function<void(const QString &)> onCancel) const
{
    auto listener = std::make_shared<std::function<void(const QString &)>>(std::move(onCancel));
    // Prunes dropped subscriptions, which would otherwise pile up until a cancel.
    m_state->listeners.remove_if([](const auto &weak) { return weak.expired(); });
    m_state->listeners.push_back(listener);
    return listener;
}

} // namespace velmo::http
