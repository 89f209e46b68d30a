#pragma once

#include "platform/storage/preference_document.h"
#include "platform/storage/preference_store.h"

#include <QObject>

#include <map>
#include <optional>

namespace velmo::storage {

// A preference store that lives only in memory, for tests. Writes complete at once unless
// paused, and can be made to fail:
//   store.failNextWrite();          // the next write (set or remove) fails
//   store.failNextWriteTo(key);     // the next write of that key fails
//   store.setFailAllWrites(true);   // every write fails until turned off
//   store.pauseWrites();            // writes wait until resumeWrites()
// A failing write leaves memory as it was and returns a Failure.
class InMemoryPreferenceStore final : public QObject, public PreferenceStore {
    Q_OBJECT

public:
    explicit InMemoryPreferenceStore(QObject *parent = nullptr);

    std::optional<QString> getString(const QString &key) const override;
    std::optional<qint64> getInt(const QString &key) const override;
    std::optional<double> getDouble(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    std::optional<nlohmann::ordered_json> getJson(const QString &key) const override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QCoro::Task<Result<void>> setString(QString key, QString value) override;
    QCoro::Task<Result<void>> setInt(QString key, qint64 value) override;
    QCoro::Task<Result<void>> setDouble(QString key, double value) override;
    QCoro::Task<Result<void>> setBool(QString key, bool value) override;
    QCoro::Task<Result<void>> setStringList(QString key, QStringList value) override;
    QCoro::Task<Result<void>> setJson(QString key, nlohmann::ordered_json value) override;
    QCoro::Task<Result<void>> remove(QString key) override;

    void failNextWrite(QString message = QStringLiteral("Simulated write failure"));
    void failNextWriteTo(QString key, QString message = QStringLiteral("Simulated write failure"));
    void setFailAllWrites(bool fail, QString message = QStringLiteral("Simulated write failure"));
    void pauseWrites();
    void resumeWrites();
    // Writes that succeeded so far.
    int writeCount() const { return m_writeCount; }

Q_SIGNALS:
    void writesResumed();

private:
    QCoro::Task<Result<void>> change(QString key, std::optional<PreferenceDocument::Json> value);

    PreferenceDocument m_document;
    std::optional<QString> m_failNext;
    std::optional<QString> m_failAll;
    std::map<QString, QString> m_failNextTo;
    bool m_paused = false;
    int m_writeCount = 0;
};

} // namespace velmo::storage
