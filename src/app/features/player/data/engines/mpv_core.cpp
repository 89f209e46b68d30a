/*
 * Creates a libmpv core through the loaded function table and ends it when the last shared owner
 * lets go.
 */
#include "app/features/player/data/engines/mpv_core.h"

#include "app/features/player/data/engines/mpv_library.h"

#include <QString>

namespace velmo::player {

Result<std::shared_ptr<MpvCore>> MpvCore::create()
{
    const auto library = MpvLibrary::load();
    if (!library)
        return std::unexpected(library.error());
    mpv_handle *handle = (*library)->mpv_create();
    if (!handle)
        return fail(QStringLiteral("Could not create the mpv player"));
    // From here the destructor is responsible for the handle.
    return std::make_shared<MpvCore>(**library, handle);
}

MpvCore::MpvCore(const MpvLibrary &library, mpv_handle *handle) : m_library(library), m_handle(handle) {}

MpvCore::~MpvCore()
{
    m_library.mpv_terminate_destroy(m_handle);
}

QString mpvErrorText(int error)
{
    // Asks only for a library already loaded, so wanting a text never loads one; without it, code
    // -5 gives "mpv error -5".
    const MpvLibrary *library = MpvLibrary::loaded();
    return library ? QString::fromUtf8(library->mpv_error_string(error)) : QStringLiteral("mpv error %1").arg(error);
}

} // namespace velmo::player
