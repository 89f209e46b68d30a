#pragma once

#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace velmo::storage {

// One thread of its own that runs posted jobs one after another, in the order they were posted.
// Each job gets the thread's State, which is created on the thread when it starts and destroyed
// there when it ends: things that must stay on one thread (a database connection) live in it.
//
//   SerialWorker<Connection> worker;
//   QFuture<int> rows = worker.call([](Connection &c) { return c.count(); });
//
// Destroying the worker runs the jobs still queued, then ends the thread.
template <class State>
class SerialWorker {
public:
    using Job = std::function<void(State &)>;

    SerialWorker() : m_thread([this] { run(); }) {}

    ~SerialWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Runs fn(state) on the thread and yields its result.
    template <class Fn>
    auto call(Fn fn) -> QFuture<std::invoke_result_t<Fn, State &>>
    {
        using R = std::invoke_result_t<Fn, State &>;
        auto promise = std::make_shared<QPromise<R>>();
        auto future = promise->future();
        promise->start();
        post([promise, fn = std::move(fn)](State &state) mutable {
            promise->addResult(fn(state));
            promise->finish();
        });
        return future;
    }

private:
    void run()
    {
        State state;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(state);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace velmo::storage
