/*
 * Gives each error type its text form, for example "JellyfinErrorType.notFound", which
 * JellyfinException::toString() puts in its output.
 */
#include "app/jellyfin_api/jellyfin_error_type.h"

namespace velmo::jellyfin {

QString jellyfinErrorTypeText(JellyfinErrorType type)
{
    // Kept for a value that matches no enumerator. The switch has no default case, so compilers
    // that check enum switches can point out an enumerator added without a name here.
    const char *name = "unknown";
    switch (type) {
    case JellyfinErrorType::timeout:
        name = "timeout";
        break;
    case JellyfinErrorType::connection:
        name = "connection";
        break;
    case JellyfinErrorType::auth:
        name = "auth";
        break;
    case JellyfinErrorType::notFound:
        name = "notFound";
        break;
    case JellyfinErrorType::badRequest:
        name = "badRequest";
        break;
    case JellyfinErrorType::serverError:
        name = "serverError";
        break;
    case JellyfinErrorType::cancelled:
        name = "cancelled";
        break;
    case JellyfinErrorType::parse:
        name = "parse";
        break;
    case JellyfinErrorType::unknown:
        name = "unknown";
        break;
    case JellyfinErrorType::state:
        name = "state";
        break;
    }
    return QStringLiteral("JellyfinErrorType.") + QString::fromLatin1(name);
}

} // namespace velmo::jellyfin
