// PlayerController: play and pause, seeking, volume, the queue and stop.
#include "app/features/player/presentation/providers/player_controller_support.h"

namespace velmo::player {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Transport and stop

QCoro::Task<void> PlayerController::togglePlay()
{
    auto self = shared_from_this();
    auto handler = requireHandler();
    // The engine is asked directly, not the state, which may lag behind it.
    if (handler->engine().isPlaying())
        co_await handler->pause();
    else
        co_await handler->play();
}

QCoro::Task<void> PlayerController::seek(std::chrono::microseconds position)
{
    auto self = shared_from_this();
    auto handler = requireHandler();
    co_await handler->engine().seek(position);
}

QCoro::Task<void> PlayerController::stepForward()
{
    // Counted from the position in the state; seek itself keeps the controller alive while it
    // waits.
    co_await seek(state().position + 30s);
}

QCoro::Task<void> PlayerController::stepBackward()
{
    co_await seek(state().position - 10s);
}

void PlayerController::setVolume(double volume)
{
    // The range is 0 to 100: at 95, a step of 10 asks for 105 and gets 100. The request is not
    // waited for.
    request(engine().setVolume(std::clamp(volume, 0.0, 100.0)));
}

void PlayerController::adjustVolume(double step)
{
    setVolume(state().volume + step);
}

QCoro::Task<void> PlayerController::skipNext()
{
    auto self = shared_from_this();
    // Without a handler this quietly does nothing, whereas togglePlay and seek go through
    // requireHandler.
    if (auto handler = currentHandler())
        co_await handler->skipToNext();
}

QCoro::Task<void> PlayerController::skipPrevious()
{
    auto self = shared_from_this();
    if (auto handler = currentHandler())
        co_await handler->skipToPrevious();
}

QCoro::Task<void> PlayerController::stop()
{
    auto self = shared_from_this();
    if (auto handler = currentHandler())
        co_await handler->stop();
    if (!mounted())
        co_return;
    // Read after the wait, so changes made while the handler stopped are kept. Clearing the item
    // also makes a late timestamps answer for it be dropped.
    auto next = state();
    next.isPlaying = false;
    next.currentItem.reset();
    update(next);
    refreshLibrary();
}

void PlayerController::refreshLibrary()
{
    if (!mounted())
        return;
    for (const auto &target : ref().read(playerRefreshTargetsProvider)) {
        // A family is invalidated as a whole, a cell on its own; a target holds one or the other.
        if (const auto *family = std::get_if<state::FamilyBase>(&target))
            ref().invalidateFamily(*family);
        else
            ref().invalidate(std::get<state::CellBase>(target));
    }
}

} // namespace velmo::player
