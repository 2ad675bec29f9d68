import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import com.orvanta.initbox 1.0

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 500
    height: 612
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    title: "Orvanta InitBox"
    color: "white"
    visible: true

    property int currentPage: -1
    readonly property var pages: ["welcome", "orientationpage", "passwordpage", "systemsettingspage",
                                  "initpage", "finishpage"]
    readonly property bool firstRun: firstRunAtStart
    property bool firstRunAtStart: config.isUninitialized()
    property bool requiresRestart: firstRun
    property bool requiresRestartAborted: false
    readonly property int minInitProgress: 0
    readonly property int maxInitProgress: 10000
    property int initProgress: minInitProgress
    property string nextPage: ""
    readonly property string currentPageName: currentPage >= 0 && currentPage < pages.length ? pages[currentPage] : ""
    readonly property alias pageItem: pageLoader.item
    readonly property real delayFactor: typeof timerScale === "number" ? timerScale : 1.0

    property alias builder: builder
    property alias firstOrientation: firstOrientation
    property alias secondOrientation: secondOrientation
    property alias errorBanner: errorBanner

    HECBuilder { id: builder }
    OrientationHandler { id: firstOrientation; screenNr: 0 }
    OrientationHandler { id: secondOrientation; screenNr: 1 }

    function centre() {
        x = screen.width / 2 - width / 2
        y = screen.height / 2 - height / 2
        raise()
    }

    function loadNextPage() {
        var index = currentPage + 1
        var uninitialized = config.isUninitialized()
        if (index === 0 && !(runAfterInstall && uninitialized)) {
            console.log("Skipping welcome")
            ++index
        }
        var canChangePw = systemCanChangePw ? true : false
        if (index === 2 && !(canChangePw && uninitialized)) {
            console.log("Skipping password")
            ++index
        }
        if (index === 4 && !uninitialized) {
            console.log("Skipping init")
            ++index
        }
        if (index >= pages.length)
            return
        currentPage = index
        showPage("qrc:/qml/" + pages[index] + ".qml")
    }

    function showPage(document) {
        nextPage = document
        if (pageLoader.status === Loader.Null || pageLoader.source == "") {
            pageLoader.source = nextPage
            slideIn.start()
        } else {
            slideOut.start()
        }
    }

    onClosing: function(close) {
        var initRunning = currentPageName === "initpage" && pageItem && pageItem.initRunning === true
        if (currentPageName === "initpage")
            console.log(initRunning ? " init in progress!" : " init not in progress!")
        if (config.isUninitialized() && (!shutdowndetector.shutdownDetected || initRunning)) {
            close.accepted = false
            return
        }
        if (requiresRestartAborted) {
            var handlers = [firstOrientation, secondOrientation]
            for (var i = 0; i < handlers.length; ++i) {
                var saved = handlers[i].getSetOrientation()
                if (saved !== handlers[i].getCurrentOrientation())
                    handlers[i].rotate(saved)
            }
            builder.doReboot()
        }
    }

    Timer {
        id: heartbeat
        interval: typeof heartbeatInterval === "number" ? heartbeatInterval : 10000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: builder.heartbeatToOverseer()
    }

    ErrorBanner {
        id: errorBanner
        objectName: "errorBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        z: 2
        height: 100 + (window.height - 100) * (window.maxInitProgress - window.initProgress) / window.maxInitProgress
        progress: window.initProgress / window.maxInitProgress
        onCopyClicked: builder.copyToClipboard(errorBanner.errorMessage)

        Text {
            text: typeof version === "string" ? version : ""
            font.pointSize: 10
            color: "white"
            style: Text.Raised
            styleColor: "black"
            x: 8
            y: 8
        }
    }

    Item {
        id: pageArea
        anchors.top: errorBanner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            width: parent.width
            height: parent.height
            property real offset: 0
            x: offset
            opacity: 1 - Math.abs(offset) / window.width
            enabled: !slideOut.running
        }
    }

    SequentialAnimation {
        id: slideOut
        NumberAnimation {
            target: pageLoader; property: "offset"; to: -window.width
            duration: 200 * window.delayFactor; easing.type: Easing.InQuint
        }
        ScriptAction {
            script: {
                pageLoader.source = ""
                pageLoader.source = window.nextPage
                pageLoader.offset = window.width
                slideIn.start()
            }
        }
    }

    NumberAnimation {
        id: slideIn
        target: pageLoader; property: "offset"; from: window.width; to: 0
        duration: 500 * window.delayFactor; easing.type: Easing.OutQuint
    }

    // "init" while the banner is the splash, "initDone" once the pages show.
    property string startState: "init"
    onStartStateChanged: if (startState === "initDone") startAnimation.start()

    SequentialAnimation {
        id: startAnimation
        NumberAnimation {
            target: window; property: "initProgress"; from: window.minInitProgress
            to: window.maxInitProgress; duration: 550 * window.delayFactor; easing.type: Easing.OutExpo
        }
        ScriptAction { script: window.loadNextPage() }
    }

    Timer {
        id: splash
        interval: 1000 * window.delayFactor
        onTriggered: window.startState = "initDone"
    }

    Component.onCompleted: {
        centre()
        splash.start()
    }
}
