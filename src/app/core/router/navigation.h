#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

namespace velmo::state {
class Container;
}

namespace velmo::core {

// The app's router as QML uses it: the route names as constants, the locations with an id built
// here (the id percent-encoded), and go, push and pop on the router of the engine's container.
//
//   import Velmo.Navigation
//   onClicked: Navigation.go(Navigation.home)
//   onOpened: (itemId) => Navigation.push(Navigation.detailOf(itemId))
//
// A location built from an empty id is empty, and navigating to an empty location does nothing.
class AppNavigation : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    QML_SINGLETON
    Q_PROPERTY(QString splash READ splash CONSTANT)
    Q_PROPERTY(QString login READ login CONSTANT)
    Q_PROPERTY(QString home READ home CONSTANT)
    Q_PROPERTY(QString downloads READ downloads CONSTANT)
    Q_PROPERTY(QString manageLibraries READ manageLibraries CONSTANT)

public:
    // Made by its engine through create(), over the engine's container.
    explicit AppNavigation(state::Container *container, QObject *parent = nullptr);
    static AppNavigation *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString splash() const;
    QString login() const;
    QString home() const;
    QString downloads() const;
    QString manageLibraries() const;
    Q_INVOKABLE QString detailOf(const QString &itemId) const;
    Q_INVOKABLE QString libraryOf(const QString &libraryId) const;
    Q_INVOKABLE QString playerOf(const QString &itemId) const;

    // The whole stack becomes the page of `location`.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    // Puts the page of `location` on top; `extra` as the router takes it from QML.
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    // Closes the page on top; false when none lies below it.
    Q_INVOKABLE bool pop();

private:
    state::Container *m_container = nullptr;
};

} // namespace velmo::core
