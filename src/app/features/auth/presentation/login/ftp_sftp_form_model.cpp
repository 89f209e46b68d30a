/*
 * Checks the fields of a file-share form and hands the filled-in form to the sign-in controller.
 * The checks return a message, or an empty text when the field is fine. connectServer() does not
 * run them, so the form has to ask for them first.
 */
#include "app/features/auth/presentation/login/ftp_sftp_form_model.h"

#include "app/features/auth/presentation/providers/auth_controller.h"

#include <QRegularExpression>

namespace velmo::auth {

QString fileShareHostError(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Introduce la dirección host o IP") : QString();
}

QString fileShareUserError(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Introduce el usuario") : QString();
}

std::optional<int> parseFileSharePort(const QString &text)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const auto trimmed = text.trimmed();
    // " +22 " is trimmed and gives 22, while "21.5" fails the pattern. "-5" passes it but is out
    // of range, and a number too large for an int clears `ok`.
    if (!wholeNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const auto port = trimmed.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

QString fileSharePortError(const QString &text)
{
    // Tested first because the parser gives none for an empty text too, which would show the wrong
    // message.
    if (text.trimmed().isEmpty())
        return QStringLiteral("Introduce el puerto");
    if (!parseFileSharePort(text))
        return QStringLiteral("El puerto debe ser un número válido");
    return {};
}

FtpSftpFormModel::FtpSftpFormModel(QObject *parent) : state::ViewModel(parent) {}

void FtpSftpFormModel::connectServer(const QString &type, int defaultPort, const QString &host, const QString &name,
                                     const QString &password, const QString &portText, const QString &rootPath,
                                     const QString &username)
{
    if (!container())
        return;
    FileShareInput input;
    // The match is exact: any text other than "sftp", including "SFTP", selects FTP.
    input.type = type == QStringLiteral("sftp") ? sources::ServerType::sftp : sources::ServerType::ftp;
    input.host = host;
    input.name = name;
    input.password = password;
    input.port = parseFileSharePort(portText).value_or(defaultPort);
    input.rootPath = rootPath;
    input.username = username;
    auto controller = container()->read(authControllerProvider.notifier());
    controller->addFtpSftpServer(input);
}

} // namespace velmo::auth
