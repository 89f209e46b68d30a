/*
 * Gives SettingsState its defaults and its text form by walking kStateSettings, so both follow the
 * table's entries and their order without naming a field.
 */
#include "app/core/settings/settings_table.h"

namespace velmo::settings {

namespace {

QString valueText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(int value)
{
    return QString::number(value);
}

template <class E>
requires std::is_enum_v<E> QString valueText(E value)
{
    return textForm(value);
}

} // namespace

SettingsState::SettingsState()
{
    forEachStateSetting([this](const auto &setting) { this->*setting.field = setting.fallback; });
}

QString SettingsState::toString() const
{
    QString text = QStringLiteral("SettingsState(");
    bool first = true;
    forEachStateSetting([&](const auto &setting) {
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        // The overload is chosen by the field's type at compile time: 5 prints as "5",
        // ThemeMode::dark as "ThemeMode.dark".
        text += setting.fieldName + QStringLiteral(": ") + valueText(this->*setting.field);
    });
    return text + QStringLiteral(")");
}

} // namespace velmo::settings
