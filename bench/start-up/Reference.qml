import QtQuick

// The reference: a bare window as large as the program's, with one Text item.
Window {
    width: 1280
    height: 720
    visible: true
    color: "#111111"
    title: "Reference"

    Text {
        anchors.centerIn: parent
        text: "Korvel Velmo"
        color: "#DFE3E7"
        font.pixelSize: 22
    }
}
