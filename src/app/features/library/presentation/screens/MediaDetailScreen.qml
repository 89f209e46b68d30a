import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmo.Widgets
import Velmo.Library
import Velmo.Navigation

// The page of one item: backdrop, title and metadata, rating, play and shuffle, synopsis, the
// seasons of a series and the cast.
FocusScope {
    id: root

    property var routePage
    // Tests show the page without a route.
    property string itemId: routePage ? routePage.param("itemId") : ""
    readonly property alias model: detail

    // A page for assistive tools, named by the item's title.
    Accessible.role: Accessible.PageTab
    Accessible.name: detail.title

    MediaDetailModel {
        id: detail
        itemId: root.itemId
        onSnack: (text) => snackBars.show(text)
        onResumeQuestion: (positionText) => {
            resumeDialog.positionText = positionText
            resumeDialog.open()
        }
    }

    Keys.onPressed: (event) => backRequest.keyPressed(event)

    // Keyboard users move below the fold: the page scrolls the focused control into view.
    FocusInView {
        flickable: flick
        enabled: body.visible
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    BackRequestHandler {
        id: backRequest
        closePage: function () { Navigation.pop() }
    }

    // First in the focus order, drawn over the page.
    IconActionButton {
        objectName: "detailBack"
        x: 16
        y: 8
        z: 1
        glyph: "arrow_back"
        tip: L10n.tr("player_back_tooltip")
        iconColor: "white"
        onClicked: Navigation.pop()
    }

    DetailSkeleton {
        objectName: "detailSkeleton"
        anchors.fill: parent
        visible: detail.status === MediaDetailModel.Loading
    }

    ColumnLayout {
        objectName: "detailError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 520)
        visible: detail.status === MediaDetailModel.Failed
        spacing: 16
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Error: " + detail.errorText
            textFormat: Text.PlainText
            color: Theme.textOnSurface
        }
        Button {
            objectName: "detailRetry"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr("retry")
            onClicked: detail.retry()
        }
    }

    Item {
        id: body
        anchors.fill: parent
        visible: detail.status === MediaDetailModel.Ready

        MediaArtwork {
            objectName: "backdrop"
            anchors.fill: parent
            itemId: detail.itemId
            imageUrl: detail.backdropUrl
            cacheWidth: 1280
            placeholder: Component {
                Rectangle { color: "black" }
            }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#33000000" }
                GradientStop { position: 0.45; color: "#AA111111" }
                GradientStop { position: 0.8; color: Theme.background }
            }
        }

        Flickable {
            id: flick
            anchors.fill: parent
            contentHeight: column.implicitHeight + 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: column
                x: 24
                width: Math.min(flick.width - 48, 960)
                spacing: 16

                Item { Layout.preferredHeight: 8 }

                Rectangle {
                    objectName: "offlineChip"
                    visible: detail.offline
                    Layout.preferredHeight: 32
                    Layout.preferredWidth: chipRow.implicitWidth + 24
                    Layout.leftMargin: 48
                    radius: 16
                    color: Theme.surfaceContainerHighest
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8
                        VelmoIcon { glyph: "wifi_off"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                        Label {
                            text: L10n.tr("offline_banner")
                            textFormat: Text.PlainText
                            color: Theme.textOnSurface
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }

                Item { Layout.preferredHeight: 200 }

                Label {
                    objectName: "detailTitle"
                    Layout.fillWidth: true
                    text: detail.title
                    textFormat: Text.PlainText
                    font.pixelSize: 32
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: "white"
                    Accessible.name: detail.titleLabel
                }

                Row {
                    objectName: "metadataRow"
                    // Without parts it would be a text without a name.
                    visible: detail.metadataParts.length > 0 // qmllint disable type
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    // A string list is a JavaScript array in QML, which the linter of Qt 6.4 does not know.
                    Accessible.name: detail.metadataParts.join(", ") // qmllint disable type
                    Repeater {
                        model: detail.metadataParts
                        Row {
                            id: part
                            required property int index
                            required property string modelData
                            spacing: 8
                            Label {
                                visible: part.index > 0
                                text: "•"
                                color: Theme.textOnSurfaceVariant
                                Accessible.ignored: true
                            }
                            Label {
                                text: part.modelData
                                textFormat: Text.PlainText
                                color: Theme.textOnSurfaceVariant
                                font.pixelSize: Theme.fontBodySmall
                                Accessible.ignored: true
                            }
                        }
                    }
                }

                ColumnLayout {
                    objectName: "nextUp"
                    visible: detail.isSeries && detail.hasNextUp
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: detail.nextUpLabel
                    Label {
                        text: L10n.tr("next_up")
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: Theme.fontLabel
                        font.letterSpacing: 1.2
                        color: Theme.textOnSurfaceVariant
                        Accessible.ignored: true
                    }
                    Label {
                        text: detail.nextUpText
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 16
                        color: Theme.primary
                        Accessible.ignored: true
                    }
                }

                RatingBar {
                    visible: !detail.offline
                    itemId: detail.itemId
                    rating: detail.hasRating ? detail.rating : null
                    onFailed: (text) => snackBars.show(text)
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    visible: detail.playStatus !== MediaDetailModel.Failed
                    WaitingIndicator {
                        anchors.centerIn: parent
                        visible: detail.playStatus === MediaDetailModel.Loading
                        running: visible
                    }
                    ActionButton {
                        id: playButton
                        objectName: "playButton"
                        anchors.fill: parent
                        visible: detail.playStatus === MediaDetailModel.Ready
                        focus: true
                        bold: true
                        text: (detail.resumes ? L10n.tr("continue") : L10n.tr("play")).toUpperCase()
                        glyph: "play_arrow"
                        onClicked: detail.play()
                    }
                }

                ActionButton {
                    objectName: "shuffleButton"
                    Layout.fillWidth: true
                    visible: detail.showShuffle
                    enabled: !detail.shuffling
                    outlined: true
                    busy: detail.shuffling
                    busyLabel: text
                    text: L10n.tr("shuffle_unwatched_episodes")
                    glyph: "shuffle"
                    onClicked: detail.shuffle()
                }

                // The item's download control, a part of the downloads area: given the item, it
                // may tell the page's snack bar something. No space while there is none.
                Loader {
                    id: downloadControl
                    objectName: "downloadSlot"
                    Layout.fillWidth: true
                    visible: active
                    active: detail.hasDownloadControl
                    source: detail.downloadControl
                    onLoaded: item.item = Qt.binding(() => detail.itemRef)
                }
                Connections {
                    target: downloadControl.item
                    ignoreUnknownSignals: true
                    function onSnack(text, failure) {
                        snackBars.show(text, failure ? {} : { color: Theme.surfaceContainerHighest,
                                                              textColor: Theme.textOnSurface })
                    }
                }

                Label {
                    objectName: "synopsis"
                    Layout.fillWidth: true
                    text: detail.overview
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textOnSurface
                    font.pixelSize: Theme.fontBody
                    Accessible.name: detail.overviewLabel
                }

                Loader {
                    Layout.fillWidth: true
                    active: detail.isSeries
                    visible: active
                    sourceComponent: SeasonPanel {
                        objectName: "seriesSection"
                        // Loaders of Qt 6.4 cannot build bound components, so this file is unbound and the linter cannot see its ids here.
                        seriesId: detail.itemId // qmllint disable unqualified
                    }
                }

                HeadingLabel {
                    visible: detail.cast.count > 0
                    text: L10n.tr("cast")
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Theme.fontTitleSmall
                    color: Theme.textOnSurface
                }
                ListView {
                    objectName: "castList"
                    visible: detail.cast.count > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 140
                    orientation: ListView.Horizontal
                    spacing: 16
                    clip: true
                    model: detail.cast
                    delegate: Column {
                        id: person
                        required property string personId
                        required property string name
                        required property string role
                        required property string imageUrl
                        width: 96
                        spacing: 4
                        Rectangle {
                            width: 80
                            height: 80
                            radius: 40
                            anchors.horizontalCenter: parent.horizontalCenter
                            color: Theme.surfaceContainerHigh
                            VelmoIcon {
                                anchors.centerIn: parent
                                glyph: "person"
                                visible: person.imageUrl === ""
                                size: 40
                            }
                            // Loaded as every artwork is; once there, the canvas over it draws the
                            // same address round.
                            MediaArtwork {
                                id: portrait
                                anchors.fill: parent
                                visible: false
                                itemId: person.personId
                                imageUrl: person.imageUrl
                                cacheWidth: 200
                                onReadyChanged: if (ready) roundPortrait.loadImage(source)
                            }
                            Canvas {
                                id: roundPortrait
                                objectName: "castPortrait_" + person.name
                                anchors.fill: parent
                                visible: portrait.ready
                                onImageLoaded: requestPaint()
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    const image = portrait.decodedImage
                                    if (!portrait.ready || !isImageLoaded(portrait.source) || image.implicitWidth <= 0
                                            || image.implicitHeight <= 0)
                                        return
                                    // Covers the circle, centred, as the other artwork does its area.
                                    const scale = Math.max(width / image.implicitWidth, height / image.implicitHeight)
                                    const w = image.implicitWidth * scale
                                    const h = image.implicitHeight * scale
                                    ctx.beginPath()
                                    ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                                    ctx.closePath()
                                    ctx.clip()
                                    ctx.drawImage(portrait.source, (width - w) / 2, (height - h) / 2, w, h)
                                }
                            }
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: person.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.textOnSurface
                        }
                        Label {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: person.role
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontLabel
                            color: Theme.textOnSurfaceVariant
                        }
                    }
                }
            }
        }
    }

    ResumeDialog {
        id: resumeDialog
        parent: Overlay.overlay
        onAnswered: (answer) => detail.answerResume(answer)
    }

    SnackBarHost {
        id: snackBars
        objectName: "snackBarHost"
    }
}
