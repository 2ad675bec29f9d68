import QtQuick 2.15

// The player's root: it asks the window controller for the window of its
// screen and creates it when asked.
Item {
    id: root

    Connections {
        target: windowController
        function onDoCreateScreen(id) {
            var component = Qt.createComponent("qrc:/qml/Window.qml", Component.PreferSynchronous)
            if (component.status !== Component.Ready) {
                console.log("onDoCreateScreen Error: " + component.errorString())
                return
            }
            var window = component.createObject(root)
            windowController.registerScreen(window, id)
            window.startLoop()
        }
    }

    Component.onCompleted: {
        if (windowController)
            windowController.createScreens()
    }
}
