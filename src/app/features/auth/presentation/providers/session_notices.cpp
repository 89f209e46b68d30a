/*
 * Holds the told notices as its state: markTold() adds to the set, and a listener empties it once
 * a session holds and is not loading.
 */
#include "app/features/auth/presentation/providers/session_notices.h"

#include "app/core/sources/session_provider.h"

namespace velmo::auth {

QSet<QString> SessionNotices::build(state::Ref &ref)
{
    ref.listen(sources::sessionProvider, [this](const sources::SignInState &session) {
        const auto *held = session.value();
        // An empty set is not set again, which spares watchers a pointless update.
        if (held && held->has_value() && !session.isLoading() && !state().isEmpty())
            setState({});
    });
    return {};
}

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
