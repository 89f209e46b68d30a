import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmo.Widgets

// The filled text field of the sign-in forms: prefix icon, floating label, hint while focused and
// empty. Its form checks it only when asked (validate()), never while the user types; the error
// text then stays below the field until the next check.
//
//   LoginTextField {
//       label: "Usuario"; glyph: "person"; inputAction: "next"
//       validator: (text) => text.trim() === "" ? "Introduce el usuario" : ""
//   }
FocusScope {
    id: root

    property alias text: input.text
    property string label: ""
    property string glyph: ""
    property string hint: ""
    property bool obscured: false
    // Keyboard kind (Qt.ImhUrlCharactersOnly, Qt.ImhDigitsOnly, ...).
    property int inputHints: Qt.ImhNone
    // "next": the action key moves to the next field; "done": it ends the form.
    property string inputAction: "next"
    // Returns an error text, or "" (or nothing) when the text is fine.
    property var validator: null
    property string errorText: ""
    readonly property alias editor: input
    readonly property bool hasError: errorText !== ""

    // The action key was pressed (after the focus moved on, for "next").
    signal submitted()

    function validate() {
        // The linter of Qt 6.4 cannot tell that this property holds a function.
        const result = validator ? validator(input.text) : "" // qmllint disable type
        errorText = result ? String(result) : ""
        return errorText === ""
    }

    implicitWidth: 320
    implicitHeight: box.height + (errorLabel.visible ? errorLabel.implicitHeight : 0)
    activeFocusOnTab: false

    Rectangle {
        id: box

        readonly property bool floating: input.activeFocus || input.text.length > 0

        width: parent.width
        height: 56
        radius: 12
        color: Theme.surface
        border.width: root.hasError || input.activeFocus ? 2 : 0
        border.color: root.hasError ? Theme.error : input.activeFocus ? Theme.fieldOutlineFocused : Theme.transparent

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onPressed: (mouse) => { input.forceActiveFocus(Qt.MouseFocusReason); mouse.accepted = false }
        }

        VelmoIcon {
            id: icon
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            glyph: root.glyph
            color: root.hasError ? Theme.error : input.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
        }

        Label {
            id: floatingLabel
            x: input.x
            width: parent.width - x - 12
            y: box.floating ? 7 : (box.height - height) / 2
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: box.floating ? Theme.fontLabel : Theme.fontBodyLarge
            color: root.hasError ? Theme.error : input.activeFocus ? Theme.primary : Theme.textOnSurfaceVariant
            Accessible.ignored: true
            Behavior on y { NumberAnimation { duration: 120 } }
            Behavior on font.pixelSize { NumberAnimation { duration: 120 } }
        }

        TextField {
            id: input
            objectName: "input"
            x: root.glyph !== "" ? icon.x + icon.width + 14 : 16
            width: parent.width - x - 14
            y: 24
            height: 26
            padding: 0
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0
            focus: true
            activeFocusOnTab: true
            background: null
            color: Theme.textOnSurface
            selectionColor: Theme.primaryContainer
            selectedTextColor: Theme.textOnPrimaryContainer
            font.pixelSize: Theme.fontBodyLarge
            echoMode: root.obscured ? TextInput.Password : TextInput.Normal
            inputMethodHints: root.inputHints | (root.obscured ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNone)
            placeholderText: activeFocus && text.length === 0 ? root.hint : ""
            placeholderTextColor: Theme.outline
            Accessible.name: root.label
            // Qt Quick leaves a field that hides its text without a name.
            FieldAccessibility.name: root.label
            Accessible.description: root.hasError ? root.errorText : root.hint
            Accessible.passwordEdit: root.obscured

            onAccepted: {
                if (root.inputAction === "next") {
                    const next = input.nextItemInFocusChain(true)
                    if (next && next !== input)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
                root.submitted()
            }
        }
    }

    Label {
        id: errorLabel
        anchors.top: box.bottom
        width: parent.width
        leftPadding: 14
        rightPadding: 14
        topPadding: 4
        visible: root.hasError
        text: root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        font.pixelSize: Theme.fontLabel
        Accessible.role: Accessible.StaticText
        Accessible.name: root.errorText
    }
}
