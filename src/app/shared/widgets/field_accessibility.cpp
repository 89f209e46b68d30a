#include "app/shared/widgets/field_accessibility.h"

#include <QAccessible>
#include <QtQuick/private/qaccessiblequickitem_p.h>

#include <mutex>

namespace velmo {

namespace {

// Qt's own interface, with the name from FieldAccessibility and a hidden text masked.
class NamedFieldAccessible final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name) {
            if (const auto name = FieldAccessibility::nameOf(object()); name && !name->isEmpty())
                return *name;
        }
        if (type == QAccessible::Value && hidesText())
            return shownText();
        return QAccessibleQuickItem::text(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        if (hidesText())
            return shownText().mid(startOffset, endOffset - startOffset);
        return QAccessibleQuickItem::text(startOffset, endOffset);
    }

private:
    // Any echo mode but TextInput.Normal.
    bool hidesText() const { return object()->property("echoMode").toInt() != 0; }
    QString shownText() const { return object()->property("displayText").toString(); }
};

QAccessibleInterface *namedFieldFactory(const QString &, QObject *object)
{
    if (!object || !object->inherits("QQuickTextInput") || !FieldAccessibility::nameOf(object))
        return nullptr;
    return new NamedFieldAccessible(static_cast<QQuickItem *>(object));
}

// Installed once a field asks for it, which is after the first window has put up Qt Quick's own
// factory: the factory installed last is asked first.
void installFactory()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&namedFieldFactory); });
}

} // namespace

FieldAccessibility::FieldAccessibility(QObject *field) : QObject(field)
{
    installFactory();
    // Qt may have made the field's interface already, while the field was being set up.
    if (!QAccessible::isActive())
        return;
    if (auto *existing = QAccessible::queryAccessibleInterface(field);
        existing && !dynamic_cast<NamedFieldAccessible *>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

FieldAccessibility *FieldAccessibility::qmlAttachedProperties(QObject *field)
{
    return new FieldAccessibility(field);
}

std::optional<QString> FieldAccessibility::nameOf(const QObject *field)
{
    const auto *attached =
        qobject_cast<const FieldAccessibility *>(qmlAttachedPropertiesObject<FieldAccessibility>(field, false));
    if (!attached)
        return std::nullopt;
    return attached->m_name;
}

void FieldAccessibility::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    if (auto *field = parent(); field && QAccessible::isActive()) {
        QAccessibleEvent event(field, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace velmo
