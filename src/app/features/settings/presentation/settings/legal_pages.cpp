/*
 * Builds both legal page addresses by appending a fixed path to the shared site constant.
 */
#include "app/features/settings/presentation/settings/legal_pages.h"

namespace velmo::settings {

QUrl termsOfServiceUrl()
{
    return QUrl(QLatin1String(kMakerSite) + QStringLiteral("/velmo/terms"));
}

QUrl privacyPolicyUrl()
{
    return QUrl(QLatin1String(kMakerSite) + QStringLiteral("/velmo/privacy_policy"));
}

} // namespace velmo::settings
