import QtQuick 2.15
import QtTest 1.15

WizardTestCase {
    name: "InitBoxPages"

    function test_sequence_data() {
        return [
            { tag: "first start", runAfterInstall: true, boxId: "",
              pages: ["welcome", "orientationpage", "systemsettingspage", "initpage", "finishpage"] },
            { tag: "flag file present", runAfterInstall: false, boxId: "",
              pages: ["orientationpage", "systemsettingspage", "initpage", "finishpage"] },
            { tag: "initialised", runAfterInstall: true, boxId: "Lobby",
              pages: ["orientationpage", "systemsettingspage", "finishpage"] },
        ]
    }

    function test_sequence(data) {
        fixture.setRunAfterInstall(data.runAfterInstall)
        fixture.setBoxId(data.boxId)
        openWindow()
        for (var i = 0; i < data.pages.length; ++i) {
            var page = waitForPage(data.pages[i])
            if (data.pages[i] === "orientationpage")
                page.submit()
            else if (data.pages[i] === "systemsettingspage")
                page.next()
            else if (data.pages[i] === "initpage")
                win.loadNextPage() // stands for the server's Ok
        }
        compare(shown, data.pages)
        var title = findNamed(win.pageItem, "finishTitle")
        if (data.boxId !== "") {
            compare(title.text, "Lobby is already initialized")
            verify(!win.requiresRestart)
        } else {
            compare(title.text, "Successfully initialized ")
            verify(win.requiresRestart)
        }
    }

    function test_uninitialisedRefusesToClose() {
        fixture.setRunAfterInstall(false)
        openWindow()
        waitForPage("orientationpage").submit()
        win.close()
        verify(win.visible)
        fixture.triggerShutdown()
        waitForPage("systemsettingspage").next()
        var init = waitForPage("initpage")
        init.initRunning = true
        win.close()
        verify(win.visible, "closed while an initialisation runs")
        init.initRunning = false
        win.close()
        verify(!win.visible)
        compare(fixture.machineCalls(), [])
    }

    function test_closeAfterSystemToolRestoresAndReboots() {
        if (fixture.networkToolInstalled())
            skip("nm-connection-editor is installed here and would open")
        fixture.setBoxId("Lobby")
        openWindow()
        waitForPage("orientationpage").submit()
        // The display controller's stored orientation is no longer what the
        // display shows.
        fixture.storeOrientation(90)
        var settings = waitForPage("systemsettingspage")
        settings.network()
        compare(bannerText(), "Could not find an installed tool for these settings.")
        verify(win.requiresRestartAborted)
        win.close()
        verify(!win.visible)
        compare(fixture.machineCalls(), [fixture.rotation(90), "reboot"])
    }

    function test_closeWithoutActionJustEnds() {
        fixture.setBoxId("Lobby")
        openWindow()
        waitForPage("orientationpage")
        win.close()
        verify(!win.visible)
        compare(fixture.machineCalls(), [])
    }

    function test_refusedRotationKeepsTheValue() {
        fixture.setBoxId("Lobby")
        openWindow()
        var page = waitForPage("orientationpage")
        verify(!page.secondGroup.enabled)
        page.rotateBy(0, 90)
        // The recorder accepts, but the X server still shows 0 degrees.
        compare(fixture.machineCalls(), [fixture.rotation(90)])
        compare(page.firstGroup.value, 0)
        compare(bannerText(), "Could not rotate screen 1 .<br>Screen has to be rotated manually.")
        page.submit()
        compare(fixture.row("ScreenController", "ORIENTATION"), "0|0")
        compare(fixture.row("ScreenController", "ORIENTATION_2"), "")
        compare(fixture.row("ScreenController", "ENABLE_AUTOSCREEN"), "true|0")
        verify(!win.requiresRestart)
        waitForPage("systemsettingspage")
        compare(bannerText(), "")
    }
}
