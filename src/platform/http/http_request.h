#pragma once

#include "platform/http/cancel_token.h"
#include "platform/http/http_headers.h"
#include "platform/http/json_document.h"
#include "platform/http/query_parameters.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace velmo::http {

enum class ResponseType {
    Json,  // an answer with a JSON content type is decoded; any other non-empty body becomes a JSON text
    Bytes, // the body is kept as it came
};

// The JSON kind a request expects; an answer of another kind fails as HttpErrorKind::Unknown
// with a JsonKindError cause. An answer without a body always passes.
enum class JsonShape { Any, Object, Array };

struct HttpRequest {
    QByteArray method = "GET";
    // An address starting with "http://" or "https://", or a path joined to the client's base
    // address ("/a" and "a" both give base + "/a").
    QString url;
    QueryParameters query;
    // Sent after the client's default headers, replacing those of the same name.
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // Statuses that count as success; empty means 200 to 299. Every other status is a bad response.
    std::function<bool(int status)> acceptStatus;
    ResponseType responseType = ResponseType::Json;
    JsonShape expectedJson = JsonShape::Any;
    std::optional<CancelToken> cancelToken;

    // The body as compact JSON text (keys in their order, reals in their shortest round-trip form)
    // with the content type "application/json".
    void setJsonBody(const nlohmann::ordered_json &json);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    // The address that answered (after redirects).
    QUrl url;
    // The raw body (empty for downloads to a file).
    QByteArray body;
    // The decoded body for ResponseType::Json; none when the body was empty.
    JsonBody data;
};

} // namespace velmo::http
