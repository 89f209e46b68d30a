/*
 * Turns a person record to and from JSON, text and a hash by passing each of its four optional
 * fields to the shared reader and builder helpers. A field added to the struct has to be added to
 * all four functions, as only equality picks it up by itself.
 */
#include "app/core/media/media_person.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

MediaPerson MediaPerson::fromJson(const Json &json)
{
    const FieldReader in(json, "MediaPerson");
    MediaPerson p;
    p.name = in.text("Name");
    p.role = in.text("Role");
    p.primaryImageTag = in.text("PrimaryImageTag");
    p.id = in.text("Id");
    return p;
}

Json MediaPerson::toJson() const
{
    Json out = Json::object();
    out["Name"] = jsonOf(name);
    out["Role"] = jsonOf(role);
    out["PrimaryImageTag"] = jsonOf(primaryImageTag);
    out["Id"] = jsonOf(id);
    return out;
}

QString MediaPerson::toString() const
{
    return TextForm("MediaPerson")
        .field("name", name)
        .field("role", role)
        .field("primaryImageTag", primaryImageTag)
        .field("id", id)
        .done();
}

// Covers the same fields as the defaulted equality, so equal people hash alike.
size_t qHash(const MediaPerson &p, size_t seed)
{
    return HashBuilder(seed).add(p.name).add(p.role).add(p.primaryImageTag).add(p.id).value();
}

} // namespace velmo::media
