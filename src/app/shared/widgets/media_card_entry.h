#pragma once

#include "app/shared/widgets/media_item_ref.h"

#include <QMetaType>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmo {

// Everything one media card shows and offers, read at once from its list's row (role `card`).
// The card reads these typed fields in compiled bindings, so a grid that makes and drops cards
// while it scrolls turns none of its texts into script strings, each of which the script heap
// counts towards its next collection. A default entry (no item) is a skeleton card.
class MediaCardEntry {
    Q_GADGET
    QML_VALUE_TYPE(mediaCardEntry)
    Q_PROPERTY(bool valid READ valid)
    Q_PROPERTY(QString itemId MEMBER itemId)
    // Empty for none.
    Q_PROPERTY(QUrl imageUrl MEMBER imageUrl)
    // Without its place in a section.
    Q_PROPERTY(QString label MEMBER label)
    // Width ÷ height.
    Q_PROPERTY(double aspectRatio MEMBER aspectRatio)
    // 0..1, or -1 for none.
    Q_PROPERTY(double progress MEMBER progress)
    // "" for no badge.
    Q_PROPERTY(QString unplayedText MEMBER unplayedText)
    Q_PROPERTY(QStringList onlineActions MEMBER onlineActions)
    Q_PROPERTY(QStringList offlineActions MEMBER offlineActions)
    // The MediaItemRef the card's actions act on.
    Q_PROPERTY(QVariant item READ itemValue)

public:
    bool valid() const { return item.valid(); }
    QVariant itemValue() const { return QVariant::fromValue(item); }

    bool operator==(const MediaCardEntry &) const = default;

    QString itemId;
    QUrl imageUrl;
    QString label;
    double aspectRatio = 2.0 / 3.0;
    double progress = -1;
    QString unplayedText;
    QStringList onlineActions;
    QStringList offlineActions;
    MediaItemRef item;
};

} // namespace velmo

Q_DECLARE_METATYPE(velmo::MediaCardEntry)
