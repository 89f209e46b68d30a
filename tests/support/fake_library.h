#pragma once

#include "support/fake_media_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace velmo::test {

// A media server's catalogue for the library screens, answered by a FakeMediaServer in the
// recorded shapes: the user's libraries, their pages of items (sorted by name, paged by
// startIndex and limit, counted for limit=0), the home and overview rows, genres, single items
// and every image as a small PNG. Change the members at any time; answers follow them.
struct FakeLibrary {
    using Json = nlohmann::ordered_json;

    struct Library {
        QString id;
        QString name;
        QString collectionType;
        QList<Json> items;
    };

    QList<Library> libraries;
    // By parent (library) id.
    QHash<QString, QList<Json>> resume;
    QHash<QString, QList<Json>> nextUp;
    QHash<QString, QList<Json>> latest;
    QHash<QString, QList<Json>> genres;
    // Replaces the answer of one kind of request: "views", "items", "latest", "resume", "nextUp",
    // "genres", "item", "image"; nothing given answers as above.
    QHash<QString, std::function<std::optional<FakeResponse>(const RecordedRequest &)>> overrides;

    // Routes every catalogue request of `server` to this object (which must outlive the routes).
    void install(FakeMediaServer &server);

    Library *library(const QString &id);
    std::optional<Json> item(const QString &id) const;

    static Json libraryJson(const QString &id, const QString &name, const QString &collectionType);
    static Json movieJson(const QString &id, const QString &name, std::optional<int> year = std::nullopt);
    static Json seriesJson(const QString &id, const QString &name, std::optional<int> unplayed = std::nullopt);
    static Json episodeJson(const QString &id, const QString &seriesId, const QString &seriesName, const QString &name,
                            int season, int episode);
    // `count` movies "<prefix>0001" … with names "Movie 0001" …, years cycling over 1970–2019.
    static QList<Json> movies(int count, const QString &prefix = QStringLiteral("m"));
    // A 40×60 PNG in a colour of its own for each address.
    static QByteArray posterPng(const QString &seed);

private:
    FakeResponse answerItems(const RecordedRequest &request) const;
    FakeResponse answerUnder(const RecordedRequest &request, const QString &prefix);
};

} // namespace velmo::test
