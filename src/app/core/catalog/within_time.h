#pragma once

#include "platform/result/completion.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace velmo::catalog {

namespace detail {

template <class T>
QCoro::Task<> settleWith(QCoro::Task<T> task, Completion<std::optional<T>> outcome)
{
    try {
        outcome.complete(std::optional<T>(co_await task));
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

} // namespace detail

// The task's value, or none when `limit` passes on `clock` first; rethrows what the task throws
// in time. The task is not stopped by the time-out: it runs on and its late result is dropped.
template <class T>
QCoro::Task<std::optional<T>> withinTime(QCoro::Task<T> task, std::shared_ptr<Clock> clock, Clock::Duration limit)
{
    Completion<std::optional<T>> outcome;
    auto timer = clock->startTimer(limit, [outcome]() mutable { outcome.complete(std::nullopt); });
    auto settling = detail::settleWith<T>(std::move(task), outcome); // runs on by itself
    co_return co_await outcome.wait();
}

} // namespace velmo::catalog
