#pragma once

#include <QMutex>
#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>
#include <QString>

class QQmlEngine;

namespace velmo {

// The network behind every image QML loads: one on-disk cache shared by all of an engine's
// loaders, read before the network (artwork at a given address does not change), and requests
// that carry no credentials whatever asks for them: no "Authorization", "X-Emby-Token" or
// cookies. The token of a source never goes with an image address.
class ArtworkNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit ArtworkNetworkAccessManager(const QString &cacheDirectory, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

// Called on whichever thread QML loads on; the caller owns each manager it makes.
class ArtworkNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override;
    void setCacheDirectory(const QString &directory);

    // Bytes the cache may hold.
    static constexpr qint64 kMaximumCacheSize = 256LL * 1024 * 1024;

private:
    QMutex m_mutex;
    QString m_cacheDirectory;
};

// Puts the process's one ArtworkNetworkFactory (engines do not own their factory, and it must
// outlive their loader threads) on the engine, before the engine loads anything. The cache
// lives in `cacheDirectory`, by default "<cache location>/artwork".
void installArtworkNetwork(QQmlEngine &engine, const QString &cacheDirectory = {});

} // namespace velmo
