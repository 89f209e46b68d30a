#pragma once

#include "app/core/media/media_item.h"
#include "app/core/router/route_extras.h"
#include "app/core/settings/models/quality_profile.h"
#include "app/features/player/domain/engines/i_media_engine.h"
#include "app/features/player/domain/models/player_state.h"
#include "app/features/player/presentation/screens/player_choice_list_model.h"
#include "app/features/player/presentation/screens/player_screen_texts.h"
#include "app/features/player/presentation/screens/settings_sheet_rows.h"
#include "platform/connectivity/connection_kind.h"
#include "platform/result/completion.h"
#include "platform/state/view_model.h"
#include "platform/time/clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQmlEngine>

#include <memory>
#include <optional>

namespace velmo::router {
class RoutePage;
}
namespace velmo::power {
class IWakeLock;
}

namespace velmo::player {

class PlayerController;

// The page behind "/player/:itemId": finds the item (the route's download record, else the
// catalogue), starts playback once with the preset of the current network (asking for one when
// the preset says so), offers another preset when the network changes between Wi-Fi-like and
// not, keeps the display awake, drives the controls layer with its hide timer, the keys and the
// settings sheet, and closes the route when the user leaves or the controller asks to exit.
//
// Questions go to the page as signals (qualityPromptRequested, networkOfferRequested,
// settingsRequested); the page answers with answerQualityPrompt and answerNetworkOffer.
class VideoPlayerScreenModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *routePage READ routePage WRITE setRoutePage NOTIFY routePageChanged)
    Q_PROPERTY(Status status READ status NOTIFY itemChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY itemChanged)
    Q_PROPERTY(QString itemName READ itemName NOTIFY itemChanged)
    Q_PROPERTY(bool isEpisode READ isEpisode NOTIFY itemChanged)
    Q_PROPERTY(velmo::player::IMediaEngine *engine READ engine NOTIFY engineChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY isBufferingChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(QString qualityLabel READ qualityLabel NOTIFY qualityChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY timesChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY timesChanged)
    Q_PROPERTY(QString subtitleLiveText READ subtitleLiveText NOTIFY subtitleLiveTextChanged)
    Q_PROPERTY(bool failureShown READ failureShown NOTIFY failureChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureChanged)
    // The settings sheet's rows, from the snapshot taken when it opened.
    Q_PROPERTY(bool sheetShowsQuality READ sheetShowsQuality NOTIFY settingsRequested)
    Q_PROPERTY(velmo::player::PlayerChoiceListModel *qualityRows READ qualityRows CONSTANT)
    Q_PROPERTY(velmo::player::PlayerChoiceListModel *audioRows READ audioRows CONSTANT)
    Q_PROPERTY(velmo::player::PlayerChoiceListModel *subtitleRows READ subtitleRows CONSTANT)
    // The quality prompt's rows: every preset but `ask`.
    Q_PROPERTY(velmo::player::PlayerChoiceListModel *promptRows READ promptRows CONSTANT)

public:
    enum class Status { Loading, Failed, Ready };
    Q_ENUM(Status)

    explicit VideoPlayerScreenModel(QObject *parent = nullptr);
    ~VideoPlayerScreenModel() override;

    QObject *routePage() const;
    void setRoutePage(QObject *page);
    Status status() const { return m_status; }
    QString errorText() const { return m_errorText; }
    QString itemName() const;
    bool isEpisode() const;
    IMediaEngine *engine() const;
    bool controlsVisible() const { return m_controlsVisible; }
    bool isPlaying() const { return m_state.isPlaying; }
    bool isBuffering() const { return m_state.isBuffering; }
    double volume() const { return m_state.volume; }
    QString qualityLabel() const { return settings::label(m_state.currentQuality); }
    QString positionText() const { return formatDuration(m_state.position); }
    QString durationText() const { return formatDuration(m_state.duration); }
    QString subtitleLiveText() const { return m_subtitleLiveText; }
    bool failureShown() const;
    QString failureMessage() const;
    bool sheetShowsQuality() const { return m_sheet.showsQuality(); }
    PlayerChoiceListModel *qualityRows() const { return m_sheet.quality(); }
    PlayerChoiceListModel *audioRows() const { return m_sheet.audio(); }
    PlayerChoiceListModel *subtitleRows() const { return m_sheet.subtitles(); }
    PlayerChoiceListModel *promptRows() const { return m_promptRows.get(); }

    // The controls layer.
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void toggleControls();
    // A key-down on the page: shows the controls, then runs the key's binding. True when bound.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);

    // The transport buttons; each also shows the controls.
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void stepForward();
    Q_INVOKABLE void stepBackward();
    Q_INVOKABLE void skipPrevious();
    Q_INVOKABLE void skipNext();
    Q_INVOKABLE void setVolume(double volume);

    // The settings sheet: openSettings takes the snapshot and asks the page to show the sheet.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void chooseQuality(int row);
    Q_INVOKABLE void chooseAudio(int row);
    // Row 0 is "off".
    Q_INVOKABLE void chooseSubtitle(int row);

    // Leaving: the back button and the system back, and the failure layer's button.
    Q_INVOKABLE void leaveByBack();
    Q_INVOKABLE void leaveFromFailure();
    // While the item loads or after it failed: closes the page like any other.
    Q_INVOKABLE void closePage() { closeOwnRoute(); }

    // A row of promptRows, or -1 for no choice.
    Q_INVOKABLE void answerQualityPrompt(int row);
    Q_INVOKABLE void answerNetworkOffer(bool accepted);

Q_SIGNALS:
    void routePageChanged();
    void itemChanged();
    void engineChanged();
    void controlsVisibleChanged();
    void isPlayingChanged();
    void isBufferingChanged();
    void volumeChanged();
    void qualityChanged();
    void timesChanged();
    void subtitleLiveTextChanged();
    void failureChanged();
    void settingsRequested();
    // The sheet closes after a row was chosen.
    void settingsDone();
    void qualityPromptRequested();
    void qualityPromptDone();
    void networkOfferRequested(const QString &title, const QString &text);
    void networkOfferDone();
    // A status message to show for 2 s.
    void statusShown(const QString &text);

protected:
    void start() override;

private:
    void watchItem();
    // The controller's item once this screen has started playback (another episode after a
    // change), else the loaded item.
    std::optional<media::MediaItem> currentItem() const;
    void setItem(media::MediaItem item);
    void setFailed(const QString &message);
    void onPlayerState(const PlayerState &next);
    void updateSubtitleLiveText();
    void startHideTimer();
    void hideControls();
    void runIntent(PlayerIntent intent);
    bool supportsTranscoding();
    std::shared_ptr<PlayerController> controller();
    void closeTopRoute();
    // False when there was no route to close (nothing below the player) or another is on top.
    bool closeOwnRoute();
    void initializePlayer(media::MediaItem item);
    // False once the route page has left the stack (it may still be shown while it animates out)
    // or the model is going.
    bool isOpen() const;
    QCoro::Task<> followRouteClosing(QPointer<router::RoutePage> page);

    QCoro::Task<> startPlayback(media::MediaItem item);
    QCoro::Task<settings::QualityProfile> qualityForCurrentNetwork();
    QCoro::Task<std::optional<settings::QualityProfile>> promptForQuality();
    void onConnectivityChanged(const QList<connectivity::ConnectionKind> &connections);
    QCoro::Task<> offerNetworkQualityChange(bool nowWifi);
    QCoro::Task<> leave(bool refreshLibrary, bool ownRoute);
    QCoro::Task<> closeAfterStop();

    QPointer<QObject> m_routePage;
    bool m_routeClosed = false;
    core::PlayerRouteArgs m_args;
    Status m_status = Status::Loading;
    QString m_errorText;
    std::optional<media::MediaItem> m_loadedItem;
    PlayerState m_state;
    bool m_stateSeen = false;
    // The controller asked to exit while this screen was open.
    bool m_exitRequested = false;
    std::optional<bool> m_enableSubtitleReading;
    QString m_subtitleLiveText;

    bool m_controlsVisible = false;
    std::unique_ptr<TimerHandle> m_hideTimer;
    bool m_playerInitialized = false;
    QMetaObject::Connection m_connectivitySubscription;
    std::optional<bool> m_lastNetworkWasWifi;
    bool m_networkPromptOpen = false;
    std::shared_ptr<power::IWakeLock> m_wakeLock;

    std::optional<Completion<int>> m_promptAnswer;
    std::optional<Completion<bool>> m_offerAnswer;

    // The settings sheet's snapshot.
    std::optional<media::MediaItem> m_sheetItem;
    SettingsSheetRows m_sheet;
    std::unique_ptr<PlayerChoiceListModel> m_promptRows;
};

} // namespace velmo::player
