import QtQuick 2.15
import QtTest 1.15

// The wizard's window opened afresh for each case, with what the cases ask of it.
TestCase {
    when: windowShown

    property var win: null
    property var shown: []

    function openWindow() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = component.createObject(null)
        verify(win)
        shown = []
        win.currentPageNameChanged.connect(function() { shown.push(win.currentPageName) })
        return win
    }

    function waitForPage(name) {
        tryVerify(function() { return win.pageItem && win.pageItem.objectName === name }, 5000, "no page " + name)
        wait(0)
        return win.pageItem
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            var found = findNamed(children[i], name)
            if (found)
                return found
        }
        return null
    }

    function bannerText() {
        return win.errorBanner.showingError ? win.errorBanner.errorMessage : ""
    }

    function init() {
        verify(fixture.environmentRunning())
        fixture.setBoxId("")
        fixture.setRunAfterInstall(true)
        fixture.resetShutdown()
        fixture.clearMachineCalls()
    }

    function cleanup() {
        if (win) {
            win.destroy()
            win = null
        }
        wait(0)
    }
}
