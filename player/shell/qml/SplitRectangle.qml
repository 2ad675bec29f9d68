import QtQuick 2.15

// The area of one split; its player items are placed inside it.
Rectangle {
    id: rect

    property var split: null
    property Item activeContentItem: null
    property color splitColor: "black"

    color: splitColor
    x: split ? split.x : 0
    y: split ? split.y : 0
    width: split ? split.width : 0
    height: split ? split.height : 0
    z: split && split.isOverlay() ? 5 : 1
    clip: true
}
