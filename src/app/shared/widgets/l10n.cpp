/*
 * Keeps one translator for the whole process behind static accessors, so the QML singleton and C++
 * callers read the same one. Until it is set, lookups return the key itself and the language is
 * the fallback one.
 */
#include "app/shared/widgets/l10n.h"

namespace velmo {

namespace {
std::shared_ptr<const l10n::Translator> &current()
{
    // Built on the first call, so callers don't depend on static initialisation order.
    static std::shared_ptr<const l10n::Translator> translator;
    return translator;
}
} // namespace

L10n::L10n(QObject *parent) : QObject(parent) {}

void L10n::setTranslator(std::shared_ptr<const l10n::Translator> translator)
{
    current() = std::move(translator);
}

std::shared_ptr<const l10n::Translator> L10n::translator()
{
    return current();
}

QString L10n::language() const
{
    const auto &t = current();
    return t ? t->language() : l10n::fallbackLanguage();
}

QString L10n::tr(const QString &key, const QStringList &args) const
{
    const auto &t = current();
    return t ? t->tr(key, args) : key;
}

QString L10n::plural(const QString &key, qint64 count, const QStringList &args) const
{
    const auto &t = current();
    return t ? t->plural(key, count, args) : key;
}

} // namespace velmo
