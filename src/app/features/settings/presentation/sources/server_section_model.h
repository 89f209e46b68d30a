#pragma once

#include "app/shared/widgets/configured_sources_model.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>

#include <optional>

namespace velmo::settings {

// The settings screen's section of configured sources: the list with the active one marked,
// switching to another source, removing one, and leaving the active one to add a new source.
class ServerSectionModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The registry's error while status is Failed (redacted).
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    // Roles serverId, name, url, typeLabel, active, accessibleLabel.
    Q_PROPERTY(velmo::ConfiguredSourcesModel *servers READ servers CONSTANT)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit ServerSectionModel(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString error() const { return m_error; }
    ConfiguredSourcesModel *servers() { return &m_servers; }

    // Makes another source active and, while the section is still there, goes home. The active
    // source itself is ignored.
    Q_INVOKABLE void switchTo(const QString &id);
    // Removes the source; removing the active one signs out.
    Q_INVOKABLE void remove(const QString &id);
    // Leaves the active source, keeping every configured one, and opens the sign-in screen.
    Q_INVOKABLE void addNewServer();

Q_SIGNALS:
    void statusChanged();
    // `message` is the failure's message (redacted).
    void switchFailed(const QString &message);
    void removeFailed(const QString &message);
    void leaveFailed(const QString &message);

protected:
    void start() override;

private:
    void rebuildRows();
    QCoro::Task<> runSwitch(QString id);
    QCoro::Task<> runRemove(QString id);
    QCoro::Task<> runLeave();

    Status m_status = Loading;
    QString m_error;
    QList<sources::MediaServer> m_list;
    // The last active id the registry told, kept while it reloads or after it failed.
    std::optional<QString> m_activeId;
    ConfiguredSourcesModel m_servers{this};
};

} // namespace velmo::settings
