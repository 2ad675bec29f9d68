import QtQuick 2.15

// The area of one split; its player items are placed inside it. The overlay's
// area lies above the whole screen, so it shows only while the overlay plays
// and it has no colour of its own until a spot gives it one: an opaque area
// there would hide every split below it.
Rectangle {
    id: rect

    property var split: null
    property Item activeContentItem: null
    property color splitColor: "transparent"
    property alias debugOverlay: debugOverlay

    readonly property bool overlay: split ? split.isOverlay() : false

    color: splitColor
    visible: !overlay || split.visible
    x: split ? split.x : 0
    y: split ? split.y : 0
    width: split ? split.width : 0
    height: split ? split.height : 0
    z: overlay ? 5 : 1
    clip: true

    SplitDebugOverlay {
        id: debugOverlay
        split: rect.split
        z: 50
    }

    Connections {
        target: rect.split
        function onCleanupSplitRect() { rect.splitColor = "transparent" }
    }
}
