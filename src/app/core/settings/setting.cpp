/*
 * Supplies the failed result that Setting::write returns without touching the store.
 */
#include "app/core/settings/setting.h"

namespace velmo::settings::detail {

QCoro::Task<Result<void>> refuseWrite(QString message)
{
    co_return fail(std::move(message));
}

} // namespace velmo::settings::detail
