#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace velmo::test {

namespace detail {

template <class T>
struct TaskOutcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <>
struct TaskOutcome<void> {
    std::exception_ptr error;
    bool done = false;
};

template <class T>
QCoro::Task<> runTaskInto(QCoro::Task<T> task, TaskOutcome<T> *outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            outcome->value.emplace(co_await task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

} // namespace detail

// Runs a task to its end in a nested event loop and returns its value, or rethrows what it
// threw. (QCoro::waitFor never returns when the task throws.)
template <class T>
T awaitTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::TaskOutcome<T> outcome;
    auto runner = detail::runTaskInto<T>(std::move(task), &outcome, &loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace velmo::test
