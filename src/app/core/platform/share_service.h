#pragma once

#include "app/core/platform/url_opener.h"
#include "platform/result/failure.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace velmo::core {

// The system's share facility: offers a local file to other applications.
class ShareService {
public:
    virtual ~ShareService() = default;
    // Hands over one file with an accompanying text; completes when the request has returned.
    virtual QCoro::Task<Result<void>> shareFile(QString path, QString text) = 0;
};

// Desktop Linux has no share sheet that takes a file and a text. The closest common gesture is to
// open the folder holding the file in the user's file manager, from where it can be attached,
// dragged or copied anywhere; the accompanying text has nowhere to go and is dropped.
class DesktopShareService final : public ShareService {
public:
    explicit DesktopShareService(std::shared_ptr<UrlOpener> opener);
    QCoro::Task<Result<void>> shareFile(QString path, QString text) override;

private:
    std::shared_ptr<UrlOpener> m_opener;
};

// The share facility of the run (tests override it with a fake).
extern const state::Provider<std::shared_ptr<ShareService>> shareServiceProvider;

} // namespace velmo::core
