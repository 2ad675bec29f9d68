import QtQuick 2.15
import QtTest 1.15

// The initialisation page against the content server on loopback.
WizardTestCase {
    name: "InitPage"

    function initAnswer(result) {
        return JSON.stringify({ mode: "soap", results: { InitBoxWithResult: {
            InitBoxWithResultResult: { Result: result } } } })
    }

    function openInitPage(server, boxId) {
        fixture.setRunAfterInstall(false)
        openWindow()
        waitForPage("orientationpage").submit()
        waitForPage("systemsettingspage").next()
        var page = waitForPage("initpage")
        page.serverField.text = server
        if (boxId !== undefined)
            page.boxIdField.text = boxId
        return page
    }

    function attempt(page) {
        verify(page.initButton.enabled)
        page.initButton.clicked()
        verify(!page.enabled)
        tryVerify(function() { return !page.initRunning || win.currentPageName === "finishpage" }, 20000)
    }

    function test_init_ok() {
        fixture.recordMessages()
        fixture.setScenario(initAnswer("Ok"))
        fixture.setProxyCredentials("proxyuser", "proxysecret")
        var proxied = fixture.proxyRequestCount()
        var page = openInitPage(fixture.serverAddress(), "Lobby Screen A")
        page.proxyField.text = fixture.serverAddress()
        page.proxyUserField.text = "proxyuser"
        page.proxyPassField.text = "proxysecret"
        attempt(page)
        waitForPage("finishpage")
        compare(findNamed(win.pageItem, "finishTitle").text, "Successfully initialized Lobby Screen A")
        verify(fixture.proxyRequestCount() > proxied, "the request went around the proxy")
        compare(fixture.row("common", "SERVER"), fixture.serverAddress() + "|0")
        compare(fixture.row("common", "BOXID"), "Lobby Screen A|0")
        compare(fixture.row("common", "HTTPS"), "false|0")
        compare(fixture.row("common", "PROXY"), fixture.serverAddress() + "|0")
        compare(fixture.row("common", "PROXY_USER"), "proxyuser|0")
        verify(fixture.row("common", "PROXY_PASS").length > 2)
        verify(fixture.fallbackIni().indexOf("Lobby Screen A") >= 0, fixture.fallbackIni())
        compare(fixture.messages("Setting hostname to"), ["Setting hostname to 'ov-lobbyscreena'."])
        compare(fixture.messages("proxysecret"), [])
        fixture.setProxyCredentials("", "")
    }

    function test_init_refused_data() {
        return [
            { tag: "box id taken", result: "WrongStatusNR", message: "Box ID already in use", red: true },
            { tag: "unknown box id", result: "LoadBoxIdFailed", message: "Box ID does not exist", red: true },
            { tag: "general", result: "Error", message: "General error", red: false },
        ]
    }

    function test_init_refused(data) {
        fixture.setScenario(initAnswer(data.result))
        var page = openInitPage(fixture.serverAddress(), "Refused " + data.result)
        attempt(page)
        compare(bannerText(), data.message)
        compare(page.boxIdField.failed, data.red)
        verify(page.enabled)
        compare(win.currentPageName, "initpage")
        verify(fixture.row("common", "BOXID") !== "Refused " + data.result + "|0", "saved after a refusal")
    }

    // The server's own Undefined keeps its message; an attempt that brought no
    // result of the server's names what went wrong instead.
    function test_init_failureNamed_data() {
        var check = "<br>Please check connection and server address."
        return [
            { tag: "server's Undefined", scenario: initAnswer("Undefined"),
              message: "Undefined error", red: false },
            { tag: "answer without result", scenario: JSON.stringify({ mode: "soap" }),
              message: "Server answer without initialization result" + check, red: true },
            { tag: "error page", scenario: JSON.stringify({ mode: "raw", status: 404, body: "not here" }),
              message: "Server answer without initialization result: Reply refused: The reply is no XML document: "
                       + "Start tag expected. (line 1, column 1)" + check,
              red: true },
            { tag: "fault", scenario: JSON.stringify({ mode: "soap", fault: ["Receiver", "boom"] }),
              message: "Server reported an error: boom" + check, red: true },
            { tag: "nobody listens", stopped: true,
              message: "Server not reachable: Connection refused" + check, red: true },
        ]
    }

    function test_init_failureNamed(data) {
        if (data.scenario)
            fixture.setScenario(data.scenario)
        var page = openInitPage(data.stopped ? fixture.stoppedServerAddress() : fixture.serverAddress(),
                                "Named " + data.tag.length)
        attempt(page)
        compare(bannerText(), data.message)
        compare(page.serverField.failed, data.red)
        compare(win.currentPageName, "initpage")
        verify(fixture.row("common", "BOXID") !== "Named " + data.tag.length + "|0", "saved after a failure")
    }

    function test_init_stoppedServer() {
        var page = openInitPage(fixture.stoppedServerAddress(), "Stopped Server")
        page.proxyField.text = ""
        attempt(page)
        var banner = bannerText()
        verify(banner.indexOf("<br>Please check connection and server address.") > 0, banner)
        verify(page.serverField.failed)
        verify(!page.proxyField.failed)
        page.serverField.text = fixture.serverAddress()
        verify(!page.serverField.failed)
        compare(bannerText(), "")
    }

    function test_init_httpsOfTheLastAttempt() {
        var page = openInitPage(fixture.serverAddress(), "Https Box")
        fixture.setScenario(initAnswer("Ok"))
        page.httpsBox.checked = true // a TLS handshake with the plain port fails
        attempt(page)
        verify(page.serverField.failed)
        page.httpsBox.checked = false
        attempt(page)
        waitForPage("finishpage")
        compare(fixture.row("common", "HTTPS"), "false|0")
    }

    function test_init_invalidProxyGoesDirect() {
        fixture.recordMessages()
        fixture.setScenario(initAnswer("Ok"))
        var proxied = fixture.proxyRequestCount()
        var requests = fixture.requestCount()
        var page = openInitPage(fixture.serverAddress(), "Direct Box")
        page.proxyField.text = "h:x"
        attempt(page)
        waitForPage("finishpage")
        compare(fixture.messages("Invalid proxy specified").length, 1)
        compare(fixture.proxyRequestCount(), proxied)
        verify(fixture.requestCount() > requests)
    }

    function test_init_systemBoxIdTakesTheMac() {
        fixture.setBoxId("system")
        fixture.setScenario(initAnswer("Ok"))
        var page = openInitPage(fixture.serverAddress())
        compare(page.boxIdField.text, macAddress)
        attempt(page)
        waitForPage("finishpage")
        compare(fixture.row("common", "BOXID"), macAddress + "|0")
    }

    function test_init_saveFailureKeepsThePage() {
        fixture.setScenario(initAnswer("Ok"))
        var page = openInitPage(fixture.serverAddress(), "Unsaved Box")
        verify(fixture.refuseWrites(true))
        attempt(page)
        verify(fixture.refuseWrites(false))
        compare(bannerText(), "Could not save the settings.")
        compare(win.currentPageName, "initpage")
        verify(page.enabled)
    }
}
