#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>

#include <optional>

namespace velmo::auth {

// The checks of the FTP/SFTP form, each on the text without blanks around it; "" when fine.
QString fileShareHostError(const QString &text);
QString fileShareUserError(const QString &text);
// Empty → "Introduce el puerto"; not a whole number, or outside 1–65535 → "El puerto debe ser un
// número válido".
QString fileSharePortError(const QString &text);
// The port of a text that passed the check (an optional sign is allowed), or none.
std::optional<int> parseFileSharePort(const QString &text);

// The FTP/SFTP form step: its field checks and the hand-over to the sign-in controller.
class FtpSftpFormModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FtpSftpFormModel(QObject *parent = nullptr);

    Q_INVOKABLE QString hostError(const QString &text) const { return fileShareHostError(text); }
    Q_INVOKABLE QString portError(const QString &text) const { return fileSharePortError(text); }
    Q_INVOKABLE QString userError(const QString &text) const { return fileShareUserError(text); }

    // Adds the source (type "ftp" or "sftp"); the texts go as typed, the controller trims them
    // (not the password). A port text that cannot be read gives `defaultPort`. The outcome
    // shows in the sign-in state.
    Q_INVOKABLE void connectServer(const QString &type, int defaultPort, const QString &host, const QString &name,
                                   const QString &password, const QString &portText, const QString &rootPath,
                                   const QString &username);
};

} // namespace velmo::auth
