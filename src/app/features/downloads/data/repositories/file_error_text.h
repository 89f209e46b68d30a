#pragma once

#include <QFileDevice>
#include <QString>

namespace velmo::downloads {

// The system's text for `error`, an errno value ("No space left on device"); empty for none.
QString systemErrorText(int error);

// Why a call on `file` failed: Qt's own text where it kept one, else that of `error`, the errno
// taken right after the call. Qt says "Unknown error" where it set none, as after a short write.
QString fileErrorText(const QFileDevice &file, int error);

} // namespace velmo::downloads
