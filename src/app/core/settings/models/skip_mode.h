#pragma once

#include "app/core/settings/models/setting_enums.h"

#include <QString>

namespace velmo::settings {

// Fixed Spanish text shown by the settings screen: "Desactivado", "Manual", "Automático".
QString label(SkipMode value);

} // namespace velmo::settings
