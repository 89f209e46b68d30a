#include "platform/http/http_request.h"

namespace velmo::http {

void HttpRequest::setJsonBody(const nlohmann::ordered_json &json)
{
    // Replace bad UTF-8 rather than throw: a body is always produced.
    const std::string text = json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    body = QByteArray(text.data(), qsizetype(text.size()));
    headers.set("Content-Type", "application/json");
}

} // namespace velmo::http
