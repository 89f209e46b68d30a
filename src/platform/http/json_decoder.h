#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace velmo::http {

// Decodes a JSON text; texts of at least backgroundThreshold bytes are decoded on a short-lived
// worker thread so that the event loop stays free. Fails with velmo::FormatError.
QCoro::Task<nlohmann::ordered_json> decodeJson(QByteArray text, qsizetype backgroundThreshold);

// The same, always on the calling thread.
nlohmann::ordered_json decodeJsonNow(const QByteArray &text);

} // namespace velmo::http
