/*
 * Decides between the tablet and the other layout, and which offline banner the main screen shows.
 * Width and layout setting meet in updateShell(), while connectivity and the catalogue's offline
 * state meet in followLibraryLoading(), which watches the library loading only while that can
 * alter the banner. The callbacks store their new state first, then update what depends on it, and
 * emit last. A returning connection and retryConnection() both invalidate the same provider, so
 * its loading state can show in the banner.
 */
#include "app/features/library/presentation/screens/main_shell_model.h"

#include "app/core/connectivity/connectivity_providers.h"
#include "app/core/library/catalog_source_providers.h"
#include "app/core/library/library_providers.h"
#include "app/core/router/app_router.h"
#include "app/core/settings/settings_provider.h"
#include "app/shared/widgets/l10n.h"

#include <QFile>

#include <algorithm>

namespace velmo::library {

using connectivity::ConnectionKind;
using Connections = QList<ConnectionKind>;

namespace {

bool onlyNone(const Connections &kinds)
{
    // all_of is true for an empty list, so without the first test an empty report would count as
    // having no connection.
    return !kinds.isEmpty()
        && std::all_of(kinds.begin(), kinds.end(), [](ConnectionKind k) { return k == ConnectionKind::None; });
}

const QUrl kSettingsPlaceholder(QStringLiteral("qrc:/qt/qml/Velmo/Library/SettingsPlaceholderScreen.qml"));

} // namespace

MainShellModel::MainShellModel(QObject *parent) : state::ViewModel(parent) {}

void MainShellModel::setAvailableWidth(qreal width)
{
    // qFuzzyCompare is relative and does not work against zero; adding 1 to both sides makes it
    // usable for a width of 0.
    if (qFuzzyCompare(width + 1, m_availableWidth + 1))
        return;
    m_availableWidth = width;
    Q_EMIT availableWidthChanged();
    updateShell();
}

bool MainShellModel::reconnected(const std::optional<Connections> &previous, const Connections &next)
{
    // Needs a known earlier state containing None: from {None} to a list with another kind is
    // true, while the first report, with no previous one, is false.
    return previous && previous->contains(ConnectionKind::None)
        && std::any_of(next.begin(), next.end(), [](ConnectionKind k) { return k != ConnectionKind::None; });
}

void MainShellModel::start()
{
    watch(settings::settingsProvider, [this](const settings::SettingsState &s) {
        if (s.layoutMode == m_layoutMode)
            return;
        m_layoutMode = s.layoutMode;
        updateShell();
    });
    // The callback above returns early when the setting equals the initial mode, so the shell is
    // worked out once here regardless.
    updateShell();
    watch(displayedLibrariesProvider, [this](const state::AsyncValue<QList<media::MediaItem>> &value) {
        const bool holdsData = value.form() == state::AsyncValue<QList<media::MediaItem>>::Form::Data;
        // Anything but data empties the list, so libraries from before an error are not kept.
        const auto libraries = holdsData ? *value.value() : QList<media::MediaItem>();
        if (libraries != m_libraries.items())
            m_libraries.setItems(libraries);
    });
    watch(core::downloadConnectivityProvider, [this](const state::AsyncValue<Connections> &value) {
        const bool isData = value.form() == state::AsyncValue<Connections>::Form::Data;
        // Must run before the next statement overwrites the previous connections.
        if (isData && reconnected(m_lastConnections, *value.value()))
            container()->invalidate(allUserViewsProvider);
        // Forgotten while loading or after an error, so the next report does not count as a
        // reconnection.
        m_lastConnections = isData ? std::optional<Connections>(*value.value()) : std::nullopt;
        // Looks at any value held, whatever the form, unlike the reconnection test above, which
        // wants data.
        const bool noConnection = value.value() && onlyNone(*value.value());
        if (noConnection != m_noConnection) {
            m_noConnection = noConnection;
            followLibraryLoading();
            Q_EMIT bannerChanged();
        }
    });
    watch(catalogOfflineProvider, [this](bool offline) {
        if (offline == m_offline)
            return;
        m_offline = offline;
        followLibraryLoading();
        Q_EMIT bannerChanged();
    });
}

void MainShellModel::followLibraryLoading()
{
    // Without any connection the banner text does not depend on loading, so the watch would serve
    // nothing.
    const bool wanted = m_offline && !m_noConnection;
    if (!wanted) {
        m_librariesWatch.reset();
        // Cleared without a signal, as both callers emit bannerChanged() right after this method.
        m_librariesLoading = false;
        return;
    }
    // Keeps an existing watch instead of adding a second listener.
    if (m_librariesWatch.active())
        return;
    m_librariesWatch = container()->listen(
        allUserViewsProvider,
        [this](const state::AsyncValue<QList<media::MediaItem>> &value) {
            if (value.isLoading() == m_librariesLoading)
                return;
            m_librariesLoading = value.isLoading();
            Q_EMIT bannerChanged();
        },
        true);
}

QString MainShellModel::bannerText() const
{
    const auto translator = L10n::translator();
    // The connecting text needs both a connection and a running load; otherwise the plain offline
    // text is used.
    const QString key = m_noConnection || !m_librariesLoading ? QStringLiteral("offline_banner")
                                                              : QStringLiteral("offline_connecting_banner");
    return translator ? translator->tr(key) : key;
}

QUrl MainShellModel::settingsScreen() const
{
    const auto screen = core::routes::settingsScreenUrl();
    // QFile addresses resources with a leading colon: "qrc:/qt/qml/X.qml" has the path
    // "/qt/qml/X.qml" and is looked up as ":/qt/qml/X.qml". The placeholder stands in when that
    // resource is not built in.
    return QFile::exists(QLatin1Char(':') + screen.path()) ? screen : kSettingsPlaceholder;
}

void MainShellModel::retryConnection()
{
    if (container())
        container()->invalidate(allUserViewsProvider);
}

void MainShellModel::updateShell()
{
    // The tablet mode ignores the width; the automatic mode needs more than the minimum, so a
    // width exactly equal to it does not qualify.
    const bool tablet = m_layoutMode == settings::AppLayoutMode::tablet
        || (m_layoutMode == settings::AppLayoutMode::auto_ && m_availableWidth > kRailMinimumWidth);
    if (tablet == m_tablet)
        return;
    // Sent while the old value is still readable, so listeners can save state before the layout is
    // swapped.
    Q_EMIT shellAboutToChange();
    m_tablet = tablet;
    Q_EMIT tabletChanged();
}

} // namespace velmo::library
