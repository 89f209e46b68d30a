/*
 * Keeps the smart-download rules as one JSON text in the preference store and changes them by
 * reading the whole list, editing it and writing it whole again. A change waits for its turn in
 * m_turns, reads through getRules, drops the rules with the given key and hands the rest to write.
 * The turn is held until the write has ended, so two changes cannot start from the same old list
 * and lose an edit. A list that cannot be read ends a change before the write and leaves the
 * stored text alone.
 */
#include "app/core/downloads/smart_download_repository.h"

#include "platform/json/bounded_json.h"

namespace velmo::downloads {

using media::SmartDownloadRule;
using Json = nlohmann::ordered_json;

const QString SmartDownloadRepository::kInvalidRule = QStringLiteral("Invalid smart download rule");
const QString SmartDownloadRepository::kCouldNotSave = QStringLiteral("Could not save smart download rules");

SmartDownloadRepository::SmartDownloadRepository(std::shared_ptr<storage::PreferenceStore> store)
    : m_store(std::move(store))
{}

Result<QList<SmartDownloadRule>> SmartDownloadRepository::getRules() const
{
    const auto text = m_store->getString(keys::smartDownloadRules);
    if (!text) {
        // Tells a missing entry from one of another type: taken as empty, the latter would be
        // overwritten by the next save.
        if (m_store->contains(keys::smartDownloadRules))
            return fail(QStringLiteral("The smart download rules are not stored as text"));
        return QList<SmartDownloadRule>();
    }
    try {
        const QByteArray utf8 = text->toUtf8();
        Json decoded;
        try {
            // The view points into utf8, so that array has to outlive the parse.
            decoded = json::parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        } catch (const Json::exception &) {
            throw FormatError(QStringLiteral("The smart download rules are not valid JSON"));
        }
        if (!decoded.is_array())
            throw FormatError(QStringLiteral("The smart download rules are not a JSON array"));
        QList<SmartDownloadRule> rules;
        for (const auto &element : decoded) {
            // Skipping a bad element instead would let the next save write the list back without
            // it.
            if (!element.is_object())
                throw FormatError(QStringLiteral("A smart download rule is not a JSON object"));
            rules.append(SmartDownloadRule::fromJson(element));
        }
        return rules;
    } catch (const Error &error) {
        return fail(error.message(), std::current_exception());
    }
}

QCoro::Task<Result<void>> SmartDownloadRepository::save(SmartDownloadRule rule)
{
    // Keeps the repository alive across the awaits, even when the caller drops its pointer
    // meanwhile.
    auto self = shared_from_this();
    if (rule.episodeCount < SmartDownloadRule::kMinEpisodes || rule.episodeCount > SmartDownloadRule::kMaxEpisodes
        || rule.quality == settings::QualityProfile::ask)
        co_return fail(kInvalidRule, std::make_exception_ptr(ArgumentError(kInvalidRule)));
    auto turn = co_await m_turns.next();
    // Read after the turn has come: an earlier read could miss the change queued ahead.
    auto rules = getRules();
    if (!rules)
        co_return std::unexpected(rules.error());
    // With stored keys A, B, C, saving B leaves A, C, B.
    rules->removeIf([&rule](const SmartDownloadRule &stored) { return stored.key() == rule.key(); });
    rules->append(rule);
    co_return co_await write(std::move(*rules));
}

QCoro::Task<Result<void>> SmartDownloadRepository::remove(QString key)
{
    auto self = shared_from_this();
    auto turn = co_await m_turns.next();
    auto rules = getRules();
    if (!rules)
        co_return std::unexpected(rules.error());
    rules->removeIf([&key](const SmartDownloadRule &stored) { return stored.key() == key; });
    co_return co_await write(std::move(*rules));
}

QCoro::Task<Result<void>> SmartDownloadRepository::write(QList<SmartDownloadRule> rules)
{
    Json array = Json::array();
    for (const auto &rule : rules)
        array.push_back(rule.toJson());
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw out of the coroutine.
    const std::string text = array.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto written =
        co_await m_store->setString(keys::smartDownloadRules, QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (!written)
        co_return fail(kCouldNotSave, std::make_exception_ptr(FailureError(written.error())));
    co_return Result<void>{};
}

} // namespace velmo::downloads
