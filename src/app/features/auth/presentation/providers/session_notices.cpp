#include "app/features/auth/presentation/providers/session_notices.h"

namespace velmo::auth {

bool SessionNotices::markTold(const QString &notice)
{
    if (state().contains(notice))
        return false;
    auto told = state();
    told.insert(notice);
    setState(std::move(told));
    return true;
}

const state::NotifierProvider<SessionNotices> sessionNoticesProvider =
    state::notifierProvider<SessionNotices>(QStringLiteral("sessionNoticesProvider"));

} // namespace velmo::auth
