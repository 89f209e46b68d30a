#pragma once

#include <QString>
#include <QStringView>

namespace velmo::security {

inline constexpr auto kMask = "***";

// The query parameter that carries the loopback stream proxy's token ("…/stream?token=…"). It is
// one of the names redact() masks, so the proxy's addresses are safe to log as they are.
inline constexpr auto kStreamTokenParameter = "token";

// Masks secrets in any text before it reaches a log, an error text, a stored record or a screen.
// A value is masked where the text shows it to be a secret, never because it looks like one:
//   - name=value in queries, forms and free text, for the names api_key, ApiKey, access_token,
//     AccessToken, token, X-Emby-Token, X-MediaBrowser-Token, pw, pwd, password, passwd and
//     secret (any case); also name%3Dvalue inside a percent-encoded address;
//   - the Token="…", Pw="…" and Password="…" fields of an authorization header, and the value of
//     "Authorization: Basic …" / "Bearer …";
//   - "X-Emby-Token: …" and "X-MediaBrowser-Token: …" header lines;
//   - JSON string members "Pw", "Password", "AccessToken", "access_token", "token", "api_key",
//     "ApiKey" and "secret" (any case);
//   - the password of user:password@ in an address;
//   - every text registered with registerSecret.
// The masked value reads "***"; the rest of the text is kept as it is. Thread-safe.
QString redact(QStringView text);

// Registers a long random secret (the stream proxy's token) whose every occurrence, as it is and
// percent-encoded, is masked from now on, wherever it stands. Only for values that cannot occur
// by chance: texts under kMinimumRegisteredSecretLength characters are ignored. Passwords and
// other chosen texts are not registered; a password "2024" would mask "Movie (2024)".
void registerSecret(const QString &secret);
void forgetSecret(const QString &secret);

inline constexpr qsizetype kMinimumRegisteredSecretLength = 16;

} // namespace velmo::security
