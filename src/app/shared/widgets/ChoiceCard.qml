import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A card that acts as one choice: an icon, a bold title with a secondary text below it and,
// unless turned off, a chevron. For assistive tools it is one button whose name is `label` (the
// card's texts joined into a sentence); the texts inside are not announced on their own. Return
// and Enter press it as Space does.
//
//   ChoiceCard {
//       glyph: "server"; title: server.name; subtitle: server.address
//       label: "Servidor encontrado: " + server.name + "."
//       onClicked: pick(server)
//   }
AbstractButton {
    id: control

    property string glyph: ""
    property color iconColor: Theme.primary
    property int iconSize: 24
    property string title: ""
    property string subtitle: ""
    // A subtitle that wraps instead of being cut off with an ellipsis on one line.
    property bool wrapSubtitle: false
    property bool chevron: true
    property string label: ""
    property color cardColor: Theme.surfaceContainerHigh

    implicitWidth: 320
    implicitHeight: Math.max(64, row.implicitHeight + topPadding + bottomPadding)
    padding: 16
    topPadding: 12
    bottomPadding: 12
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: label

    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    // What a press does, for assistive tools too (Qt's controls leave it undone).
    Accessible.onPressAction: if (control.enabled) control.clicked()

    // Its parts refer to each other by id, so it is made at once rather than deferred.
    contentItem: RowLayout { // qmllint disable deferred-property-id
        id: row
        spacing: 16

        VelmoIcon {
            glyph: control.glyph
            size: control.iconSize
            color: control.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "cardTitle"
                Layout.fillWidth: true
                text: control.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontBodyLarge
                font.weight: Font.Bold
                color: Theme.textOnSurface
                Accessible.ignored: true
            }
            Label {
                objectName: "cardSubtitle"
                Layout.fillWidth: true
                visible: text !== ""
                text: control.subtitle
                textFormat: Text.PlainText
                wrapMode: control.wrapSubtitle ? Text.Wrap : Text.NoWrap
                elide: control.wrapSubtitle ? Text.ElideNone : Text.ElideRight
                font.pixelSize: Theme.fontBodySmall
                color: Theme.textOnSurfaceVariant
                Accessible.ignored: true
            }
        }
        VelmoIcon {
            glyph: control.chevron ? "chevron_right" : ""
            color: Theme.textOnSurfaceVariant
        }
    }

    background: Rectangle {
        radius: 12
        color: control.cardColor

        // Hover and press feedback.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.textOnSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.06 : 0
        }
        FocusRing {
            control: control
            cornerRadius: 12
        }
    }
}
