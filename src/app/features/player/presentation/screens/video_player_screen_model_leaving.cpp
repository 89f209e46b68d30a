// VideoPlayerScreenModel: leaving the page and closing its route.
#include "app/features/player/presentation/screens/video_player_screen_model_support.h"

namespace velmo::player {

using namespace screen_detail;

// Stops playback and then closes a route, in that order. The ways out share leave() and differ in
// its two flags: going back refreshes the library lists, and leaving from a failure pops the route
// only if it is this screen's own. A failed stop is logged and does not keep the page open.
std::shared_ptr<PlayerController> VideoPlayerScreenModel::controller()
{
    auto *c = container();
    return c ? c->read(playerControllerProvider.notifier()) : nullptr;
}

void VideoPlayerScreenModel::closeTopRoute()
{
    auto *c = container();
    if (!c)
        return;
    const auto router = c->read(core::routerProvider);
    if (router && router->canPop())
        router->pop();
}

bool VideoPlayerScreenModel::closeOwnRoute()
{
    auto *c = container();
    if (!c)
        return false;
    const auto router = c->read(core::routerProvider);
    if (!router || !router->canPop())
        return false;
    // Another page may lie on top by now, and a plain pop would close that one. With no page
    // recorded, the check is skipped.
    if (m_routePage && router->currentPage() != m_routePage)
        return false;
    router->pop();
    return true;
}

// --- Leaving --------------------------------------------------------------------------------

void VideoPlayerScreenModel::leaveByBack()
{
    leave(true, false);
}

void VideoPlayerScreenModel::leaveFromFailure()
{
    leave(false, true);
}

QCoro::Task<> VideoPlayerScreenModel::closeAfterStop()
{
    co_await leave(false, false);
}

QCoro::Task<> VideoPlayerScreenModel::leave(bool refreshLibrary, bool ownRoute)
{
    QPointer<VideoPlayerScreenModel> self(this);
    auto *c = container();
    auto ctl = controller();
    if (!c || !ctl)
        co_return;
    try {
        auto stopping = ctl->stop();
        co_await stopping;
    } catch (...) {
        kLog.warning(QStringLiteral("Stopping playback failed: ")
                     + security::redact(describeException(std::current_exception())));
    }
    // Runs after the stop, and before the check of self, so the lists are refreshed even if the
    // screen went away meanwhile.
    if (refreshLibrary) {
        c->invalidate(library::resumeItemsProvider);
        c->invalidate(library::nextUpItemsProvider);
    }
    if (!self || !self->isOpen())
        co_return;
    if (ownRoute)
        closeOwnRoute();
    else
        closeTopRoute();
}

// --- The start of playback ------------------------------------------------------------------

} // namespace velmo::player
