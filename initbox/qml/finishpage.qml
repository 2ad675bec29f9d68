import QtQuick 2.15

FocusScope {
    id: page
    objectName: "finishpage"

    readonly property string headline: (window.firstRun ? qsTr("Successfully initialized %1")
                                                         : qsTr("%1 is already initialized"))
                                        .arg(config.getString("BOXID"))

    function finish() {
        if (window.requiresRestart)
            builder.doReboot()
        else
            Qt.quit()
    }

    Keys.onPressed: function(event) {
        event.accepted = true
        finish()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: page.finish()
    }

    Column {
        id: lines
        anchors.centerIn: parent
        spacing: 12
        opacity: 0
        Text {
            objectName: "finishTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.headline
            font.pixelSize: 20
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: window.requiresRestart ? qsTr("Click or press a key to reboot") : qsTr("Click or press a key to quit")
            font.pixelSize: 16
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !window.requiresRestart
            text: qsTr("The player will restart after a few seconds")
            font.pixelSize: 16
        }
        SequentialAnimation on opacity {
            PauseAnimation { duration: 1000 * window.delayFactor }
            ScriptAction { script: page.forceActiveFocus() }
            NumberAnimation { to: 1; duration: 500 * window.delayFactor }
        }
    }
}
