#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo::library {

// The router as a library screen uses it from QML: closing its own page.
class ScreenNavigator : public state::ViewModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using state::ViewModel::ViewModel;

    // Pops the top page when one lies below it; false when there is nothing to go back to.
    Q_INVOKABLE bool pop();
};

} // namespace velmo::library
