import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A round flat button with an icon, its description and a key hint. It never
// takes the focus, so the page's own keys keep working.
Column {
    id: settingsButton

    property alias iconSource: button.icon.source
    property string description: ""
    property color descriptionColor: Material.accent
    property string hint: ""
    property string tooltip: ""

    signal clicked()

    spacing: 4

    RoundButton {
        id: button
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64
        height: 64
        flat: true
        focusPolicy: Qt.NoFocus
        icon.width: 40
        icon.height: 40
        onClicked: settingsButton.clicked()
        ToolTip.visible: settingsButton.tooltip !== "" && hovered
        ToolTip.delay: 1000
        ToolTip.timeout: 5000
        ToolTip.text: settingsButton.tooltip
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: settingsButton.description
        color: settingsButton.descriptionColor
        font.pixelSize: 16
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        visible: settingsButton.hint !== ""
        text: settingsButton.hint
        color: "grey"
        font.pixelSize: 12
    }
}
