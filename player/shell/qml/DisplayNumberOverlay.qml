import QtQuick 2.15

// The screen's number, large in the middle of the window, while the control
// interface asks for it (a technician tells the displays of a box apart by
// it). Needs the QML name `window` (indexNumber, indexNumberVisible).
Rectangle {
    id: overlay
    objectName: "displayNumberOverlay"

    anchors.centerIn: parent
    width: Math.round(Math.min(parent.width, parent.height) / 3)
    height: width
    radius: width / 10
    color: "white"
    border.color: "black"
    border.width: Math.max(2, width / 40)
    visible: window.indexNumberVisible

    Text {
        objectName: "displayNumberText"
        anchors.centerIn: parent
        color: "black"
        font.bold: true
        font.pixelSize: Math.round(overlay.height * 0.6)
        text: window.indexNumber
    }
}
