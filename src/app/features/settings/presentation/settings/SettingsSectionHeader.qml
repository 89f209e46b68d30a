import QtQuick
import QtQuick.Controls
import Velmo.Widgets

// The title of one section of the settings, announced as a heading.
HeadingLabel {
    leftPadding: 16
    rightPadding: 16
    topPadding: 20
    bottomPadding: 6
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: Theme.primary
    font.pixelSize: Theme.fontBodySmall
    font.weight: Font.Bold
    font.letterSpacing: 0.4
}
