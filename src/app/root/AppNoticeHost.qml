import QtQuick
import Velmo.Widgets

// The snack bar over every page: what a screen that closed itself had to say (AppNotices).
SnackBarHost {
    id: host
    objectName: "appNoticeHost"

    Connections {
        target: AppNotices
        function onPosted(text) { host.show(text, { floating: true }) }
    }
}
