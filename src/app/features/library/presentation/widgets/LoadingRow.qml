pragma ComponentBehavior: Bound

import QtQuick
import Velmo.Widgets

// A home row's shape while it loads: a bar for the title and five poster blocks over two short
// text bars, in the row's geometry.
Item {
    id: root
    objectName: "loadingRow"

    property int cardCount: 5
    property int cardWidth: 140
    property int rowHeight: 260
    property bool captions: true

    implicitHeight: 28 + 8 + rowHeight
    Accessible.ignored: true

    Skeleton {
        x: 16
        width: 160
        height: 24
    }

    Row {
        x: 16
        y: 36
        spacing: 12
        Repeater {
            model: root.cardCount
            Column {
                width: root.cardWidth
                spacing: 6
                Skeleton {
                    width: parent.width
                    height: Math.min(parent.width * 3 / 2, root.rowHeight - (root.captions ? 40 : 0))
                    radius: 8
                }
                Skeleton {
                    visible: root.captions
                    width: parent.width * 0.8
                    height: 12
                }
                Skeleton {
                    visible: root.captions
                    width: parent.width * 0.5
                    height: 10
                }
            }
        }
    }
}
