import QtQuick 2.15
import QtQuick.Controls 2.15
import com.orvanta.player 1.0

ApplicationWindow {
    id: window
    title: "Orvanta Client Configurator"
    minimumWidth: 900
    minimumHeight: 500
    width: 900
    height: 700
    visible: true

    property bool closeAfterDialog: false
    property bool closeConfirmed: false

    ConfiguratorController {
        id: controller
    }

    MainForm {
        id: form
        anchors.fill: parent
        controller: controller
        onQuitRequested: {
            window.closeConfirmed = true
            Qt.quit()
        }
        onDialogFinished: {
            if (window.closeAfterDialog) {
                window.closeConfirmed = true
                Qt.quit()
            }
            window.closeAfterDialog = false
        }
        onDialogAborted: window.closeAfterDialog = false
    }

    onClosing: {
        if (!closeConfirmed && controller.unsafedChanges) {
            close.accepted = false
            closeAfterDialog = true
            form.openUnsavedDialog()
        }
    }
}
