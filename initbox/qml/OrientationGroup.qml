import QtQuick 2.15
import QtQuick.Controls 2.15

// One display's orientation on the orientation page.
GroupBox {
    id: group

    property var handler
    property int value: -1
    property int currentAtStart: -1
    property string leftHint: ""
    property string rightHint: ""

    signal rotateLeft()
    signal rotateRight()

    title: qsTr("Screen ") + (handler.screenNr + 1)

    Component.onCompleted: {
        value = handler.getSetOrientation()
        currentAtStart = handler.getCurrentOrientation()
        if (value >= 0 && currentAtStart >= 0 && value !== currentAtStart) {
            value = currentAtStart
            console.log("Resetting orientation to " + value)
        }
    }

    // The value above its two buttons, so that the groups of two screens
    // stand side by side within the window.
    Column {
        spacing: 6
        Row {
            spacing: 4
            Text { text: qsTr("Current orientation:"); font.pixelSize: 14 }
            Text {
                objectName: "orientationValue"
                text: group.value < 0 ? qsTr("unknown") : group.value + "°"
                font.pixelSize: 14
            }
        }
        Row {
            spacing: 20
            SettingsButton {
                iconSource: "qrc:/images/rotate_left.svg"
                description: qsTr("Rotate Left")
                hint: group.leftHint
                onClicked: group.rotateLeft()
            }
            SettingsButton {
                iconSource: "qrc:/images/rotate_right.svg"
                description: qsTr("Rotate Right")
                hint: group.rightHint
                onClicked: group.rotateRight()
            }
        }
    }
}
