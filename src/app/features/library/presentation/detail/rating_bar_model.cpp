/*
 * Keeps two ratings side by side: the one the page last read and the one on display, which a
 * choice changes before the catalog has answered. choose() turns an entry into a rating value, and
 * send() displays it, stores it and then either has the item's detail read again or puts the
 * former value back. Labels and index are derived from the displayed value, so one ratingChanged()
 * refreshes them together.
 */
#include "app/features/library/presentation/detail/rating_bar_model.h"

#include "app/core/catalog/media_repository_provider.h"
#include "app/core/library/library_providers.h"
#include "app/features/library/presentation/detail/detail_texts.h"
#include "platform/security/redactor.h"

#include <QPointer>

#include <cmath>

namespace velmo::library {

RatingBarModel::RatingBarModel(QObject *parent) : state::ViewModel(parent) {}

void RatingBarModel::setItemId(const QString &id)
{
    if (id == m_itemId)
        return;
    m_itemId = id;
    Q_EMIT ratingChanged();
}

void RatingBarModel::setRating(const QVariant &rating)
{
    bool isNumber = false;
    const double number = rating.toDouble(&isNumber);
    // A null variant, or one that does not convert to a number, counts as no rating. A plain 0
    // converts, so it stays a rating and differs from none.
    const std::optional<double> given =
        rating.isValid() && !rating.isNull() && isNumber ? std::optional(number) : std::nullopt;
    // Only a different rating replaces what is shown: an equal one keeps a choice on its way.
    if (given == m_rating)
        return;
    m_rating = given;
    m_shown = given;
    Q_EMIT ratingChanged();
}

QStringList RatingBarModel::entries() const
{
    QStringList texts{translated(QStringLiteral("unrated"))};
    for (int n = 1; n <= 5; ++n)
        texts << translatedPlural(QStringLiteral("rate_stars"), n);
    return texts;
}

std::optional<int> RatingBarModel::stars() const
{
    if (!m_shown)
        return std::nullopt;
    // A rating of 7.0 gives 3.5 and so 4 stars; 0.5 gives 0.25 and so 0 stars.
    return int(std::round(*m_shown / 2)); // halves away from zero
}

int RatingBarModel::selectedIndex() const
{
    const auto n = stars();
    if (!n)
        return 0;
    // Zero stars must not become entry 0, which stands for no rating at all, hence -1.
    return *n >= 1 && *n <= 5 ? *n : -1;
}

QString RatingBarModel::accessibleLabel() const
{
    const auto n = stars();
    const QString value =
        n ? translatedPlural(QStringLiteral("rate_stars"), *n) : translated(QStringLiteral("unrated"));
    return translated(QStringLiteral("rating_label"), {value});
}

void RatingBarModel::choose(int entry)
{
    if (!container() || entry < 0 || entry > 5)
        return;
    send(entry == 0 ? std::nullopt : std::optional<double>(entry * 2.0));
}

QCoro::Task<> RatingBarModel::send(std::optional<double> value)
{
    // The model may be destroyed during either wait, so self is checked after each before a member
    // is touched. The item id is copied because setItemId() can change it meanwhile.
    QPointer<RatingBarModel> self(this);
    auto *const c = container();
    const QString itemId = m_itemId;
    auto catalogReady = c->future(catalog::mediaRepositoryProvider);
    const auto catalog = co_await catalogReady;
    if (!self)
        co_return;
    const auto previous = m_shown;
    m_shown = value;
    Q_EMIT ratingChanged();
    auto updating = catalog->updateItemRating(itemId, value);
    const auto done = co_await updating;
    if (!self)
        co_return;
    if (!done) {
        m_shown = previous;
        Q_EMIT ratingChanged();
        Q_EMIT failed(QStringLiteral("Error updating rating: ") + security::redact(done.error().message()));
        co_return;
    }
    c->invalidate(itemDetailProvider(itemId));
}

} // namespace velmo::library
