import QtQuick 2.15
import QtQuick.Controls 2.15
import com.orvanta.initbox 1.0

FocusScope {
    id: page
    objectName: "systemsettingspage"

    property alias processHandler: processHandler

    ProcessHandler {
        id: processHandler
        onNoSuchFile: errorBanner.showErrorMessage(qsTr("Could not find an installed tool for these settings."))
        onErrorExec: function(execPath) {
            errorBanner.showErrorMessage(qsTr("Error while executing:") + "<br>" + execPath)
        }
    }

    function open(starter) {
        errorBanner.restoreErrorBanner()
        starter()
        window.requiresRestart = true
        window.requiresRestartAborted = true
    }
    function network() { open(processHandler.startNetworkSettings) }
    function audio() { open(processHandler.startAudioSettings) }
    function terminal() { open(processHandler.startTerminal) }
    function next() {
        errorBanner.restoreErrorBanner()
        window.loadNextPage()
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_F5) network()
        else if (event.key === Qt.Key_F6) audio()
        else if (event.key === Qt.Key_F11) terminal()
        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) next()
        else return
        event.accepted = true
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14
        Text { text: qsTr("Configure your system"); font.pixelSize: 16; font.bold: true }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: qsTr("Before you continue, make sure that the operating system is configured correctly. <br>Be aware that the settings made here may not be configurable via the Orvanta CMS.")
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30
            SettingsButton {
                iconSource: "qrc:/images/network.svg"; description: qsTr("Network"); hint: "F5"
                onClicked: page.network()
            }
            SettingsButton {
                iconSource: "qrc:/images/audio.svg"; description: qsTr("Audio"); hint: "F6"
                onClicked: page.audio()
            }
            SettingsButton {
                iconSource: "qrc:/images/terminal.svg"; description: qsTr("Terminal"); hint: "F11"
                onClicked: page.terminal()
            }
        }
        Button {
            text: qsTr("Continue")
            onClicked: page.next()
        }
    }

    Component.onCompleted: page.forceActiveFocus()
}
