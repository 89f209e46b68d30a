/*
 * Maps a media item between its JSON form, with upper-case keys, and a record whose fields are
 * mostly optional, and gives it a log text and a hash. The same field list runs through fromJson,
 * toJson, toString and qHash in one order, so a new field needs a line in each. Nested sources,
 * people and user data are read by the fromJson of their own types.
 */
#include "app/core/media/media_item.h"

#include "app/core/media/record_support.h"

namespace velmo::media {

using namespace detail;

MediaItem MediaItem::fromJson(const Json &json)
{
    const FieldReader in(json, "MediaItem");
    // The one key an item cannot do without. fail must throw, because the id is dereferenced
    // below.
    const auto id = in.text("Id");
    if (!id)
        in.fail("Id", "is missing");
    MediaItem i;
    i.id = *id;
    i.name = in.text("Name");
    i.type = in.text("Type");
    i.runTimeTicks = in.integer("RunTimeTicks");
    i.imageTags = in.textMap("ImageTags");
    i.overview = in.text("Overview");
    i.productionYear = in.integer("ProductionYear");
    i.collectionType = in.text("CollectionType");
    i.primaryImageAspectRatio = in.real("PrimaryImageAspectRatio");
    i.premiereDate = in.dateTime("PremiereDate");
    i.dateCreated = in.dateTime("DateCreated");
    i.communityRating = in.real("CommunityRating");
    // The element reader is handed over as a function pointer, so a change to the format of a
    // source belongs in MediaSource, not here.
    i.mediaSources = in.records("MediaSources", &MediaSource::fromJson);
    i.backdropImageTags = in.textList("BackdropImageTags");
    i.people = in.records("People", &MediaPerson::fromJson);
    i.indexNumber = in.integer("IndexNumber");
    i.parentIndexNumber = in.integer("ParentIndexNumber");
    i.seriesId = in.text("SeriesId");
    i.seriesName = in.text("SeriesName");
    i.parentId = in.text("ParentId");
    i.userData = in.record("UserData", &UserData::fromJson);
    i.size = in.integer("Size");
    return i;
}

// Assigns every key that fromJson reads, whether or not the field has a value, so the set and
// order of keys are the same for each item.
Json MediaItem::toJson() const
{
    Json out = Json::object();
    out["Id"] = toStd(id);
    out["Name"] = jsonOf(name);
    out["Type"] = jsonOf(type);
    out["RunTimeTicks"] = jsonOf(runTimeTicks);
    out["ImageTags"] = jsonOf(imageTags);
    out["Overview"] = jsonOf(overview);
    out["ProductionYear"] = jsonOf(productionYear);
    out["CollectionType"] = jsonOf(collectionType);
    out["PrimaryImageAspectRatio"] = jsonOf(primaryImageAspectRatio);
    out["PremiereDate"] = jsonOf(premiereDate);
    out["DateCreated"] = jsonOf(dateCreated);
    out["CommunityRating"] = jsonOf(communityRating);
    out["MediaSources"] = jsonOf(mediaSources);
    out["BackdropImageTags"] = jsonOf(backdropImageTags);
    out["People"] = jsonOf(people);
    out["IndexNumber"] = jsonOf(indexNumber);
    out["ParentIndexNumber"] = jsonOf(parentIndexNumber);
    out["SeriesId"] = jsonOf(seriesId);
    out["SeriesName"] = jsonOf(seriesName);
    out["ParentId"] = jsonOf(parentId);
    // The user data writes itself; the explicit Json around nullptr gives both branches one type.
    out["UserData"] = userData ? userData->toJson() : Json(nullptr);
    out["Size"] = jsonOf(size);
    return out;
}

// Labels are the field names, not the JSON keys, so this text cannot be fed back to fromJson.
QString MediaItem::toString() const
{
    return TextForm("MediaItem")
        .field("id", id)
        .field("name", name)
        .field("type", type)
        .field("runTimeTicks", runTimeTicks)
        .field("imageTags", imageTags)
        .field("overview", overview)
        .field("productionYear", productionYear)
        .field("collectionType", collectionType)
        .field("primaryImageAspectRatio", primaryImageAspectRatio)
        .field("premiereDate", premiereDate)
        .field("dateCreated", dateCreated)
        .field("communityRating", communityRating)
        .field("mediaSources", mediaSources)
        .field("backdropImageTags", backdropImageTags)
        .field("people", people)
        .field("indexNumber", indexNumber)
        .field("parentIndexNumber", parentIndexNumber)
        .field("seriesId", seriesId)
        .field("seriesName", seriesName)
        .field("parentId", parentId)
        .field("userData", userData)
        .field("size", size)
        .done();
}

// An item without a type is no folder; the test before the arrow keeps the empty optional from
// being dereferenced. The whole text has to match in any case: "Folder" does, "CollectionFolder"
// does not.
bool MediaItem::isFolder() const
{
    return type && type->compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0;
}

// A field may be added here only if equality compares it too, otherwise equal items could get
// different hashes and be missed in a hash table. Leaving one out would only cause more
// collisions.
size_t qHash(const MediaItem &i, size_t seed)
{
    return HashBuilder(seed)
        .add(i.id)
        .add(i.name)
        .add(i.type)
        .add(i.runTimeTicks)
        .add(i.imageTags)
        .add(i.overview)
        .add(i.productionYear)
        .add(i.collectionType)
        .add(i.primaryImageAspectRatio)
        .add(i.premiereDate)
        .add(i.dateCreated)
        .add(i.communityRating)
        .add(i.mediaSources)
        .add(i.backdropImageTags)
        .add(i.people)
        .add(i.indexNumber)
        .add(i.parentIndexNumber)
        .add(i.seriesId)
        .add(i.seriesName)
        .add(i.parentId)
        .add(i.userData)
        .add(i.size)
        .value();
}

} // namespace velmo::media
