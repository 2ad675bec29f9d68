import QtQuick 2.15

Item {
    id: page
    objectName: "welcome"

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "welcomeTitle"
            text: qsTr("Installation successful!")
            font.pixelSize: 20
        }
        Text {
            id: subtitle
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Let's initialize the player...")
            font.pixelSize: 16
            opacity: 0
            SequentialAnimation on opacity {
                PauseAnimation { duration: 1500 * window.delayFactor }
                NumberAnimation { to: 1; duration: 500 * window.delayFactor }
            }
        }
    }

    Timer {
        interval: 5000 * window.delayFactor
        running: true
        onTriggered: window.loadNextPage()
    }
}
