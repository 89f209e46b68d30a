/*
 * Picks a parser by the size of the text: decodeJsonNow() directly for a short one, or a worker
 * that tries the compact parser first and falls back to decodeJsonNow(), which thus words the
 * error on both paths.
 */
#include "platform/http/json_decoder.h"

#include "platform/json/bounded_json.h"

#include "platform/result/background.h"
#include "platform/result/failure.h"

#include <memory>

namespace velmo::http {

nlohmann::ordered_json decodeJsonNow(const QByteArray &text)
{
    try {
        return json::parse(std::string_view(text.constData(), std::size_t(text.size())));
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<JsonBody> decodeJson(QByteArray text, qsizetype backgroundThreshold)
{
    // A threshold of 0 sends even an empty text to the worker.
    if (text.size() < backgroundThreshold)
        co_return JsonBody(decodeJsonNow(text));

    // The closure owns the text, so the worker reads nothing from this coroutine's frame.
    auto decoding = onWorkerThread([text = std::move(text)]() -> JsonBody {
        if (auto document = JsonDocument::compact(text))
            return JsonBody(std::move(document));
        // What the fast parser refuses is read, or refused with its message, as before.
        return JsonBody(decodeJsonNow(text));
    });
    co_return co_await decoding;
}

} // namespace velmo::http
