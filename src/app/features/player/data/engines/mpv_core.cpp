#include "app/features/player/data/engines/mpv_core.h"

#include <QString>

#include <mpv/client.h>

namespace velmo::player {

Result<std::shared_ptr<MpvCore>> MpvCore::create()
{
    mpv_handle *handle = mpv_create();
    if (!handle)
        return fail(QStringLiteral("Could not create the mpv player"));
    return std::make_shared<MpvCore>(handle);
}

MpvCore::MpvCore(mpv_handle *handle) : m_handle(handle) {}

MpvCore::~MpvCore()
{
    mpv_terminate_destroy(m_handle);
}

QString mpvErrorText(int error)
{
    return QString::fromUtf8(mpv_error_string(error));
}

} // namespace velmo::player
