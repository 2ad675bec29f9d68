import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: root
    title: "Orvanta Web App"
    flags: web.removeTitlebar ? (Qt.FramelessWindowHint | Qt.Window | Qt.CustomizeWindowHint) : Qt.Window
    color: web.transparent ? "transparent" : "white"
    // A fully opaque transparent window renders wrongly while it moves.
    opacity: web.transparent ? 0.99 : 1.0
    visible: true

    Component.onCompleted: {
        web.registerWindow(root)
        if (web.url !== "") {
            var component = Qt.createComponent("qrc:/WebMainForm.qml", Component.PreferSynchronous)
            if (component.status === Component.Ready) {
                component.createObject(root.contentItem, { "transparent": web.transparent })
                console.log("Web instance created")
            } else {
                console.error(component.errorString())
            }
        } else {
            Qt.createQmlObject('import QtQuick 2.15; Rectangle { anchors.fill: parent; color: "black" }',
                               root.contentItem, "ovWeb_blackscreen")
        }
    }
}
