#pragma once

#include <QString>

namespace velmo::jellyfin {

// The kind of a failure of the media-server client. Never stored.
enum class JellyfinErrorType {
    timeout,     // connecting, sending or receiving took longer than its time-out
    connection,  // the connection failed or broke off
    auth,        // 401 or 403, or a sign-in answer without an access token
    notFound,    // 404
    badRequest,  // any other status from 400 to 499
    serverError, // 500 or more
    cancelled,   // the request was cancelled
    parse,       // the answer failed to decode, or a sign-in answer was empty
    unknown,     // anything else
    state,       // called before connect() or setSession() supplied what it needs
};

// The text form: "JellyfinErrorType." followed by the value's name. (Not named toString: QtTest would
// find it by argument lookup and stop printing values.)
QString jellyfinErrorTypeText(JellyfinErrorType type);

} // namespace velmo::jellyfin
