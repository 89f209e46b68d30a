#pragma once

#include "platform/result/failure.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <any>
#include <chrono>
#include <expected>
#include <optional>

namespace velmo::router {

// An extra of the wrong kind for its route: the route's screen cannot be built from it.
class ExtraTypeError : public Error {
public:
    using Error::Error;
};

template <class T>
using ExtraResult = std::expected<T, ExtraTypeError>;

// A map extra built in C++: entries by name, each any value (an empty one is nothing).
using ExtraMap = QHash<QString, std::any>;

// The value that travels with one navigation, as its caller gave it: a C++ value (std::any) or a
// JS value from QML (a QVariant). Each reader answers for one kind and gives nothing for others.
//
// The two worlds differ only where JS has no type of its own: from QML a duration is a number of
// milliseconds and "nothing" is also null or undefined. C++ types inside a QVariant (a value a
// view model handed to QML) are read as they are in C++.
class Extra {
public:
    Extra() = default;
    explicit Extra(std::any value) : m_value(std::move(value)) {}
    // A JS object arrives as a QJSValue; it is read as the map or list it stands for.
    static Extra fromQml(const QVariant &value);

    bool isNone() const;
    bool isFromQml() const { return m_fromQml; }

    // The value when it is exactly of type T, held directly or inside a QVariant; else nullptr.
    template <class T>
    const T *as() const
    {
        if (const auto *direct = std::any_cast<T>(&m_value))
            return direct;
        if (const auto *variant = std::any_cast<QVariant>(&m_value)) {
            if (variant->metaType() == QMetaType::fromType<T>())
                return static_cast<const T *>(variant->constData());
        }
        return nullptr;
    }

    // A std::chrono duration (from QML: a finite number of milliseconds, rounded).
    std::optional<std::chrono::milliseconds> duration() const;
    std::optional<QString> text() const;
    // An ExtraMap or a QVariantMap (a JS object); the entries keep the extra's origin.
    std::optional<QHash<QString, Extra>> map() const;

    // What the value is, for error texts ("nothing", "a number", "text", "a map", "a list" or the
    // C++ type's name); never the value itself, which may be private.
    QString kind() const;

    // Nothing when the extra is nothing, else a copy of its T, else a type error that names
    // `what` and says that `expected` was wanted.
    template <class T>
    ExtraResult<std::optional<T>> optionalOf(const QString &what, const QString &expected) const
    {
        if (isNone())
            return std::nullopt;
        if (const auto *value = as<T>())
            return *value;
        return std::unexpected(wrongKind(what, expected));
    }
    ExtraResult<std::optional<std::chrono::milliseconds>> optionalDuration(const QString &what) const;
    ExtraResult<std::optional<QString>> optionalText(const QString &what) const;

    ExtraTypeError wrongKind(const QString &what, const QString &expected) const;

private:
    Extra(std::any value, bool fromQml) : m_value(std::move(value)), m_fromQml(fromQml) {}
    const QVariant *variant() const { return std::any_cast<QVariant>(&m_value); }

    std::any m_value;
    bool m_fromQml = false;
};

} // namespace velmo::router
