#pragma once

#include "platform/result/failure.h"

#include <QString>

#include <concepts>
#include <exception>
#include <optional>
#include <utility>

namespace velmo::state {

// The failure side of an AsyncValue: the exception a computation ended with.
class AsyncError {
public:
    AsyncError() = default;
    explicit AsyncError(std::exception_ptr exception) : m_exception(std::move(exception)) {}

    const std::exception_ptr &exception() const { return m_exception; }
    // The exception's text form (already redacted).
    QString message() const { return describeException(m_exception); }
    [[noreturn]] void rethrow() const { std::rethrow_exception(m_exception); }

    template <class E>
    const E *as() const
    {
        if (!m_exception)
            return nullptr;
        try {
            std::rethrow_exception(m_exception);
        } catch (const E &e) {
            return &e;
        } catch (...) {
        }
        return nullptr;
    }

    bool operator==(const AsyncError &other) const { return m_exception == other.m_exception; }

private:
    std::exception_ptr m_exception;
};

// The state of an asynchronous cell: loading, data or error.
//
// Besides its form, a value remembers what came before it while it is recomputed:
// - a refresh (the cell was invalidated) keeps the value or error form and sets the loading mark:
//   isRefreshing() is true, hasValue() still answers the old value;
// - a reload (a cell it watches changed) switches to the loading form and carries the old value
//   or error along: isReloading() is true.
// Code that must tell "still valid" from "recomputing for new inputs" looks at form().
template <class T>
class AsyncValue {
public:
    enum class Form { Loading, Data, Error };

    static AsyncValue loading() { return AsyncValue(Form::Loading); }
    static AsyncValue data(T value)
    {
        AsyncValue v(Form::Data);
        v.m_value.emplace(std::move(value));
        return v;
    }
    static AsyncValue error(AsyncError error)
    {
        AsyncValue v(Form::Error);
        v.m_error.emplace(std::move(error));
        return v;
    }
    static AsyncValue error(std::exception_ptr exception) { return error(AsyncError(std::move(exception))); }

    Form form() const { return m_form; }
    bool isLoading() const { return m_form == Form::Loading || m_loadingMark; }
    bool isFirstLoad() const { return m_form == Form::Loading && !m_value && !m_error; }
    bool isRefreshing() const { return m_form != Form::Loading && m_loadingMark; }
    bool isReloading() const { return m_form == Form::Loading && (m_value || m_error); }
    bool hasValue() const { return m_value.has_value(); }
    bool hasError() const { return m_error.has_value(); }
    // The data form, without a loading mark: a settled value.
    bool isData() const { return m_form == Form::Data && !m_loadingMark; }
    bool isError() const { return m_form == Form::Error; }

    // The current or carried-over value, or nullptr.
    const T *value() const { return m_value ? &*m_value : nullptr; }
    std::optional<T> valueOrNone() const { return m_value; }
    // The value; rethrows the error, or throws StateError while loading without one.
    const T &requireValue() const
    {
        if (m_form == Form::Error && m_error)
            m_error->rethrow();
        if (!m_value)
            throw StateError(QStringLiteral("Value not loaded yet"));
        return *m_value;
    }
    const AsyncError *error() const { return m_error ? &*m_error : nullptr; }

    // The state after an invalidation: same form, loading mark set.
    AsyncValue asRefreshing() const
    {
        if (m_form == Form::Loading)
            return *this;
        AsyncValue v = *this;
        v.m_loadingMark = true;
        return v;
    }
    // The state after a watched cell changed: loading form carrying the old value or error.
    AsyncValue asReloading() const
    {
        AsyncValue v(Form::Loading);
        v.m_value = m_value;
        v.m_error = m_error;
        return v;
    }

    // Calls exactly one of the three functions and returns its result.
    template <class OnData, class OnLoading, class OnError>
    auto when(OnData &&onData, OnLoading &&onLoading, OnError &&onError) const
    {
        if (m_form == Form::Data)
            return onData(*m_value);
        if (m_form == Form::Error)
            return onError(*m_error);
        return onLoading();
    }

    bool operator==(const AsyncValue &other) const requires std::equality_comparable<T>
    {
        return m_form == other.m_form && m_loadingMark == other.m_loadingMark && m_value == other.m_value
            && m_error == other.m_error;
    }

private:
    explicit AsyncValue(Form form) : m_form(form) {}

    Form m_form = Form::Loading;
    bool m_loadingMark = false;
    std::optional<T> m_value;
    std::optional<AsyncError> m_error;
};

} // namespace velmo::state
