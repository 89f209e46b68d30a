/*
 * Loads one language's texts from a JSON file and looks them up by key, filling placeholders on
 * the way out. The language is resolved first, from a stored preference or the system locale, and
 * its code then names the file to load. Loading turns each JSON member into a plain or plural
 * entry, and lookups afterwards read only that table. A lookup that finds no usable text returns
 * the key itself. Qt's own control texts are installed separately.
 */
#include "platform/l10n/translator.h"

#include "platform/json/bounded_json.h"

#include "platform/storage/preference_store.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace velmo::l10n {

namespace {

using Json = nlohmann::ordered_json;

// Cuts a locale name at its first separator and lower-cases the rest, so " es_ES.UTF-8" gives
// "es". Text without a separator is kept whole.
QString languageCode(const QString &text)
{
    QString code = text.trimmed();
    const auto cut = code.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    if (cut >= 0)
        code.truncate(cut);
    return code.toLower();
}

// Copies the text in one pass, replacing placeholders as they are met. Inserted arguments are not
// scanned again, so an argument containing "{}" appears literally. For example, "{} of {}" with
// the single argument "3" gives "3 of {}".
QString fill(const QString &text, const QStringList &args, const std::optional<qint64> &count)
{
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('{') && i + 1 < text.size()) {
            if (text[i + 1] == QLatin1Char('}') && next < args.size()) {
                out += args[next++];
                ++i;
                continue;
            }
            // Without a count, as when called from tr(), "{n}" stays in the text. The number is
            // written without digit grouping.
            if (count && text.mid(i, 3) == QLatin1String("{n}")) {
                out += QString::number(*count);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

QStringList supportedLanguages()
{
    return {QStringLiteral("es"), QStringLiteral("en")};
}

QString fallbackLanguage()
{
    return QStringLiteral("en");
}

QString localePreferenceKey()
{
    return QStringLiteral("locale");
}

QString resolveLanguage(const std::optional<QString> &stored, const QLocale &system)
{
    // A blank preference counts as none and lets the system language decide. A stored but
    // unsupported one, such as "fr", goes straight to the fallback without consulting the system.
    const QString wanted = stored && !stored->trimmed().isEmpty()
        ? languageCode(*stored)
        : languageCode(QLocale::languageToCode(system.language()));
    return supportedLanguages().contains(wanted) ? wanted : fallbackLanguage();
}

QString resolveLanguage(const storage::PreferenceStore *store, const QLocale &system)
{
    return resolveLanguage(store ? store->getString(localePreferenceKey()) : std::nullopt, system);
}

QString pluralForm(qint64 count)
{
    // Only these exact values have their own form; negative counts such as -1 take "other".
    switch (count) {
    case 0:
        return QStringLiteral("zero");
    case 1:
        return QStringLiteral("one");
    case 2:
        return QStringLiteral("two");
    default:
        return QStringLiteral("other");
    }
}

Translator::Translator(QString language, QHash<QString, Entry> entries)
    : m_language(std::move(language)), m_entries(std::move(entries))
{}

Result<Translator> Translator::load(const QString &folder, const QString &language)
{
    const QString path = folder + QLatin1Char('/') + language + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not read the translations ") + path + QStringLiteral(": ")
                    + file.errorString());
    const QByteArray bytes = file.readAll();
    // Malformed and too deeply nested text both come back as a discarded value, so the check below
    // handles them without a try block.
    const Json document =
        json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), /*allowExceptions=*/false);
    if (document.is_discarded() || !document.is_object())
        return fail(QStringLiteral("The translations ") + path + QStringLiteral(" are not a JSON object"));

    QHash<QString, Entry> entries;
    for (const auto &item : document.items()) {
        const auto &value = item.value();
        Entry entry;
        if (value.is_string()) {
            entry.text = QString::fromStdString(value.get<std::string>());
        } else if (value.is_object()) {
            entry.isPlural = true;
            for (const auto &form : value.items()) {
                // Forms that are not strings are dropped one by one; the entry stays plural even
                // if none remain.
                if (form.value().is_string())
                    entry.forms.insert(QString::fromStdString(form.key()),
                                       QString::fromStdString(form.value().get<std::string>()));
            }
        } else {
            continue; // not a text: the key shows as itself
        }
        entries.insert(QString::fromStdString(item.key()), std::move(entry));
    }
    return Translator(language, std::move(entries));
}

QString Translator::tr(const QString &key, const QStringList &args) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return key;
    if (!it->isPlural)
        return fill(it->text, args, std::nullopt);
    // With no number to choose by, "other" is the only form tried; an entry lacking it shows its
    // key.
    const auto other = it->forms.constFind(QStringLiteral("other"));
    return other == it->forms.cend() ? key : fill(*other, args, std::nullopt);
}

QString Translator::plural(const QString &key, qint64 count, const QStringList &args) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return key;
    if (!it->isPlural)
        return fill(it->text, args, count);
    // A count of 2 looks for "two" first and then "other". The original count is still what fills
    // "{n}", whichever form is used.
    auto form = it->forms.constFind(pluralForm(count));
    if (form == it->forms.cend())
        form = it->forms.constFind(QStringLiteral("other"));
    return form == it->forms.cend() ? key : fill(*form, args, count);
}

std::unique_ptr<QTranslator> installQtTranslations(const QString &language)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qt_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // The application keeps only a pointer, so ownership stays with the caller; destroying the
    // translator also removes it from the application.
    if (!QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace velmo::l10n
