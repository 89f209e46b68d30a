/*
 * Ties view models to a container through a raw pointer kept as a dynamic property on the QML
 * engine. A view model takes that pointer at component completion unless setContainer() came
 * first. Both paths end in startOnce().
 */
#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::state {

namespace {
constexpr const char *kContainerProperty = "_velmo_state_container";
}

void attachContainer(QQmlEngine &engine, Container &container)
{
    engine.setProperty(kContainerProperty, QVariant::fromValue<void *>(&container));
}

Container *containerOf(const QObject *object)
{
    return containerOf(object ? qmlEngine(object) : nullptr);
}

Container *containerOf(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An engine without the property gives an invalid QVariant, which converts to a null pointer.
    return static_cast<Container *>(engine->property(kContainerProperty).value<void *>());
}

ViewModel::ViewModel(QObject *parent) : QObject(parent) {}

ViewModel::~ViewModel() = default;

void ViewModel::setContainer(Container *container)
{
    m_container = container;
    startOnce();
}

void ViewModel::componentComplete()
{
    if (!m_container)
        m_container = containerOf(this);
    startOnce();
}

void ViewModel::startOnce()
{
    if (m_started || !m_container)
        return;
    m_started = true;
    start();
}

} // namespace velmo::state
