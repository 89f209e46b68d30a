#pragma once

#include "app/shared/widgets/media_item_ref.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

namespace velmo {

// The named actions of a media card, on the catalogue the screens read: play a movie, play a
// series' next episode, mark watched or unwatched, add or remove a favourite. A toggle does not
// look at its result: afterwards it reloads the item, the home rows and the item's parent list,
// which show whatever the catalogue now says. The play actions open the player and do not wait
// for it.
class MediaCardActions : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Made by its engine through create(), over the engine's container.
    explicit MediaCardActions(state::Container *container);
    static MediaCardActions *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // By action key (see cards::actionKeys); an unknown key does nothing.
    Q_INVOKABLE void run(const QString &key, const velmo::MediaItemRef &item);

    Q_INVOKABLE void play(const velmo::MediaItemRef &item);
    Q_INVOKABLE void playNext(const velmo::MediaItemRef &item);
    Q_INVOKABLE void toggleWatched(const velmo::MediaItemRef &item);
    Q_INVOKABLE void toggleFavorite(const velmo::MediaItemRef &item);

Q_SIGNALS:
    // A message for the snack bar of the screen on top ("error_playing_next", ...), translated.
    void notice(const QString &text);

private:
    QCoro::Task<> runPlayNext(media::MediaItem item);
    QCoro::Task<> runToggle(media::MediaItem item, bool favourite);
    void openPlayer(const QString &itemId);
};

} // namespace velmo
