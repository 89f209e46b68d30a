#pragma once

#include <QString>

namespace velmo::auth {

// A started Quick Connect: the code the user enters on another device and the secret to poll
// with. In memory only.
struct QuickConnectResult {
    QString code;
    QString secret;

    bool operator==(const QuickConnectResult &) const = default;
};

} // namespace velmo::auth
