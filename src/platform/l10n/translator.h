#pragma once

#include "platform/result/failure.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTranslator;

namespace velmo::storage {
class PreferenceStore;
}

namespace velmo::l10n {

// Translation files
// -----------------
// One JSON file per language, "<folder>/<language>.json" (the app embeds them under
// ":/assets/translations"). The file is one flat object from key to entry, kept sorted by key:
//
//   {
//     "app_title": "Korvel Velmo",
//     "downloads_count": { "zero": "No downloads", "one": "One download", "other": "{n} downloads" },
//     "welcome_user": "Welcome, {}!"
//   }
//
// - A plain entry is a text. "{}" placeholders are filled, in order, with the arguments; a
//   placeholder without an argument stays as "{}", arguments without a placeholder are ignored.
// - A plural entry is an object with any of "zero", "one", "two" and "other". The form is chosen
//   by the number alone, the same in every language: 0 "zero", 1 "one", 2 "two", anything else
//   "other"; a missing form falls back to "other". Inside a plural text "{n}" is the number and
//   "{}" the arguments as above. tr() on a plural entry gives its "other" form; plural() on a
//   plain entry gives the text.
// - A key missing from the file of the language in use shows the key itself. It is deliberately
//   not looked up in the fallback language: a missing text is visible, not silently English.

// The languages the app is translated into, in order of preference.
QStringList supportedLanguages(); // "es", "en"
QString fallbackLanguage();       // "en"
// The preference key of a language chosen outside the app (nothing in the app writes it).
QString localePreferenceKey(); // "locale"

// The language in use: the stored one when there is one ("es", "es_ES" and "es-ES" all mean
// "es"), else the system's; a language that is not supported gives the fallback.
QString resolveLanguage(const std::optional<QString> &stored, const QLocale &system);
QString resolveLanguage(const storage::PreferenceStore *store, const QLocale &system = QLocale::system());

// "zero", "one", "two" or "other".
QString pluralForm(qint64 count);

class Translator {
public:
    // Reads "<folder>/<language>.json". Fails when the file is missing or is not a JSON object.
    static Result<Translator> load(const QString &folder, const QString &language);

    const QString &language() const { return m_language; }
    bool contains(const QString &key) const { return m_entries.contains(key); }

    QString tr(const QString &key, const QStringList &args = {}) const;
    QString plural(const QString &key, qint64 count, const QStringList &args = {}) const;

private:
    struct Entry {
        QString text;                  // plain entry
        QHash<QString, QString> forms; // plural entry: form name -> text
        bool isPlural = false;
    };

    Translator(QString language, QHash<QString, Entry> entries);

    QString m_language;
    QHash<QString, Entry> m_entries;
};

// Installs Qt's own translations of the standard controls ("qt_<language>.qm" from Qt's
// translations folder) into the application. The translation stays installed while the returned
// object lives; none when Qt has no file for the language.
std::unique_ptr<QTranslator> installQtTranslations(const QString &language);

} // namespace velmo::l10n
