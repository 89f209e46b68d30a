import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.Widgets
import Velmo.App

// The root view: the main window with the app's one dark theme and the router's page stack.
ApplicationWindow {
    id: window

    x: 10
    y: 10
    width: 1280
    height: 720
    minimumWidth: 480
    minimumHeight: 360
    visible: true
    title: app.title

    Material.theme: Material.Dark
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.background
    Material.foreground: Theme.textOnSurface

    // There is no light theme: every theme mode shows the same colours, changes animate anyway.
    color: Theme.background
    Behavior on color {
        ColorAnimation { duration: Theme.themeAnimationMs; easing.type: Easing.Linear }
    }

    AppViewModel { id: app }

    // Hands this window to the router's navigator key: dialogs anywhere in the app open over the
    // whole window with `import Velmo.Router` and `parent: RootNavigator.overlay` (C++:
    // core::rootNavigatorKey.overlay()).
    RouterHost {
        objectName: "routerHost"
        anchors.fill: parent
        router: app.router
    }

    // Over every page: what a screen that closed itself had to say.
    AppNoticeHost {
        anchors.fill: parent
    }
}
