/*
 * Reads a navigation's extra as a duration, text or a map, and names its kind for error texts.
 * Values are looked up by exact type through as<T>(), which sees a plain C++ value as well as one
 * inside a QVariant. The optional readers test for nothing first, then for the wanted kind, and
 * otherwise return the error worded by wrongKind().
 */
#include "platform/router/route_extra.h"

#include <QJSValue>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cxxabi.h>
#include <memory>

namespace velmo::router {

namespace {

using std::chrono::milliseconds;

// The cast truncates towards zero, so 1500 microseconds become 1 ms.
template <class D>
std::optional<milliseconds> chronoOf(const Extra &extra)
{
    if (const auto *value = extra.as<D>())
        return std::chrono::duration_cast<milliseconds>(*value);
    return std::nullopt;
}

// The lookup matches exact types, so each unit is tried in turn; a duration of a type not listed,
// such as one counted in double, is not found.
std::optional<milliseconds> anyChrono(const Extra &extra)
{
    using namespace std::chrono;
    for (auto read : {&chronoOf<milliseconds>, &chronoOf<seconds>, &chronoOf<microseconds>, &chronoOf<nanoseconds>,
                      &chronoOf<minutes>, &chronoOf<hours>}) {
        if (auto value = read(extra))
            return value;
    }
    return std::nullopt;
}

bool isNumber(const QMetaType &type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString demangled(const char *name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence the std::free deleter. If it fails,
    // the raw name is used.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

} // namespace

Extra Extra::fromQml(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return Extra(std::any(value.value<QJSValue>().toVariant()), true);
    return Extra(std::any(value), true);
}

bool Extra::isNone() const
{
    if (!m_value.has_value())
        return true;
    // An undefined from JS arrives as an invalid QVariant and a null as one holding nullptr, so
    // both count as nothing.
    if (const auto *v = variant())
        return !v->isValid() || v->metaType() == QMetaType::fromType<std::nullptr_t>();
    return false;
}

std::optional<milliseconds> Extra::duration() const
{
    if (auto value = anyChrono(*this))
        return value;
    const auto *v = variant();
    if (!m_fromQml || !v || !isNumber(v->metaType()))
        return std::nullopt;
    const double ms = v->toDouble();
    // llround has no defined result for NaN or infinity.
    if (!std::isfinite(ms))
        return std::nullopt;
    return milliseconds(std::llround(ms));
}

std::optional<QString> Extra::text() const
{
    if (const auto *value = as<QString>())
        return *value;
    return std::nullopt;
}

std::optional<QHash<QString, Extra>> Extra::map() const
{
    QHash<QString, Extra> entries;
    if (const auto *cpp = as<ExtraMap>()) {
        for (auto it = cpp->cbegin(); it != cpp->cend(); ++it)
            entries.insert(it.key(), Extra(it.value(), m_fromQml));
        return entries;
    }
    if (const auto *variants = as<QVariantMap>()) {
        // Each entry is wrapped as a QVariant and keeps the QML flag, so a number in a JS object
        // still reads as milliseconds and a null entry as nothing.
        for (auto it = variants->cbegin(); it != variants->cend(); ++it)
            entries.insert(it.key(), Extra(std::any(it.value()), m_fromQml));
        return entries;
    }
    return std::nullopt;
}

QString Extra::kind() const
{
    if (isNone())
        return QStringLiteral("nothing");
    // Asks anyChrono() rather than duration(), so that a number from QML is reported as a number.
    if (anyChrono(*this))
        return QStringLiteral("a duration");
    if (text())
        return QStringLiteral("text");
    if (as<ExtraMap>() || as<QVariantMap>())
        return QStringLiteral("a map");
    if (const auto *v = variant()) {
        if (isNumber(v->metaType()))
            return QStringLiteral("a number");
        if (v->metaType() == QMetaType::fromType<QVariantList>())
            return QStringLiteral("a list");
        return QString::fromUtf8(v->metaType().name());
    }
    return demangled(m_value.type().name());
}

ExtraResult<std::optional<milliseconds>> Extra::optionalDuration(const QString &what) const
{
    // A missing extra is a success holding an empty optional, which callers can tell apart from
    // the error for a wrong kind.
    if (isNone())
        return std::nullopt;
    if (auto value = duration())
        return value;
    return std::unexpected(wrongKind(what, QStringLiteral("a duration")));
}

ExtraResult<std::optional<QString>> Extra::optionalText(const QString &what) const
{
    if (isNone())
        return std::nullopt;
    if (auto value = text())
        return value;
    return std::unexpected(wrongKind(what, QStringLiteral("text")));
}

ExtraTypeError Extra::wrongKind(const QString &what, const QString &expected) const
{
    return ExtraTypeError(what + QStringLiteral(" must be ") + expected + QStringLiteral(" or nothing, not ") + kind());
}

} // namespace velmo::router
