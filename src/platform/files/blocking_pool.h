#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace velmo::files {

// The threads on which blocking FTP and SFTP calls run, apart from the shared pool so that a slow
// server never holds up the other background work of the app.
QThreadPool &blockingPool();

// Runs fn() on the blocking pool and resumes the caller on its own thread, from its event loop,
// with fn's result. fn must not throw (return a Result instead).
template <class Fn>
auto runBlocking(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>>
{
    using R = std::invoke_result_t<Fn>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    blockingPool().start([promise, fn = std::move(fn)]() mutable {
        if constexpr (std::is_void_v<R>) {
            fn();
        } else {
            promise->addResult(fn());
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace velmo::files
