#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace velmo::network {

// What tells one version of a file from another: its size and its modification time.
struct FileVersion {
    FileVersion(qint64 size = 0, std::optional<qint64> modified = std::nullopt) : size(size), modified(modified) {}

    qint64 size;
    std::optional<qint64> modified; // seconds since 1970; none when the server does not say

    bool operator==(const FileVersion &) const = default;
};

// The bytes that the requests for one file have just read from its server, offered to another
// request for the same file while they are served. A player opens a file, looks at its end and
// comes back near its start with a new request; over SFTP, reading the opening megabytes a
// second time costs more than anything else before the first picture. Nothing is kept once the
// last request for the file has ended and no read-ahead of it is trusted any more (see
// ReadAheads), so a file played again later is read anew.
class SharedReads {
    struct File;

public:
    // At most `bytesPerFile` bytes are kept for one file (0: none).
    explicit SharedReads(qint64 bytesPerFile);

    // Bytes another request has asked its server for and keeps as they come: the others wait for
    // them rather than ask for them again. They stop being expected when this goes.
    class Expected {
    public:
        Expected(std::shared_ptr<File> file, qint64 from, qint64 to);
        ~Expected();
        Expected(const Expected &) = delete;
        Expected &operator=(const Expected &) = delete;

    private:
        std::shared_ptr<File> m_file;
        qint64 m_from;
        qint64 m_to;
    };

    // One request's part in a file's bytes; the bytes stay while any part lives.
    class Part {
    public:
        explicit Part(std::shared_ptr<File> file) : m_file(std::move(file)) {}

        // The bytes kept from `offset` on, without a gap, at most `limit` of them, in order.
        QList<QByteArray> from(qint64 offset, qint64 limit) const;
        // Keeps bytes read at `offset`, within the budget; bytes already kept are not kept twice.
        void keep(qint64 offset, const char *data, qsizetype size);

        // Announces that [from, to) are on their way for this request (and will be kept).
        std::unique_ptr<Expected> expect(qint64 from, qint64 to);
        // What from() gives, but when nothing is kept at `offset` while it is expected, waits
        // (until `deadline` at most) for it to come or to stop being expected.
        QList<QByteArray> awaitFrom(qint64 offset, qint64 limit, std::chrono::steady_clock::time_point deadline) const;
        // Whether bytes at `offset` are expected from another request.
        bool isExpected(qint64 offset) const;

    private:
        std::shared_ptr<File> m_file;
    };

    // A part in the bytes of `file` (any key naming one file of one share) in that version; a
    // file of another size or modification time is another file.
    Part join(const QString &file, FileVersion version);
    // The next join for `file` starts anew (the parts already joined keep what they have): its
    // bytes are of a version the server no longer has.
    void forget(const QString &file);

    // Keeps what is held for `file` (whatever its size), while the result lives: a request takes
    // it on arrival, so what the others read stays while it signs in and opens the file.
    std::shared_ptr<const void> hold(const QString &file);

private:
    qint64 m_bytesPerFile;
    QMutex m_mutex;
    QHash<QString, std::weak_ptr<File>> m_files;
};

} // namespace velmo::network
