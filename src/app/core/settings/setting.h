#pragma once

#include "app/core/settings/models/setting_enums.h"
#include "platform/storage/preference_store.h"

#include <QCoro/QCoroTask>
#include <QStringView>

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace velmo::settings {

struct SettingsState;

// How a setting's value is kept in the preference store.
enum class Encoding {
    flag,     // a boolean
    integer,  // an integer within [minimum, maximum]
    position, // an enumeration value's position in `values`
    name,     // an enumeration value's name
};

// One setting: where it is stored, how, its default and the values it accepts. Declared once, in
// settings_table.h; reading and writing go through it:
//   const ThemeMode mode = setting.read(store);         // the default when the key is absent,
//                                                       // of another type or out of range
//   co_await setting.write(store, ThemeMode::dark);     // refused when out of range or read only
template <class T>
struct Setting {
    // The field of SettingsState it fills; none for the presets outside the snapshot.
    T SettingsState::*field;
    // The field's name, for SettingsState's text form.
    QStringView fieldName;
    QStringView key;
    Encoding encoding;
    T fallback;
    // position, name: the enumeration's values in stored order.
    std::span<const T> values = {};
    // integer: the accepted range.
    qint64 minimum = 0;
    qint64 maximum = std::numeric_limits<int>::max();
    // false: the system reads the key but never writes it.
    bool writable = true;
    // When set, the default is that setting's stored value instead of `fallback`.
    const Setting *defaultFrom = nullptr;

    constexpr Setting readOnly() const
    {
        Setting copy = *this;
        copy.writable = false;
        return copy;
    }

    constexpr Setting defaultingTo(const Setting &other) const
    {
        Setting copy = *this;
        copy.fallback = other.fallback;
        copy.defaultFrom = &other;
        return copy;
    }

    // The field of SettingsState a stored value shows in: the setting's own or, for a preset
    // outside the snapshot, that of the setting it defaults to; none when neither has one.
    constexpr T SettingsState::*publishedField() const
    {
        return field ? field : defaultFrom ? defaultFrom->field : nullptr;
    }

    bool accepts(T value) const;
    T read(const storage::PreferenceStore &store) const;
    QCoro::Task<Result<void>> write(storage::PreferenceStore &store, T value) const;

private:
    std::optional<T> decode(const storage::PreferenceStore &store) const;
    std::optional<qsizetype> positionOf(T value) const;
};

template <class T>
constexpr Setting<T> flag(QStringView fieldName, T SettingsState::*field, QStringView key, T fallback)
{
    static_assert(std::is_same_v<T, bool>);
    return {.field = field, .fieldName = fieldName, .key = key, .encoding = Encoding::flag, .fallback = fallback};
}

template <class T>
constexpr Setting<T> integer(QStringView fieldName, T SettingsState::*field, QStringView key, T fallback,
                             qint64 minimum, qint64 maximum = std::numeric_limits<int>::max())
{
    static_assert(std::is_same_v<T, int>);
    return {.field = field,
            .fieldName = fieldName,
            .key = key,
            .encoding = Encoding::integer,
            .fallback = fallback,
            .minimum = minimum,
            .maximum = maximum};
}

template <class T, std::size_t N>
constexpr Setting<T> byPosition(QStringView fieldName, T SettingsState::*field, QStringView key, T fallback,
                                const std::array<T, N> &values)
{
    static_assert(std::is_enum_v<T>);
    return {.field = field,
            .fieldName = fieldName,
            .key = key,
            .encoding = Encoding::position,
            .fallback = fallback,
            .values = values};
}

template <class T, std::size_t N>
constexpr Setting<T> byName(QStringView fieldName, T SettingsState::*field, QStringView key, T fallback,
                            const std::array<T, N> &values)
{
    static_assert(std::is_enum_v<T>);
    return {.field = field,
            .fieldName = fieldName,
            .key = key,
            .encoding = Encoding::name,
            .fallback = fallback,
            .values = values};
}

namespace detail {
// A finished write that stored nothing.
QCoro::Task<Result<void>> refuseWrite(QString message);
} // namespace detail

template <class T>
bool Setting<T>::accepts(T value) const
{
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_same_v<T, int>)
        return value >= minimum && value <= maximum;
    else
        return positionOf(value).has_value();
}

template <class T>
T Setting<T>::read(const storage::PreferenceStore &store) const
{
    if (auto stored = decode(store))
        return *stored;
    return defaultFrom ? defaultFrom->read(store) : fallback;
}

template <class T>
QCoro::Task<Result<void>> Setting<T>::write(storage::PreferenceStore &store, T value) const
{
    if (!writable)
        return detail::refuseWrite(key.toString() + QStringLiteral(" is read only"));
    if (!accepts(value)) {
        return detail::refuseWrite(QStringLiteral("Value out of range for ") + key.toString() + QStringLiteral(": ")
                                   + QString::number(static_cast<qint64>(value)));
    }
    if constexpr (std::is_same_v<T, bool>)
        return store.setBool(key.toString(), value);
    else if constexpr (std::is_same_v<T, int>)
        return store.setInt(key.toString(), value);
    else if (encoding == Encoding::name)
        return store.setString(key.toString(), name(value));
    else
        return store.setInt(key.toString(), *positionOf(value));
}

template <class T>
std::optional<T> Setting<T>::decode(const storage::PreferenceStore &store) const
{
    if constexpr (std::is_same_v<T, bool>) {
        return store.getBool(key.toString());
    } else if constexpr (std::is_same_v<T, int>) {
        const auto stored = store.getInt(key.toString());
        if (!stored || *stored < minimum || *stored > maximum)
            return std::nullopt;
        return static_cast<int>(*stored);
    } else if (encoding == Encoding::name) {
        const auto stored = store.getString(key.toString());
        for (const T value : values) {
            if (stored && name(value) == *stored)
                return value;
        }
        return std::nullopt;
    } else {
        const auto stored = store.getInt(key.toString());
        if (!stored || *stored < 0 || *stored >= static_cast<qint64>(values.size()))
            return std::nullopt;
        return values[static_cast<std::size_t>(*stored)];
    }
}

template <class T>
std::optional<qsizetype> Setting<T>::positionOf(T value) const
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == value)
            return static_cast<qsizetype>(i);
    }
    return std::nullopt;
}

} // namespace velmo::settings
