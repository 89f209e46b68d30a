#pragma once

#include "platform/result/failure.h"
#include "platform/storage/preference_document.h"

#include <QString>

namespace velmo::storage {

// The content of a preferences.json file: one JSON object from key to value.
struct PreferenceFile {
    PreferenceDocument::Json document = PreferenceDocument::Json::object();
    QString setAsideAs; // where an unparseable file was moved, empty when none
};

// Reads a preferences.json file. A missing file is an empty object; a file that does not parse
// as a JSON object is renamed aside ("<file>.corrupt-<time>", never deleted) and reads as an
// empty object; a file that cannot be read at all is a Failure.
Result<PreferenceFile> readPreferenceFile(const QString &path);

// A free name beside `path` for keeping a file aside: "<path>.<label>-<UTC time>", with "-2",
// "-3" ... added when that name is taken.
QString asidePath(const QString &path, const QString &label);

// Moves the file at `path` to `aside`, copying when a rename is refused; true when it moved.
bool moveAside(const QString &path, const QString &aside);

} // namespace velmo::storage
