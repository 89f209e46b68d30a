#pragma once

#include "platform/state/view_model.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace velmo::library {

// The user's rating of an item: none or one to five stars, sent as 2.0 .. 10.0. A choice shows at
// once; a refused one is taken back and told by failed().
//
// Entries: 0 is "unrated", n (1 to 5) is n stars.
class RatingBarModel : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY ratingChanged)
    // The item's rating as the page last read it: a number, or null/undefined for none.
    Q_PROPERTY(QVariant rating READ rating WRITE setRating NOTIFY ratingChanged)
    Q_PROPERTY(QStringList entries READ entries CONSTANT)
    // The entry shown as chosen; -1 when the rating matches none.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY ratingChanged)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY ratingChanged)

public:
    explicit RatingBarModel(QObject *parent = nullptr);

    QString itemId() const { return m_itemId; }
    void setItemId(const QString &id);
    QVariant rating() const { return m_rating ? QVariant(*m_rating) : QVariant(); }
    void setRating(const QVariant &rating);
    QStringList entries() const;
    int selectedIndex() const;
    QString accessibleLabel() const;
    std::optional<double> shownRating() const { return m_shown; }

    Q_INVOKABLE void choose(int entry);

Q_SIGNALS:
    void ratingChanged();
    void failed(const QString &text);

private:
    std::optional<int> stars() const;
    QCoro::Task<> send(std::optional<double> value);

    QString m_itemId;
    std::optional<double> m_rating;
    std::optional<double> m_shown;
};

} // namespace velmo::library
