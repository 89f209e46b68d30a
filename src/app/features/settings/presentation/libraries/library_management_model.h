#pragma once

#include "app/core/media/media_item.h"
#include "app/features/settings/presentation/libraries/library_list_model.h"
#include "platform/result/failure.h"
#include "platform/state/async_value.h"
#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QStringList>

#include <optional>

namespace velmo::settings {

// What the library management screen shows and does: every library of the user (hidden ones
// included) with a switch each, and whether it is hidden from the home screen.
//
// A switch shows the stored hidden list only: a flip asks HiddenLibraryIds to toggle the library
// and the row changes once the new list is stored and published. Flips are handed on at once and
// in the order they came (the hidden list runs them one after another), so quick flips of several
// libraries all take effect; a write that fails leaves the row as it was and is told by
// toggleFailed().
class LibraryManagementModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // Why the libraries could not be loaded, while status is Failed (redacted).
    Q_PROPERTY(QString error READ error NOTIFY statusChanged)
    // The libraries are being asked again after a failure (a retry is under way).
    Q_PROPERTY(bool retrying READ retrying NOTIFY statusChanged)
    // Roles libraryId, name (empty when the library has none), hidden.
    Q_PROPERTY(velmo::settings::LibraryListModel *libraries READ libraries CONSTANT)

public:
    enum Status { Loading, Failed, Empty, Ready };
    Q_ENUM(Status)

    explicit LibraryManagementModel(QObject *parent = nullptr);

    Status status() const { return m_status; }
    QString error() const { return m_error; }
    bool retrying() const { return m_retrying; }
    LibraryListModel *libraries() { return &m_libraries; }

    // Hides the library when it is shown, shows it when it is hidden, whatever the switch shows.
    Q_INVOKABLE void toggle(const QString &libraryId);
    // Asks the active source for the libraries again.
    Q_INVOKABLE void retry();
    // Leaves the screen: closes its page, or goes home when there is none below.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void statusChanged();
    // `libraryName` is the row's name (empty when it has none), `message` why (redacted).
    void toggleFailed(const QString &libraryName, const QString &message);

protected:
    void start() override;

private:
    using Libraries = QList<media::MediaItem>;

    void onLibraries(const state::AsyncValue<Libraries> &value);
    void onHiddenIds(const QStringList &ids);
    void rebuildRows();
    void setStatus(Status status, const QString &error, bool retrying);
    QString nameOf(const QString &libraryId) const;
    QCoro::Task<> report(QCoro::Task<Result<void>> toggled, QString libraryName);

    Status m_status = Loading;
    QString m_error;
    bool m_retrying = false;
    // The libraries last loaded, kept while they load again.
    std::optional<Libraries> m_loaded;
    QStringList m_hiddenIds;
    LibraryListModel m_libraries{this};
};

} // namespace velmo::settings
