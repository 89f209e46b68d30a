#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo::test {

namespace detail {

template <class T>
struct BoundedWait {
    std::optional<T> outcome;
    QEventLoop *loop = nullptr; // cleared when the wait gave up
};

template <class T>
QCoro::Task<> runBounded(QCoro::Task<T> task, std::shared_ptr<BoundedWait<T>> wait)
{
    auto value = co_await task;
    wait->outcome.emplace(std::move(value));
    if (wait->loop)
        wait->loop->quit();
}

} // namespace detail

// Runs a task in a nested event loop for at most `limit`; none when it has not finished by then,
// so a keychain that never answers fails the test instead of hanging it.
template <class T>
std::optional<T> awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    auto wait = std::make_shared<detail::BoundedWait<T>>();
    wait->loop = &loop;
    auto runner = detail::runBounded<T>(std::move(task), wait);
    if (!wait->outcome) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    wait->loop = nullptr;
    return std::move(wait->outcome);
}

} // namespace velmo::test
