#pragma once

#include "app/core/catalog/media_repository.h"
#include "app/core/sources/models/media_server.h"
#include "support/await_task.h"
#include "support/fake_media_server.h"

#include <QtTest>

#include <memory>

namespace velmo::test {

inline const QString kToken = QStringLiteral("tok3n");
inline const QString kUser = QStringLiteral("u1");
inline const QString kDevice = QStringLiteral("dev1");

// A Jellyfin catalogue signed in to a fake media server as kUser with kToken.
struct CatalogHarness {
    explicit CatalogHarness(QString codec = QStringLiteral("h264"), bool withToken = true)
    {
        jellyfin::JellyfinHttpSettings settings;
        settings.connectTimeout = std::chrono::milliseconds(3000);
        settings.receiveTimeout = std::chrono::milliseconds(3000);
        client = std::make_shared<jellyfin::JellyfinClient>(
            server.baseUrl(),
            jellyfin::JellyfinCredentials{QStringLiteral("Korvel Velmo"), QStringLiteral("Linux"), kDevice,
                                          QStringLiteral("1.0.10")},
            settings);
        client->setSession(withToken ? std::optional<QString>(kToken) : std::nullopt, kUser);
        record.id = kUser + u'@' + server.baseUrl();
        record.name = kUser;
        record.url = server.baseUrl();
        record.token = withToken ? kToken : QString();
        record.userId = kUser;
        repository = std::make_shared<catalog::MediaRepository>(client, record, codec);
    }

    FakeMediaServer server;
    std::shared_ptr<jellyfin::JellyfinClient> client;
    sources::MediaServer record;
    std::shared_ptr<catalog::MediaRepository> repository;
};

// The requests of the fake server's log as "METHOD path?query" lines.
inline QStringList targets(const FakeMediaServer &server)
{
    QStringList out;
    for (const auto &request : server.requests())
        out.append(QString::fromLatin1(request.method) + u' ' + request.target());
    return out;
}

// Runs the task and returns its value (its failure, for a Result) for the test to look at.
template <class T>
T run(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

} // namespace velmo::test
