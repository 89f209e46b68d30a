/*
 * Gives QML's image loaders network managers that read a disk cache first and strip credentials
 * from every request. installArtworkNetwork() stores the directory in a static factory and hands
 * that to the engine; the engine calls create() when a loader needs a manager. Each manager has
 * its own cache object over the directory that was set when it was made.
 */
#include "app/shared/widgets/artwork_network.h"

#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QStandardPaths>

namespace velmo {

ArtworkNetworkAccessManager::ArtworkNetworkAccessManager(const QString &cacheDirectory, QObject *parent)
    : QNetworkAccessManager(parent)
{
    auto *cache = new QNetworkDiskCache(this);
    cache->setCacheDirectory(cacheDirectory);
    cache->setMaximumCacheSize(ArtworkNetworkFactory::kMaximumCacheSize);
    setCache(cache);
    // Stops Qt from making its default cookie jar on demand.
    setCookieJar(nullptr);
}

QNetworkReply *ArtworkNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &original,
                                                          QIODevice *outgoingData)
{
    QNetworkRequest request(original);
    // A null value removes the header.
    request.setRawHeader("Authorization", QByteArray());
    request.setRawHeader("X-Emby-Token", QByteArray());
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Keeps Qt from adding credentials it has cached from earlier requests.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // A cached picture is used even when stale, so a new one at the same address is not noticed
    // while the old one is cached.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

QNetworkAccessManager *ArtworkNetworkFactory::create(QObject *parent)
{
    QString directory;
    {
        // Loader threads may call this while the directory is being set; only the copy needs the
        // lock.
        QMutexLocker lock(&m_mutex);
        directory = m_cacheDirectory;
    }
    return new ArtworkNetworkAccessManager(directory, parent);
}

void ArtworkNetworkFactory::setCacheDirectory(const QString &directory)
{
    QMutexLocker lock(&m_mutex);
    m_cacheDirectory = directory;
}

void installArtworkNetwork(QQmlEngine &engine, const QString &cacheDirectory)
{
    // Shared by all engines: a later call changes the directory for managers made afterwards,
    // whichever engine asks.
    static ArtworkNetworkFactory factory;
    factory.setCacheDirectory(cacheDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                      + QStringLiteral("/artwork")
                                                       : cacheDirectory);
    engine.setNetworkAccessManagerFactory(&factory);
}

} // namespace velmo
