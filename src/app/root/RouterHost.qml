import QtQuick
import QtQuick.Controls

// Shows the router's pages in a StackView: go() replaces the stack, push() and pop() follow it.
// Each screen gets its page as the property `routePage`.
StackView {
    id: stack
    property var router: null

    function show(page, replaceAll) {
        if (!page)
            return
        if (replaceAll)
            stack.replace(null, page.screen, { routePage: page })
        else
            stack.push(page.screen, { routePage: page })
    }

    // The router is built before the window: show where it already is.
    onRouterChanged: if (router) show(router.currentPage, true)

    Connections {
        target: stack.router
        function onReplaced(page) { stack.show(page, true) }
        function onPushed(page) { stack.show(page, false) }
        function onPopped() { if (stack.depth > 1) stack.pop() }
    }
}
