#pragma once

#include "app/core/settings/models/setting_enums.h"
#include "app/shared/widgets/media_item_list_model.h"
#include "platform/connectivity/connection_kind.h"
#include "platform/state/view_model.h"

#include <QList>
#include <QQmlEngine>
#include <QUrl>

#include <optional>

namespace velmo::library {

// The main shell of "/home": which navigation shell to show (the layout setting, or the width
// with `auto`), the libraries it is given (the displayed ones while they hold data, none while
// they load or failed), the offline banner and its text, and the two ways the user's libraries
// are asked for again: the banner's retry, and the network coming back after a report of no
// connection.
class MainShellModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    // The width the shell has; set by the screen.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
    Q_PROPERTY(bool tablet READ tablet NOTIFY tabletChanged)
    Q_PROPERTY(QAbstractItemModel *libraries READ libraries CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    // The settings destination: the settings screen when the app has one, else a placeholder.
    Q_PROPERTY(QUrl settingsScreen READ settingsScreen CONSTANT)

public:
    explicit MainShellModel(QObject *parent = nullptr);

    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    bool tablet() const { return m_tablet; }
    QAbstractItemModel *libraries() { return &m_libraries; }
    bool offline() const { return m_offline; }
    QString bannerText() const;
    QUrl settingsScreen() const;

    // The banner's refresh button: the user's libraries load again.
    Q_INVOKABLE void retryConnection();

    // Above this width `auto` takes the side rail.
    static constexpr qreal kRailMinimumWidth = 600;
    // Whether the new reading of connections calls for reloading the libraries: the previous one
    // (none when it was loading or failed) held "no connection" and the new one a real connection.
    static bool reconnected(const std::optional<QList<connectivity::ConnectionKind>> &previous,
                            const QList<connectivity::ConnectionKind> &next);

Q_SIGNALS:
    void availableWidthChanged();
    // Just before `tablet` changes, while the shell shown is still the old one.
    void shellAboutToChange();
    void tabletChanged();
    void bannerChanged();

protected:
    void start() override;

private:
    void updateShell();
    void followLibraryLoading();

    qreal m_availableWidth = 0;
    settings::AppLayoutMode m_layoutMode = settings::AppLayoutMode::auto_;
    bool m_tablet = false;
    MediaItemListModel m_libraries{this};
    bool m_offline = false;
    bool m_noConnection = false;
    bool m_librariesLoading = false;
    std::optional<QList<connectivity::ConnectionKind>> m_lastConnections;
    // Watched only while the banner can say "connecting": with no connection at all nothing
    // should ask the server.
    state::Subscription m_librariesWatch;
};

} // namespace velmo::library
