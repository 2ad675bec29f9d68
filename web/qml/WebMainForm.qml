import QtQuick 2.15
import QtQuick.Dialogs 1.3
import QtWebEngine 1.10

Item {
    id: form
    property bool transparent: false
    anchors.fill: parent

    // Shows what a page wanted to ask or tell without holding the page up:
    // the page has had its answer already, the buttons change nothing.
    function showMessage(title, text) {
        console.info("Message box: " + title + ": " + text)
        messageBox.title = title
        messageBox.text = text
        messageBox.open()
    }

    WebEngineProfile {
        id: profile
        storageName: "WebApp"
        offTheRecord: false
        persistentStoragePath: web.cachePath()
        cachePath: web.cachePath()
        httpCacheType: WebEngineProfile.DiskHttpCache
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        profile: profile
        settings.webGLEnabled: true
        settings.accelerated2dCanvasEnabled: true
        settings.fullScreenSupportEnabled: true
        settings.pluginsEnabled: true
        settings.javascriptCanOpenWindows: false
        settings.focusOnNavigationEnabled: false
        settings.showScrollBars: !web.removeScrollbar
        backgroundColor: form.transparent ? "transparent" : "white"
        audioMuted: false
        url: web.url

        onUrlChanged: messageBox.close()
        onFullScreenRequested: request.accept()
        onContextMenuRequested: request.accepted = true
        onNewViewRequested: {
            console.log("Webpage requested new view to: " + request.requestedUrl)
            if (request.userInitiated)
                view.url = request.requestedUrl
        }
        onAuthenticationDialogRequested: {
            request.accepted = true
            if (request.type === AuthenticationDialogRequest.AuthenticationTypeProxy) {
                request.dialogAccept(proxyUser, proxyPass)
            } else {
                console.error("Webpage requested user authentication. This is unsupported.")
                request.dialogReject()
            }
        }
        onFileDialogRequested: {
            request.accepted = true
            console.error("Webpage requested file dialog. This is unsupported.")
            form.showMessage("FileDialog", "This webpage requested a file dialog. This is unsupported.")
            request.dialogReject()
        }
        onColorDialogRequested: {
            request.accepted = true
            console.error("Webpage requested color dialog. This is unsupported.")
            form.showMessage("ColorDialog", "This webpage requested a color dialog. This is unsupported.")
            request.dialogReject()
        }
        onJavaScriptDialogRequested: {
            request.accepted = true
            var title = request.title
            var message = request.message
            if (request.type === JavaScriptDialogRequest.DialogTypePrompt)
                request.dialogAccept(request.defaultText)
            else
                request.dialogAccept()
            form.showMessage(title, message)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse.accepted = true
        onReleased: mouse.accepted = true
    }

    MessageDialog {
        id: messageBox
        modality: Qt.NonModal
        standardButtons: StandardButton.Ok
    }
}
