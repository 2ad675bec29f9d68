import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import com.orvanta.player 1.0

// The watcher's window. It starts behind the player and, while the player
// runs, a close only moves it there again.
ApplicationWindow {
    id: window
    objectName: "vigilWindow"
    title: "Orvanta Vigil"
    visible: true
    width: 1088
    height: 640
    minimumWidth: 1088
    minimumHeight: 640

    readonly property bool playerTopmostEnabled: config.getBool("Player", "WINDOW_FORCE_TOPMOST")

    function placeBehindPlayer() {
        if (Qt.platform.os !== "windows" && vigil.isPlayerRunning)
            window.lower()
        vigilcontroller.placeOnBackground()
    }

    Component.onCompleted: {
        if (Qt.platform.os !== "windows" && playerTopmostEnabled)
            window.flags = window.flags | Qt.WindowStaysOnTopHint
        vigilcontroller.listenTo(window)
        window.lower()
    }

    onClosing: function(close) {
        if (vigil.isPlayerRunning) {
            window.lower()
            close.accepted = false
        }
    }

    Shortcut {
        sequence: "F6"
        context: Qt.ApplicationShortcut
        onActivated: window.placeBehindPlayer()
    }

    VigilMainForm {
        objectName: "vigilMainForm"
        anchors.fill: parent
    }
}
