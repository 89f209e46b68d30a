/*
 * Walks a JSON value depth first and rewrites its texts in place through the redactor.
 */
#include "app/core/catalog/json_secrets.h"

#include "platform/security/redactor.h"

#include <QString>

namespace velmo::catalog {

void maskSecretTexts(nlohmann::ordered_json &json)
{
    if (json.is_structured()) {
        // Iterating an object yields its values by reference, not its names.
        for (auto &member : json)
            maskSecretTexts(member);
        return;
    }
    if (!json.is_string())
        return;
    const std::string &text = json.get_ref<const std::string &>();
    const QString original = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QString masked = security::redact(original);
    // Without a change nothing is assigned, so the text keeps its exact bytes.
    if (masked != original)
        json = masked.toStdString();
}

} // namespace velmo::catalog
