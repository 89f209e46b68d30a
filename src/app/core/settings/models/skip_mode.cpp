/*
 * Maps each SkipMode to its fixed Spanish label; a value outside the enumerators falls through to
 * a null QString.
 */
#include "app/core/settings/models/skip_mode.h"

namespace velmo::settings {

QString label(SkipMode value)
{
    switch (value) {
    case SkipMode::disabled:
        return QStringLiteral("Desactivado");
    case SkipMode::manual:
        return QStringLiteral("Manual");
    case SkipMode::auto_:
        return QString::fromUtf8("Automático");
    }
    return {};
}

} // namespace velmo::settings
