#include "app/features/downloads/presentation/providers/download_lifecycle_provider.h"

namespace velmo::downloads {

const state::Provider<std::monostate> downloadLifecycleProvider =
    state::provider<std::monostate>(QStringLiteral("downloadLifecycleProvider"), [](state::Ref &) { return std::monostate{}; });

} // namespace velmo::downloads
