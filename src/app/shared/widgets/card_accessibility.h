#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace velmo {

// Named actions of a control for assistive tools, beside its press: a screen reader lists them
// by name ("Play", "Mark as watched", ...) and runs one with actionRequested(index). The names
// are given as they are, or as translation keys that are translated only when a tool asks: a
// grid makes and drops many cards that no tool ever reads.
//
//   MediaCard { CardAccessibility.actionNames: [L10n.tr("play")]; CardAccessibility.onActionRequested: ... }
//   MediaCard { CardAccessibility.actionKeys: ["play"]; ... }
class CardAccessibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(velmo::CardAccessibility)
    QML_UNCREATABLE("CardAccessibility is an attached property of controls.")
    Q_PROPERTY(QStringList actionNames READ actionNames WRITE setActionNames NOTIFY actionNamesChanged)
    Q_PROPERTY(QStringList actionKeys READ actionKeys WRITE setActionKeys NOTIFY actionNamesChanged)

public:
    explicit CardAccessibility(QObject *control);

    static CardAccessibility *qmlAttachedProperties(QObject *control);
    // The attached object of `control`, or nullptr.
    static CardAccessibility *of(const QObject *control);

    // The given names, or the translations of the keys.
    QStringList actionNames() const;
    void setActionNames(const QStringList &names);
    QStringList actionKeys() const { return m_actionKeys; }
    void setActionKeys(const QStringList &keys);
    // Runs the action of that name; false for a name it does not offer.
    bool trigger(const QString &name);

Q_SIGNALS:
    void actionNamesChanged();
    void actionRequested(int index);

private:
    QStringList m_actionNames;
    QStringList m_actionKeys;
};

} // namespace velmo
