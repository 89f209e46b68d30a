#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// Where the library screens' cards lead, for QML: an item's detail page, and back.
class LibraryNavigator : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Made by its engine through create(), over the engine's container.
    explicit LibraryNavigator(state::Container *container);
    static LibraryNavigator *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    Q_INVOKABLE void openDetail(const QString &itemId);
    // Closes the page on top.
    Q_INVOKABLE void back();
};

} // namespace velmo::library
