import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// One configured source: its name (bold, with the badge "ACTIVO", for the active one), its kind
// and address on one line, and a bin that asks to delete it. The card of a source that is not
// active switches to it; the active one's card does nothing when pressed. For assistive tools
// the card's texts are one label, and only a card that switches is a button.
Rectangle {
    id: card

    property string serverName: ""
    property string serverUrl: ""
    // "JELLYFIN", "SFTP", "FTP"
    property string kindLabel: ""
    property bool isActive: false
    property string spokenLabel: ""

    signal choose()
    signal remove()

    implicitWidth: 320
    implicitHeight: Math.max(64, texts.implicitHeight + 24)
    radius: 12
    color: Theme.surfaceContainerHigh
    border.width: isActive ? 2 : 0
    border.color: isActive ? Theme.primary : Theme.transparent

    // An item rather than a button control: for the active source it is plain text to assistive
    // tools, and a control would insist on being a button.
    Item {
        id: area
        objectName: "chooseArea"
        anchors.left: parent.left
        anchors.right: bin.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        activeFocusOnTab: true

        readonly property bool hovered: pointer.containsMouse
        readonly property bool down: pointer.pressed

        function press() {
            if (!card.isActive)
                card.choose()
        }

        Accessible.role: card.isActive ? Accessible.StaticText : Accessible.Button
        Accessible.name: card.spokenLabel
        Accessible.focusable: true
        Accessible.onPressAction: area.press()

        Keys.onSpacePressed: (event) => { area.press(); event.accepted = true }
        Keys.onReturnPressed: (event) => { area.press(); event.accepted = true }
        Keys.onEnterPressed: (event) => { area.press(); event.accepted = true }

        MouseArea {
            id: pointer
            anchors.fill: parent
            hoverEnabled: !card.isActive
            cursorShape: card.isActive ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: area.press()
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.textOnSurface
            opacity: card.isActive ? 0 : area.down ? 0.12 : area.hovered ? 0.06 : 0
        }
        FocusRing {
            control: area
            anchors.margins: 2
            cornerRadius: 10
        }

        VelmoIcon {
            id: icon
            objectName: "serverIcon"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            glyph: "server"
            color: card.isActive ? Theme.primary : Theme.outline
        }

        Column {
            id: texts
            anchors.left: icon.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Row {
                width: parent.width
                spacing: 8
                Label {
                    id: title
                    objectName: "cardTitle"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + parent.spacing : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.serverName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontBodyLarge
                    font.weight: card.isActive ? Font.Bold : Font.Normal
                    color: Theme.textOnSurface
                    Accessible.ignored: true
                }
                Rectangle {
                    id: badge
                    objectName: "activeBadge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.isActive
                    width: badgeText.implicitWidth + 12
                    height: badgeText.implicitHeight + 4
                    radius: 4
                    color: Theme.primary
                    Accessible.ignored: true
                    Label {
                        id: badgeText
                        objectName: "activeBadgeText"
                        anchors.centerIn: parent
                        text: "ACTIVO"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontLabel - 1
                        font.weight: Font.Bold
                        color: Theme.textOnPrimary
                        Accessible.ignored: true
                    }
                }
            }
            Label {
                objectName: "cardSubtitle"
                width: parent.width
                text: card.kindLabel + " • " + card.serverUrl
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
    }

    IconActionButton {
        id: bin
        objectName: "deleteButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        glyph: "delete_outline"
        iconColor: Theme.destructiveAccent
        tip: "Eliminar " + card.serverName
        label: "Eliminar servidor " + card.serverName
        onClicked: card.remove()
    }
}
