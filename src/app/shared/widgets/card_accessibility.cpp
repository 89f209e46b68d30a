/*
 * Gives a QML control's accessible interface extra named actions. The first attached object
 * installs cardFactory, which makes a CardAccessible for a quick item with a CardAccessibility
 * attached and returns null for other objects. A tool's request enters through doAction, goes to
 * trigger() on the attached object and leaves as actionRequested with the action's index, for QML
 * to handle.
 */
#include "app/shared/widgets/card_accessibility.h"

#include "app/shared/widgets/l10n.h"

#include <QAccessible>
#include <QtQuick/private/qaccessiblequickitem_p.h>

#include <mutex>

namespace velmo {

namespace {

// Qt's own interface of the control, with the named actions after its press.
class CardAccessible final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QStringList actionNames() const override
    {
        auto names = QAccessibleQuickItem::actionNames();
        if (const auto *card = CardAccessibility::of(object()))
            names += card->actionNames();
        return names;
    }

    void doAction(const QString &actionName) override
    {
        // The control's own names are tried first; one that trigger() does not offer, such as Qt's
        // press, goes on to the base class.
        if (auto *card = CardAccessibility::of(object()); card && card->trigger(actionName))
            return;
        QAccessibleQuickItem::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (const auto *card = CardAccessibility::of(object()); card && card->actionNames().contains(actionName))
            return {};
        return QAccessibleQuickItem::keyBindingsForAction(actionName);
    }
};

QAccessibleInterface *cardFactory(const QString &, QObject *object)
{
    // These checks make the static_cast below valid. A null return lets Qt ask the next factory.
    if (!object || !object->isQuickItemType() || !CardAccessibility::of(object))
        return nullptr;
    return new CardAccessible(static_cast<QQuickItem *>(object));
}

// Installed once a control asks for it, which is after Qt Quick's own factory: the factory
// installed last is asked first.
void installFactory()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&cardFactory); });
}

} // namespace

CardAccessibility::CardAccessibility(QObject *control) : QObject(control)
{
    installFactory();
    // Qt may have made the control's interface already, while it was being set up.
    if (!QAccessible::isActive())
        return;
    // With the cached interface gone, the next query runs through the factories again and can
    // reach cardFactory; otherwise the control would keep an interface without its named actions.
    if (auto *existing = QAccessible::queryAccessibleInterface(control);
        existing && !dynamic_cast<CardAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

CardAccessibility *CardAccessibility::qmlAttachedProperties(QObject *control)
{
    return new CardAccessibility(control);
}

CardAccessibility *CardAccessibility::of(const QObject *control)
{
    // The false means look up only: with true, a mere question from the factory would attach an
    // object to the item.
    return qobject_cast<CardAccessibility *>(qmlAttachedPropertiesObject<CardAccessibility>(control, false));
}

QStringList CardAccessibility::actionNames() const
{
    // Keys win when both lists are set.
    if (m_actionKeys.isEmpty())
        return m_actionNames;
    const auto translator = L10n::translator();
    QStringList names;
    names.reserve(m_actionKeys.size());
    // Without a translator the key stands in for its text, so positions still match m_actionKeys.
    for (const auto &key : m_actionKeys)
        names.append(translator ? translator->tr(key) : key);
    return names;
}

void CardAccessibility::setActionNames(const QStringList &names)
{
    if (names == m_actionNames)
        return;
    m_actionNames = names;
    Q_EMIT actionNamesChanged();
}

void CardAccessibility::setActionKeys(const QStringList &keys)
{
    if (keys == m_actionKeys)
        return;
    m_actionKeys = keys;
    Q_EMIT actionNamesChanged();
}

bool CardAccessibility::trigger(const QString &name)
{
    // The name is matched against the current texts: with keys "play" and "watched", the
    // translation of "watched" emits index 1.
    const auto index = actionNames().indexOf(name);
    if (index < 0)
        return false;
    Q_EMIT actionRequested(int(index));
    return true;
}

} // namespace velmo
