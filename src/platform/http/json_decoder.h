#pragma once

#include "platform/http/json_document.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

namespace velmo::http {

// Decodes a JSON text. A text of at least backgroundThreshold bytes is decoded on a worker thread
// into a compact document (its tree is built only if someone asks for it), so that the event loop
// stays free; a shorter one on the calling thread into a tree. Fails with velmo::FormatError, also
// for a text nested deeper than json::kMaxNestingDepth.
QCoro::Task<JsonBody> decodeJson(QByteArray text, qsizetype backgroundThreshold);

// A tree of the text, on the calling thread.
nlohmann::ordered_json decodeJsonNow(const QByteArray &text);

} // namespace velmo::http
