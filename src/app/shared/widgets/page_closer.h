#pragma once

#include "platform/state/view_model.h"

#include <QQmlEngine>

namespace velmo {

// Closes the page on top of the app's router, for a screen's back request: pops it when a page
// lies below it, else goes home.
class PageCloser : public velmo::state::ViewModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using state::ViewModel::ViewModel;

    Q_INVOKABLE void close();
};

} // namespace velmo
