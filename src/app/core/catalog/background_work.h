#pragma once

#include "platform/result/background.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace velmo::catalog {

// The platform's velmo::onWorkerThread, for callers that name the result type.
template <class T>
QCoro::Task<T> onWorkerThread(std::function<T()> work)
{
    return velmo::onWorkerThread(std::move(work));
}

} // namespace velmo::catalog
