#pragma once

#include <nlohmann/json.hpp>

namespace velmo::catalog {

// Masks the secrets in every text of a JSON value, at any depth (member names stay as they are),
// as the redactor masks them in any text: what the cache and the download records keep on disk
// never holds a token, such as the api_key of a transcoding address.
void maskSecretTexts(nlohmann::ordered_json &json);

} // namespace velmo::catalog
