pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// A share explored folder by folder, from a root folder given by the navigation shell. The focus
// goes to the first tile of every folder shown and back to a played file's tile when the player
// closes.
FocusScope {
    id: root

    property string rootFolderId: ""
    property string title: ""
    property var routePage
    readonly property alias model: explorer

    // A page for assistive tools, named by its title.
    Accessible.role: Accessible.PageTab
    Accessible.name: root.title

    FileExplorerModel {
        id: explorer
        rootFolderId: root.rootFolderId
        title: root.title
        // The linter of Qt 6.4 takes Qt.callLater for a property rather than a method.
        onFolderShown: Qt.callLater(root.restoreFocus) // qmllint disable type
        onPlayerClosed: Qt.callLater(root.restoreFocus) // qmllint disable type
    }

    function restoreFocus() {
        // Hidden (a kept tab of the narrow shell), it leaves the focus where the user is.
        if (!root.visible || explorer.opening || explorer.status !== FileExplorerModel.Ready)
            return
        if (list.count === 0) {
            content.forceActiveFocus()
            return
        }
        let row = explorer.entries.rowOf(explorer.focusTargetId)
        if (row < 0)
            row = 0
        list.currentIndex = row
        list.positionViewAtIndex(row, ListView.Beginning)
        if (list.currentItem)
            list.currentItem.forceActiveFocus()
    }

    Keys.onPressed: (event) => backRequest.keyPressed(event)

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    BackRequestHandler {
        id: backRequest
        // The handler's onBack property (a function), which qmllint 6.4 takes for a signal handler.
        onBack: function () { return explorer.navigateBack() } // qmllint disable unqualified
        closePage: function () { Navigation.pop() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 8

            IconActionButton {
                objectName: "explorerBack"
                visible: explorer.canGoBack
                glyph: "arrow_back"
                label: "Volver a la carpeta anterior"
                onClicked: explorer.navigateBack()
            }
            Label {
                objectName: "explorerTitle"
                Layout.fillWidth: true
                Layout.leftMargin: explorer.canGoBack ? 0 : 8
                text: explorer.headerTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textOnSurface
                font.pixelSize: Theme.fontTitleLarge
            }
            IconActionButton {
                objectName: "explorerRefresh"
                glyph: "refresh"
                tip: L10n.tr("refresh")
                onClicked: explorer.refresh()
            }
        }

        Label {
            objectName: "explorerPath"
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 16
            bottomPadding: 8
            text: explorer.currentPath
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            color: Theme.textOnSurfaceVariant
            font.pixelSize: Theme.fontLabel
            Accessible.name: "Ruta actual: " + explorer.currentPath
        }

        FocusScope {
            id: content
            objectName: "file-explorer-list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            focus: true
            activeFocusOnTab: list.count === 0

            WaitingIndicator {
                objectName: "explorerLoading"
                anchors.centerIn: parent
                visible: explorer.status === FileExplorerModel.Loading
                running: visible
                Accessible.name: L10n.tr("loading")
            }

            ColumnLayout {
                objectName: "explorerError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                visible: explorer.status === FileExplorerModel.Failed
                spacing: 12
                VelmoIcon {
                    Layout.alignment: Qt.AlignHCenter
                    glyph: "error_outline"
                    size: 48
                    color: Theme.error
                }
                Label {
                    objectName: "explorerErrorText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: "Error al listar carpeta: " + explorer.errorText
                    color: Theme.textOnSurface
                }
                Button {
                    objectName: "explorerRetry"
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr("retry")
                    onClicked: explorer.refresh()
                }
            }

            Label {
                objectName: "explorerEmpty"
                anchors.centerIn: parent
                visible: explorer.status === FileExplorerModel.Ready && list.count === 0
                text: "Carpeta vacía"
                textFormat: Text.PlainText
                color: Theme.textOnSurfaceVariant
            }

            SectionFocusScope {
                anchors.fill: parent
                visible: explorer.status === FileExplorerModel.Ready && list.count > 0
                // An empty folder leaves the focus on the list's own scope.
                focus: list.count > 0
                label: L10n.tr("file_explorer_title")
                hint: L10n.tr("vertical_list")
                itemCount: list.count

                ListView {
                    id: list
                    objectName: "explorerList"
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 8
                    clip: true
                    focus: true
                    keyNavigationEnabled: true
                    model: explorer.entries
                    delegate: FileTile {
                        required property int index
                        required property var model
                        objectName: "file-explorer-" + itemId
                        width: ListView.view.width
                        itemId: model.itemId
                        name: model.name
                        isFolder: model.isFolder
                        sizeText: model.sizeText
                        progress: model.progress
                        baseLabel: model.accessibleLabel
                        position: index
                        focus: ListView.isCurrentItem
                        onActiveFocusChanged: if (activeFocus) list.currentIndex = index
                        onClicked: explorer.activate(index)
                    }
                }
            }
        }
    }
}
