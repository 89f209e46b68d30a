/*
 * Sharing a file here means opening the folder that holds it: shareFile checks the path first,
 * then hands the folder to the UrlOpener that the provider injects, and turns either failure into
 * a failed Result carrying the path concerned.
 */
#include "app/core/platform/share_service.h"

#include <QFileInfo>
#include <QUrl>

namespace velmo::core {

DesktopShareService::DesktopShareService(std::shared_ptr<UrlOpener> opener) : m_opener(std::move(opener)) {}

QCoro::Task<Result<void>> DesktopShareService::shareFile(QString path, QString text)
{
    Q_UNUSED(text);
    const QFileInfo file(path);
    if (!file.exists())
        co_return fail(QStringLiteral("Could not share ") + path + QStringLiteral(": the file does not exist"));
    // absolutePath leaves the file name off, so "/home/a/film.mkv" opens "/home/a".
    if (!m_opener->open(QUrl::fromLocalFile(file.absolutePath())))
        co_return fail(QStringLiteral("Could not open the folder ") + file.absolutePath());
    co_return Result<void>{};
}

const state::Provider<std::shared_ptr<ShareService>> shareServiceProvider =
    state::provider<std::shared_ptr<ShareService>>(
        QStringLiteral("shareServiceProvider"), [](state::Ref &ref) -> std::shared_ptr<ShareService> {
            return std::make_shared<DesktopShareService>(ref.read(urlOpenerProvider));
        });

} // namespace velmo::core
