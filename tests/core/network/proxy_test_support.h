#pragma once

#include "platform/logging/logger.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmo::test {

// One HTTP answer, read to the end of the connection.
struct HttpReply {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool hasHeader(const QByteArray &name) const { return headers.contains(name); }
};

// Sends one request to 127.0.0.1:port as it is given (the Host header is "127.0.0.1:port" unless
// `host` says otherwise; none sends no Host header) and reads the answer until the server closes.
HttpReply fetch(int port, const QByteArray &target, const QList<std::pair<QByteArray, QByteArray>> &headers = {},
                std::optional<QByteArray> host = QByteArray(), const QByteArray &method = "GET");

// Collects the shared logger's lines while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    QStringList lines() const;
    // The lines that contain `text`.
    QStringList matching(const QString &text) const;

private:
    class Output;
    std::shared_ptr<Output> m_output;
};

} // namespace velmo::test
