#pragma once

#include <QUrl>

namespace velmo::settings {

// The maker's web site, which holds the legal pages.
inline constexpr auto kMakerSite = "https://korvelworks.com";

// "<site>/velmo/terms" and "<site>/velmo/privacy_policy".
QUrl termsOfServiceUrl();
QUrl privacyPolicyUrl();

} // namespace velmo::settings
