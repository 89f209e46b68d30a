import QtQuick

// A text that assistive tools announce as a heading, named by its text. It is a plain Text: a
// Label always reports itself as static text to assistive tools, whatever role it is given.
Text {
    id: heading

    textFormat: Text.PlainText
    color: Theme.textOnSurface
    font.pixelSize: Theme.fontBody
    Accessible.role: Accessible.Heading
    Accessible.name: heading.text
}
