#include "platform/files/blocking_pool.h"

namespace velmo::files {

QThreadPool &blockingPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool; // lives until the process ends: jobs may still run at exit
        p->setMaxThreadCount(8);
        p->setObjectName(QStringLiteral("FileShareBlockingPool"));
        return p;
    }();
    return *pool;
}

} // namespace velmo::files
