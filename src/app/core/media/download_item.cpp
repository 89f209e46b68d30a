/*
 * Converts a download record between memory, stored JSON and log text, and works out what the
 * record keeps only indirectly. The source and the preset have no fields of their own: downloadId
 * packs them into the id, idParts unpacks it, and serverId and quality take its first and last
 * part. One name table per enum backs the status and activity texts, and the status table is also
 * searched backwards when a record is read. Equality and hashing also cover the two fields that
 * are not stored, so a record read back can differ from the one written.
 */
#include "app/core/media/download_item.h"

#include "app/core/media/record_support.h"

#include <QByteArray>
#include <QStringDecoder>

#include <array>
#include <utility>

namespace velmo::media {

using namespace detail;

namespace {

// These texts are the stored form of a status, so renaming one makes records written with the old
// name fail in fromJson. A new enumerator needs a row here, or downloadStatusName writes it as
// "pending".
constexpr std::array<std::pair<DownloadStatus, const char *>, 6> kStatusNames{{
    {DownloadStatus::pending, "pending"},
    {DownloadStatus::downloading, "downloading"},
    {DownloadStatus::completed, "completed"},
    {DownloadStatus::failed, "failed"},
    {DownloadStatus::paused, "paused"},
    {DownloadStatus::waitingForNetwork, "waitingForNetwork"},
}};

// These names go only into log texts and have no reverse lookup, so they can change without
// touching stored records.
constexpr std::array<std::pair<DownloadActivity, const char *>, 5> kActivityNames{{
    {DownloadActivity::preparing, "preparing"},
    {DownloadActivity::waitingForServer, "waitingForServer"},
    {DownloadActivity::waitingForData, "waitingForData"},
    {DownloadActivity::transferring, "transferring"},
    {DownloadActivity::finalizing, "finalizing"},
}};

// The parts of a download id, or none when it is not URL-safe Base64 of UTF-8 text.
std::optional<QStringList> idParts(const QString &id)
{
    QByteArray encoded = id.toLatin1();
    // Four Base64 characters carry three bytes. A remainder of 2 or 3 is a short last group, but a
    // single left-over character holds 6 bits, less than one byte, so no encoded text has such a
    // length.
    if (encoded.size() % 4 == 1)
        return std::nullopt;
    // Puts back the "=" signs that downloadId leaves off: a length of 10 gets two, 11 gets one, 12
    // none.
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    // Without the abort flag Qt skips illegal characters and decodes the rest, so a damaged id
    // would yield wrong parts instead of none.
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) // also for characters outside Latin-1: toLatin1 made them "?"
        return std::nullopt;
    // Stateless makes a character cut off at the end count as an error instead of being held for a
    // next call. The result must go into a QString, not auto: decode is lazy, and hasError tells
    // nothing before the conversion has run.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    // The list has at least one part, even for an empty text, so callers may take first() and
    // last() unchecked. A text without "|" is both at once.
    return text.split(u'|');
}

// Deep equality of JSON values: object members compare by name whatever their order, arrays in
// order, numbers by value (1 equals 1.0).
bool sameJson(const Json &a, const Json &b)
{
    // The == of ordered_json compares members in their stored order, so objects are matched by key
    // here. Keys are unique, so equal sizes and every key of a found in b mean the same key set,
    // and no second pass from b is needed.
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto &[key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameJson(value, *other))
                return false;
        }
        return true;
    }
    // Arrays are walked too, because objects nested in them need the same order-free comparison.
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameJson(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Reached by plain values and by mismatched kinds, such as an object against an array, which
    // compare unequal.
    return a == b;
}

// A hash that agrees with sameJson.
size_t jsonHash(const Json &json)
{
    switch (json.type()) {
    case Json::value_t::object: {
        // Addition drops the member order: {"a":1,"b":2} and {"b":2,"a":1} give one sum, as
        // sameJson calls them equal.
        size_t sum = 0;
        for (const auto &[key, value] : json.items())
            sum += ::qHash(QByteArray::fromStdString(key)) * 31 + jsonHash(value);
        return sum ^ json.size();
    }
    case Json::value_t::array: {
        HashBuilder h(json.size());
        for (const auto &element : json)
            h.add(qint64(jsonHash(element)));
        return h.value();
    }
    // All number kinds are hashed as double because sameJson holds 1 and 1.0 equal, and equal
    // values must share a hash. Large integers that round to the same double merely collide.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return ::qHash(json.get<double>());
    case Json::value_t::string:
        return ::qHash(QByteArray::fromStdString(json.get_ref<const std::string &>()));
    case Json::value_t::boolean:
        return json.get<bool>() ? 0x51ed27u : 0x2a17u;
    // Null ends up here.
    default:
        return 0x9e37u;
    }
}

// An absent value and a stored JSON null both read "null". dump throws when a text inside is not
// valid UTF-8.
QString jsonText(const std::optional<Json> &json)
{
    return json ? fromStd(json->dump()) : QStringLiteral("null");
}

} // namespace

QString downloadStatusName(DownloadStatus status)
{
    for (const auto &[value, name] : kStatusNames) {
        if (value == status)
            return QLatin1String(name);
    }
    return QStringLiteral("pending");
}

// The match is exact and case-sensitive: "paused" is found, "Paused" is not.
std::optional<DownloadStatus> downloadStatusFromName(const QString &name)
{
    for (const auto &[value, text] : kStatusNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

QString textForm(DownloadStatus status)
{
    return QStringLiteral("DownloadStatus.") + downloadStatusName(status);
}

QString downloadActivityName(DownloadActivity activity)
{
    for (const auto &[value, name] : kActivityNames) {
        if (value == activity)
            return QLatin1String(name);
    }
    return QStringLiteral("preparing");
}

QString textForm(DownloadActivity activity)
{
    return QStringLiteral("DownloadActivity.") + downloadActivityName(activity);
}

// For source "s1" and item "m2" the text begins "s1|m2|" and the id "czF8bTJ8". The URL-safe
// alphabet has "-" and "_" in place of "+" and "/", so no path separator can appear. The id is the
// record's key, so another part order or separator would no longer match records already stored.
QString downloadId(const QString &sourceId, const QString &mediaItemId, settings::QualityProfile preset)
{
    const QString text = sourceId + u'|' + mediaItemId + u'|' + settings::name(preset);
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

DownloadItem DownloadItem::fromJson(const Json &json)
{
    const FieldReader in(json, "DownloadItem");
    DownloadItem d;
    // fail has to throw, since the line after the check dereferences the value.
    const auto required = [&in](const char *key) {
        auto value = in.text(key);
        if (!value)
            in.fail(key, "is missing");
        return *value;
    };
    d.id = required("id");
    d.mediaItemId = required("mediaItemId");
    d.title = required("title");
    d.seriesId = in.text("seriesId");
    d.isSmartDownload = in.flag("isSmartDownload").value_or(false);
    d.seriesName = in.text("seriesName");
    d.subtitle = in.text("subtitle");
    d.localFilePath = in.text("localFilePath");
    d.localImagePath = in.text("localImagePath");
    if (const Json *item = in.value("mediaItemJson")) {
        if (!item->is_object())
            in.fail("mediaItemJson", "is not an object");
        // The object is copied, so the record does not depend on the lifetime of the JSON it was
        // read from.
        d.mediaItemJson = *item;
    }
    // An absent status keeps the field's default, pending, but an unknown name is an error and
    // does not fall back.
    if (const auto status = in.text("status")) {
        const auto known = downloadStatusFromName(*status);
        if (!known)
            in.fail("status", "is not a download status");
        d.status = *known;
    }
    d.progress = in.real("progress").value_or(0.0);
    d.downloadedBytes = in.integer("downloadedBytes").value_or(0);
    d.totalBytes = in.integer("totalBytes").value_or(0);
    // Repeats the default of the field in the header; the two have to stay equal.
    d.qualityLabel = in.text("qualityLabel").value_or(QStringLiteral("Original"));
    // No substitute time is used, because lists are sorted by this date and an invented one would
    // misplace the record.
    const auto created = in.dateTime("createdAt");
    if (!created)
        in.fail("createdAt", "is missing");
    d.createdAt = *created;
    d.errorMessage = in.text("errorMessage");
    return d;
}

Json DownloadItem::toJson() const
{
    // Json keeps insertion order, so the order of these assignments is the key order of the stored
    // text.
    Json out = Json::object();
    out["id"] = toStd(id);
    out["mediaItemId"] = toStd(mediaItemId);
    out["title"] = toStd(title);
    out["seriesId"] = jsonOf(seriesId);
    out["isSmartDownload"] = isSmartDownload;
    out["seriesName"] = jsonOf(seriesName);
    out["subtitle"] = jsonOf(subtitle);
    out["localFilePath"] = jsonOf(localFilePath);
    out["localImagePath"] = jsonOf(localImagePath);
    // Both branches need the same type, hence the explicit Json around nullptr.
    out["mediaItemJson"] = mediaItemJson ? *mediaItemJson : Json(nullptr);
    out["status"] = toStd(downloadStatusName(status));
    out["progress"] = progress;
    out["downloadedBytes"] = std::int64_t(downloadedBytes);
    out["totalBytes"] = std::int64_t(totalBytes);
    out["qualityLabel"] = toStd(qualityLabel);
    out["createdAt"] = toStd(createdAt.toIso8601());
    out["errorMessage"] = jsonOf(errorMessage);
    return out;
}

QString DownloadItem::toString() const
{
    return TextForm("DownloadItem")
        .field("id", id)
        .field("mediaItemId", mediaItemId)
        .field("title", title)
        .field("seriesId", seriesId)
        .field("isSmartDownload", isSmartDownload)
        .field("seriesName", seriesName)
        .field("subtitle", subtitle)
        .field("localFilePath", localFilePath)
        .field("localImagePath", localImagePath)
        .field("mediaItemJson", jsonText(mediaItemJson))
        .field("status", textForm(status))
        .field("progress", progress)
        .field("downloadedBytes", downloadedBytes)
        .field("totalBytes", totalBytes)
        .field("activity", activity ? textForm(*activity) : QStringLiteral("null"))
        .field("bytesPerSecond", bytesPerSecond)
        .field("qualityLabel", qualityLabel)
        .field("createdAt", createdAt)
        .field("errorMessage", errorMessage)
        .done();
}

QString DownloadItem::serverId() const
{
    const auto parts = idParts(id);
    return parts ? parts->first() : QString();
}

// An id that does not decode and one whose last part is no known preset name give the same answer,
// direct.
settings::QualityProfile DownloadItem::quality() const
{
    const auto parts = idParts(id);
    if (!parts)
        return settings::QualityProfile::direct;
    return settings::valueNamed(settings::kAllQualityProfiles, parts->last())
        .value_or(settings::QualityProfile::direct);
}

std::optional<QString> DownloadItem::partialFilePath() const
{
    if (!localFilePath)
        return std::nullopt;
    // Both separators are searched and the later one wins. With neither, lastIndexOf gives -1, so
    // the name starts at 0.
    const QString &path = *localFilePath;
    // Only a "." inside the file name counts, and not one that starts the path.
    const qsizetype nameStart = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
    // In "/a.b/film.mkv" the name starts at 5 and the dot is at 9, giving "/a.b/film.part". In
    // "/a.b/film" the last dot is at 2, inside the folder name, so ".part" is appended.
    const qsizetype dot = path.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot >= nameStart;
    return (hasExtension ? path.left(dot) : path) + QStringLiteral(".part");
}

// Written by hand because a defaulted comparison would make the member order of mediaItemJson
// count.
bool DownloadItem::operator==(const DownloadItem &o) const
{
    // Presence is compared first, so the dereferences run only when both records hold a value.
    const bool sameItemJson = mediaItemJson.has_value() == o.mediaItemJson.has_value()
        && (!mediaItemJson || sameJson(*mediaItemJson, *o.mediaItemJson));
    return id == o.id && mediaItemId == o.mediaItemId && title == o.title && seriesId == o.seriesId
        && isSmartDownload == o.isSmartDownload && seriesName == o.seriesName && subtitle == o.subtitle
        && localFilePath == o.localFilePath && localImagePath == o.localImagePath && sameItemJson && status == o.status
        && progress == o.progress && downloadedBytes == o.downloadedBytes && totalBytes == o.totalBytes
        && activity == o.activity && bytesPerSecond == o.bytesPerSecond && qualityLabel == o.qualityLabel
        && createdAt == o.createdAt && errorMessage == o.errorMessage;
}

// Must stay in step with operator==: records that compare equal need equal hashes, which is why
// the JSON goes through jsonHash and not its dumped text. An absent activity counts as -1, which
// no enumerator has.
size_t qHash(const DownloadItem &d, size_t seed)
{
    return HashBuilder(seed)
        .add(d.id)
        .add(d.mediaItemId)
        .add(d.title)
        .add(d.seriesId)
        .add(d.isSmartDownload)
        .add(d.seriesName)
        .add(d.subtitle)
        .add(d.localFilePath)
        .add(d.localImagePath)
        .add(qint64(d.mediaItemJson ? jsonHash(*d.mediaItemJson) : 0x27d4eb2fu))
        .add(qint64(d.status))
        .add(d.progress)
        .add(d.downloadedBytes)
        .add(d.totalBytes)
        .add(qint64(d.activity ? int(*d.activity) : -1))
        .add(d.bytesPerSecond)
        .add(d.qualityLabel)
        .add(d.createdAt)
        .add(d.errorMessage)
        .value();
}

} // namespace velmo::media
