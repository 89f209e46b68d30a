pragma ComponentBehavior: Bound

import QtQuick
import Velmo.Widgets

// The catalogue grid's shape while its first page loads: twelve placeholder cells in the grid's
// geometry.
Item {
    id: root

    property int columns: 1
    property real cellWidth: 160
    property real cellHeight: 160 / 0.55
    property int spacing: 12

    clip: true
    Accessible.ignored: true

    Grid {
        x: 16
        y: 16
        columns: root.columns
        spacing: root.spacing
        Repeater {
            model: 12
            Column {
                width: root.cellWidth
                height: root.cellHeight
                spacing: 8
                Skeleton {
                    width: parent.width
                    height: parent.height - 36
                    radius: 8
                }
                Skeleton {
                    width: parent.width * 0.8
                    height: 12
                }
            }
        }
    }
}
