#pragma once

#include "platform/state/container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <functional>
#include <vector>

class QQmlEngine;

namespace velmo::state {

// Makes `container` the one every ViewModel created by `engine` uses.
void attachContainer(QQmlEngine &engine, Container &container);
// The container attached to the engine that created `object`, or nullptr.
Container *containerOf(const QObject *object);
// The container attached to `engine`, or nullptr (for QML singletons, which their engine makes).
Container *containerOf(const QQmlEngine *engine);

// Base of the QObjects that QML screens talk to. A view model reaches cells only through RAII
// subscriptions, so destroying it (the screen goes away) lets auto-dispose cells go as well.
//
//   class SplashViewModel : public state::ViewModel {
//       Q_OBJECT
//       QML_ELEMENT
//       Q_PROPERTY(bool loading READ loading NOTIFY changed)
//   protected:
//       void start() override {
//           watch(authControllerProvider, [this](const auto &v) { m_loading = v.isLoading(); Q_EMIT changed(); });
//       }
//   };
//
// Created from QML, it finds the container through its engine when the component is complete;
// created from C++ (tests), call setContainer(). Name the base in full (`velmo::state::ViewModel`):
// the QML type tooling finds a base class only by its full name.
class ViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit ViewModel(QObject *parent = nullptr);
    ~ViewModel() override;

    void setContainer(Container *container);
    Container *container() const { return m_container; }

    void classBegin() override {}
    void componentComplete() override;

protected:
    // Called once, as soon as the container is known: set up watches here.
    virtual void start() {}

    // Calls `onChange` with the cell's current value now and with every later one.
    template <class V>
    void watch(const Cell<V> &cell, std::type_identity_t<std::function<void(const V &)>> onChange)
    {
        m_subscriptions.push_back(m_container->listen(cell, std::move(onChange), true));
    }
    void dropSubscriptions() { m_subscriptions.clear(); }

private:
    void startOnce();

    Container *m_container = nullptr;
    bool m_started = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace velmo::state
