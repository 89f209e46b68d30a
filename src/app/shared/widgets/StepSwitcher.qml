pragma ComponentBehavior: Bound

import QtQuick

// Shows one step at a time. A new step fades in while it slides from a tenth of its width to
// the right into place; the step it replaces leaves the same way in reverse, at the same time,
// and is destroyed (with everything it holds) once it is out of sight. The height follows the
// tallest step on screen; a shorter one is centred against it while both are shown.
//
//   const step = switcher.show(listStep, { servers: model.servers })
FocusScope {
    id: root

    property int durationMs: 300
    // The step shown (the one coming in while a change runs).
    // The slot is one of slotComponent, which holds the step as its content.
    readonly property Item currentItem: _currentSlot ? _currentSlot.content : null // qmllint disable type
    // Steps on screen, the leaving ones included.
    readonly property int liveCount: _liveCount

    property Item _currentSlot: null
    property int _liveCount: 0
    property real _tallest: 0

    implicitHeight: _tallest

    function show(component, properties) {
        const slot = slotComponent.createObject(root)
        const item = component.createObject(slot, properties || {})
        if (!item) {
            console.warn("StepSwitcher: cannot create step:", component.errorString())
            slot.destroy()
            return null
        }
        item.width = Qt.binding(() => slot.width)
        slot.content = item
        const previous = _currentSlot
        _currentSlot = slot
        slot.focus = true
        // The first step is there at once; later ones come in with the transition.
        if (previous) {
            previous.leave()
            slot.enter()
        } else {
            slot.progress = 1
        }
        _measure()
        return item
    }

    function _measure() {
        let tallest = 0
        let live = 0
        for (let i = 0; i < children.length; ++i) {
            const slot = children[i]
            if (slot.isStepSlot && !slot.gone) {
                tallest = Math.max(tallest, slot.implicitHeight)
                ++live
            }
        }
        _tallest = tallest
        _liveCount = live
    }

    Component {
        id: slotComponent

        FocusScope {
            id: slot

            readonly property bool isStepSlot: true
            property Item content: null
            property real progress: 0
            property bool gone: false

            width: root.width
            implicitHeight: content ? content.implicitHeight : 0
            height: implicitHeight
            y: Math.max(0, (root.height - height) / 2)
            opacity: progress
            transform: Translate { x: slot.width * 0.1 * (1 - slot.progress) }
            onImplicitHeightChanged: root._measure()

            function enter() {
                exitAnimation.stop()
                enterAnimation.start()
            }
            function leave() {
                focus = false
                enterAnimation.stop()
                exitAnimation.start()
            }

            NumberAnimation {
                id: enterAnimation
                target: slot
                property: "progress"
                to: 1
                duration: root.durationMs
                easing.type: Easing.Linear
            }
            NumberAnimation {
                id: exitAnimation
                target: slot
                property: "progress"
                to: 0
                duration: root.durationMs
                easing.type: Easing.Linear
                onFinished: {
                    slot.gone = true
                    root._measure()
                    slot.destroy()
                }
            }
        }
    }
}
