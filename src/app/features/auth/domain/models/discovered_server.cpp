/*
 * Turns a discovered server into a JSON object and back, and hashes it. Writing and reading share
 * the same key constants, so the two directions cannot drift apart.
 */
#include "app/features/auth/domain/models/discovered_server.h"

namespace velmo::auth {

namespace {

const char *const kId = "id";
const char *const kName = "name";
const char *const kAddress = "address";

} // namespace

nlohmann::ordered_json DiscoveredServer::toJson() const
{
    return nlohmann::ordered_json{
        {kId, id.toStdString()},
        {kName, name.toStdString()},
        {kAddress, address.toStdString()},
    };
}

Result<DiscoveredServer> DiscoveredServer::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return velmo::fail(QStringLiteral("A discovered server must be a JSON object"));
    DiscoveredServer server;
    // Stops at the first key that is missing or not a text: {"id": "a", "name": 5} fails at
    // "name". Empty texts pass, and further keys are ignored.
    for (auto [key, field] :
         {std::pair{kId, &server.id}, std::pair{kName, &server.name}, std::pair{kAddress, &server.address}}) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return velmo::fail(QStringLiteral("A discovered server needs the text \"") + QString::fromLatin1(key)
                               + QStringLiteral("\""));
        *field = QString::fromStdString(found->get_ref<const std::string &>());
    }
    return server;
}

size_t qHash(const DiscoveredServer &server, size_t seed)
{
    // Covers the same fields that operator== compares. Equal servers must hash equally, so no
    // field may be hashed that the comparison leaves out.
    return qHashMulti(seed, server.id, server.name, server.address);
}

} // namespace velmo::auth
