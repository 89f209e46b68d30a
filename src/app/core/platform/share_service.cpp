#include "app/core/platform/share_service.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace velmo::core {

QCoro::Task<Result<void>> DesktopShareService::shareFile(QString path, QString text)
{
    Q_UNUSED(text);
    const QFileInfo file(path);
    if (!file.exists())
        co_return fail(QStringLiteral("Could not share ") + path + QStringLiteral(": the file does not exist"));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath())))
        co_return fail(QStringLiteral("Could not open the folder ") + file.absolutePath());
    co_return Result<void>{};
}

const state::Provider<std::shared_ptr<ShareService>> shareServiceProvider =
    state::provider<std::shared_ptr<ShareService>>(
        QStringLiteral("shareServiceProvider"),
        [](state::Ref &) -> std::shared_ptr<ShareService> { return std::make_shared<DesktopShareService>(); });

} // namespace velmo::core
