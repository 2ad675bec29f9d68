import QtQuick 2.15
import com.orvanta.player 1.0

// One screen: the split areas and their player items, and the hints the
// window shows while it has nothing to play.
PlayerWindow {
    id: window

    color: "black"

    property var splitRects: ({})
    property var playerItems: []

    Item {
        id: content
        anchors.fill: parent
    }

    Text {
        anchors.centerIn: parent
        color: "white"
        visible: window.isInitializing
        text: "Initializing..."
    }

    Text {
        anchors.centerIn: parent
        color: "white"
        visible: !window.playlistOk
        text: "No valid split found"
    }

    DisplayNumberOverlay { z: 90 }
    InfoDialog { z: 95 }
    PasswordDialog { z: 96 }

    // The on-screen keyboard above everything else, faded in and out as the
    // window shows and hides it.
    Item {
        id: virtualKeyboardPanel
        anchors.fill: parent
        z: 100
        opacity: window.virtualKeyboardVisible ? 1.0 : 0.0
        scale: window.virtualKeyboardVisible ? 1.0 : 0.9
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Behavior on scale { NumberAnimation { duration: 200 } }

        Loader {
            anchors.fill: parent
            active: virtualkeyboard !== null
            source: "qrc:/qml/VirtualKeyboardDialog.qml"
        }
    }

    function itemSource(controller) {
        switch (controller.getPlayerType()) {
        case PlayerController.ImagePlayer:
            return "qrc:/qml/ImagePlayer.qml"
        case PlayerController.PdfPlayer:
            return "qrc:/qml/PDFPlayer.qml"
        case PlayerController.AVPlayer:
            return multimediabackend === MultimediaBackendManager.QtAV ? "qrc:/qml/QtAVPlayer.qml"
                                                                       : "qrc:/qml/QtMultimediaPlayer.qml"
        default:
            return ""
        }
    }

    onCreateSplitRect: {
        var component = Qt.createComponent("qrc:/qml/SplitRectangle.qml", Component.PreferSynchronous)
        var rect = component.createObject(content, {"split": split})
        var rects = splitRects
        rects[split.getId()] = rect
        splitRects = rects
    }

    onClearSplitRects: {
        for (var i = 0; i < playerItems.length; ++i) {
            if (playerItems[i].split && !playerItems[i].split.isOverlay())
                playerItems[i].destroy()
        }
        playerItems = playerItems.filter(function (item) { return item.split && item.split.isOverlay() })
        var kept = {}
        for (var id in splitRects) {
            var rect = splitRects[id]
            if (rect.split && rect.split.isOverlay())
                kept[id] = rect
            else
                rect.destroy()
        }
        splitRects = kept
    }

    onPlayerCreated: {
        var source = itemSource(controller)
        if (source === "")
            return
        var component = Qt.createComponent(source, Component.PreferSynchronous)
        if (component.status !== Component.Ready) {
            console.log("player item error: " + component.errorString())
            return
        }
        var rect = splitRects[split.getId()]
        var item = component.createObject(rect ? rect : content,
                                          {"split": split, "controller": controller, "splitRect": rect})
        var items = playerItems
        items.push(item)
        playerItems = items
    }
}
