/*
 * Opening goes straight to QDesktopServices and does not consult canOpen, so a caller that wants
 * the check makes it first.
 */
#include "app/core/platform/url_opener.h"

#include <QDesktopServices>

namespace velmo::core {

bool DesktopUrlOpener::canOpen(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.isLocalFile();
}

bool DesktopUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

const state::Provider<std::shared_ptr<UrlOpener>> urlOpenerProvider = state::provider<std::shared_ptr<UrlOpener>>(
    QStringLiteral("urlOpenerProvider"),
    [](state::Ref &) -> std::shared_ptr<UrlOpener> { return std::make_shared<DesktopUrlOpener>(); });

} // namespace velmo::core
