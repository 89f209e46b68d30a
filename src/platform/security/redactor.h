#pragma once

#include <QString>
#include <QStringView>

namespace velmo::security {

// Masks secrets in any text before it reaches a log, an error text, a stored record or a screen:
// query and form values of api_key, ApiKey, token, access_token, X-Emby-Token, Pw and password;
// Token="..." fields of the authorization header; "X-Emby-Token: ..." header lines; JSON string
// members such as "Pw", "Password", "AccessToken" and "token"; passwords in user:password@ of
// addresses; and every text registered with registerSecret (the stream proxy's token, known
// passwords). Masked values read "***". Thread-safe.
QString redact(QStringView text);

// Registers a secret whose every occurrence is masked from now on. Texts under 4 characters are
// ignored (they would mask ordinary words).
void registerSecret(const QString &secret);
void forgetSecret(const QString &secret);

inline constexpr auto kMask = "***";

} // namespace velmo::security
