import QtQuick 2.15
import com.orvanta.player 1.0

// One screen: the split areas and their player items, and the hints the
// window shows while it has nothing to play.
PlayerWindow {
    id: window

    color: "black"

    property var splitRects: ({})
    property var playerItems: []
    // The controller whose content is on screen now.
    property var shownPlayer: null
    readonly property bool showsWebContent: shownPlayer !== null
                                            && shownPlayer.getPlayerType() === PlayerController.WebPlayer
    readonly property real keyboardScale: config.getInt("VIRTUAL_KEYBOARD_SCALE_FACTOR") / 100

    FontLoader {
        source: "qrc:/fonts/Montserrat-Medium.ttf"
    }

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
    PasswordDialog {
        z: 96
        // Its field brings the keyboard up, which must not hide it.
        keyboardArea: window.virtualKeyboardVisible && keyboardLoader.item ? keyboardLoader.item.panelArea
                                                                           : Qt.rect(0, 0, 0, 0)
    }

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
            id: keyboardLoader
            anchors.fill: parent
            active: virtualkeyboard !== null
            source: "qrc:/qml/VirtualKeyboardDialog.qml"
        }
    }

    // Opens the keyboard where a web page may want typing; the button hides
    // while the keyboard is up.
    Image {
        id: keyboardButton
        z: 99
        source: "qrc:/images/icons/keyboard_white.svg"
        width: 100 * window.keyboardScale
        height: width
        sourceSize: Qt.size(width, height)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: (100 + 32) * window.keyboardScale
        anchors.bottomMargin: (100 + 32) * window.keyboardScale
        visible: !window.virtualKeyboardVisible && config.getBool("USE_VIRTUAL_KEYBOARD")
                 && config.getBool("SHOW_VIRTUAL_KEYBOARD_ICON")
                 && (window.showsWebContent || window.passwordDialogVisible)

        MouseArea {
            anchors.fill: parent
            onClicked: window.virtualKeyboardVisible = true
        }
    }

    // A keyboard opened for one content does not stay over the next one.
    onCurrentPlayerChanged: {
        shownPlayer = controller
        if (!window.passwordDialogVisible && window.virtualKeyboardVisible)
            window.virtualKeyboardVisible = false
    }

    // The item of a controller by its type and the backend in use; "" when
    // this player has no item for that backend.
    function itemSource(controller) {
        switch (controller.getPlayerType()) {
        case PlayerController.ImagePlayer:
            return "qrc:/qml/ImagePlayer.qml"
        case PlayerController.PdfPlayer:
            return "qrc:/qml/PDFPlayer.qml"
        case PlayerController.AVPlayer:
            if (multimediabackend === MultimediaBackendManager.QtAV)
                return "qrc:/qml/QtAVPlayer.qml"
            if (multimediabackend === MultimediaBackendManager.QtMultimedia)
                return "qrc:/qml/QtMultimediaPlayer.qml"
            return ""
        case PlayerController.WebPlayer:
            if (browserbackend === BrowserBackendManager.WebEngine)
                return "qrc:/qml/WebEnginePlayer.qml"
            return ""
        default:
            return ""
        }
    }

    function missingItemText(controller) {
        switch (controller.getPlayerType()) {
        case PlayerController.AVPlayer:
            return "No AV Player created"
        case PlayerController.WebPlayer:
            return "No Web Player created"
        default:
            return "No Player created"
        }
    }

    // A controller without an item fails each spot it loads (once the spot
    // has given it its content), so that the split moves on instead of
    // showing nothing for the spot's duration.
    function failWithoutItem(controller, text) {
        console.warn(text + " for player type " + controller.getPlayerType())
        controller.contentUrlChanged.connect(function () {
            if (controller.contentUrl !== "")
                Qt.callLater(function () { controller.setError(text) })
        })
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
            var item = playerItems[i]
            if (item.split && !item.split.isOverlay()) {
                if (typeof item.unload === "function")
                    item.unload()
                item.destroy()
            }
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

    // A split of a replaced playlist, once the new splits show: its items
    // and its rectangle (which a new split of the same number may have
    // replaced in splitRects already).
    onRemoveSplitRect: {
        playerItems = playerItems.filter(function (item) {
            if (item.split !== split)
                return true
            if (typeof item.unload === "function")
                item.unload()
            item.destroy()
            return false
        })
        var children = content.children
        for (var i = 0; i < children.length; ++i) {
            if (children[i].split === split)
                children[i].destroy()
        }
        var rects = splitRects
        var id = split.getId()
        if (rects[id] && rects[id].split === split) {
            delete rects[id]
            splitRects = rects
        }
    }

    onPlayerCreated: {
        var source = itemSource(controller)
        if (source === "") {
            failWithoutItem(controller, missingItemText(controller))
            return
        }
        var component = Qt.createComponent(source, Component.PreferSynchronous)
        if (component.status !== Component.Ready) {
            console.warn("player item error: " + component.errorString())
            failWithoutItem(controller, missingItemText(controller))
            return
        }
        var rect = splitRects[split.getId()]
        var item = component.createObject(rect ? rect : content,
                                          {"split": split, "controller": controller, "splitRect": rect})
        if (!item) {
            failWithoutItem(controller, missingItemText(controller))
            return
        }
        var items = playerItems
        items.push(item)
        playerItems = items
    }
}
