#pragma once

#include "platform/result/failure.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo::storage {

// The key-value preference store: strings, integers, reals, booleans and string lists under
// keys that may hold any character ("/", "@", ":" included).
//
// Reads are synchronous from memory. Writes update memory at once and complete when the value
// is on disk; a failed write returns the failure and puts the previous value back (unless a
// later write to the same key has replaced it meanwhile). A value of another type than the one
// asked for reads as none.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Where the stored preferences that could not be read were kept when this store was opened
    // (it then started empty); empty when nothing was set aside.
    virtual QString setAsideAs() const { return {}; }

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<qint64> getInt(const QString &key) const = 0;
    virtual std::optional<double> getDouble(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
    // Any stored value as plain JSON (a text, number, boolean, array of texts, or whatever shape
    // was kept as it was), none when absent. For readers that must look at a value piece by piece,
    // such as a list one of whose elements is not a text.
    virtual std::optional<nlohmann::ordered_json> getJson(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual QStringList keys() const = 0;

    virtual QCoro::Task<Result<void>> setString(QString key, QString value) = 0;
    virtual QCoro::Task<Result<void>> setInt(QString key, qint64 value) = 0;
    virtual QCoro::Task<Result<void>> setDouble(QString key, double value) = 0;
    virtual QCoro::Task<Result<void>> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<Result<void>> setStringList(QString key, QStringList value) = 0;
    // Stores a JSON value: as its typed form when it has one (a text, a list of texts...), else
    // kept as it is, so a value read with getJson can be written back unchanged.
    virtual QCoro::Task<Result<void>> setJson(QString key, nlohmann::ordered_json value) = 0;
    virtual QCoro::Task<Result<void>> remove(QString key) = 0;
};

} // namespace velmo::storage
