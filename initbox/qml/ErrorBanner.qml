import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// The window's top: a splash at start, afterwards the place where every page
// shows its errors. The corner button copies the message and dismisses it.
Rectangle {
    id: banner

    property real progress: 1
    property string errorMessage: ""
    property bool showingError: false
    property real errorSlide: 0
    readonly property color okColor: Material.primary
    readonly property color failColor: Material.accent

    signal copyClicked()
    signal resetDone()

    color: showingError ? failColor : okColor
    Behavior on color { ColorAnimation { duration: 200 } }

    function showErrorMessage(message) {
        errorMessage = message
        showingError = true
        slideAnimation.duration = 250
        errorSlide = 1
    }

    function restoreErrorBanner() {
        var wasShowing = showingError
        showingError = false
        slideAnimation.duration = 550
        errorSlide = 0
        if (wasShowing || errorMessage !== "")
            errorMessage = ""
        resetDone()
    }

    Behavior on errorSlide { NumberAnimation { id: slideAnimation; duration: 250 } }

    UnderwaterEffect {
        anchors.fill: parent
        opacity: banner.progress
        source: "qrc:/assets/bannerbg.png"
        errorSlide: banner.errorSlide
    }

    Text {
        id: message
        objectName: "errorText"
        anchors.verticalCenter: parent.verticalCenter
        x: 40 - (1 - banner.errorSlide) * banner.width
        width: parent.width - 80
        visible: banner.showingError
        text: banner.errorMessage
        color: "white"
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.StyledText
        style: Text.Raised
        styleColor: "#80000000"
    }

    RoundButton {
        objectName: "copyButton"
        visible: banner.showingError
        width: 32
        height: 32
        padding: 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        focusPolicy: Qt.NoFocus
        icon.source: "qrc:/assets/close.png"
        onClicked: {
            banner.copyClicked()
            banner.restoreErrorBanner()
        }
    }
}
