import QtQuick 2.5
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.1
import QtWebEngine 1.10
import QtWebChannel 1.0
import com.orvanta.player 1.0

// Web, website, composer and zip spots in a web view, with the spot's web
// channel. The channel and its scripts go only to pages the interface
// decision accepts, decided for every main-frame navigation (redirects and
// page-initiated loads included), so a remote page or a local page's
// redirect to a remote one never sees it.
PlayerBase {
    id: item

    readonly property bool isInDebug: config.hasDebugLogLevel()
    readonly property bool useVirtualKeyboard: config.getBool("USE_VIRTUAL_KEYBOARD")
    readonly property bool enableVirtualKeyboardWebJavascript: config.getBool("ENABLE_VIRTUAL_KEYBOARD_WEB_JAVASCRIPT")
    readonly property string idlePage: "about:blank"
    readonly property bool transparentBg: controller ? controller.alpha < 255 : false
    readonly property int maxAuthTries: 5
    property int nrOfAuthTries: 0
    property bool channelExposed: false
    property bool channelDecided: false

    contentItem: view

    BrowserChannel {
        id: browserchannel
        WebChannel.id: "browserchannel"
        screennr: item.hostWindow() ? item.hostWindow().screennr : 0
        splitnr: item.split ? item.split.getId() : 0
        hasInitComplete: false
    }

    ExposeIfaceDecision { id: ifaceDecision }
    NavigateUrlDecision { id: urlDecision }

    WebChannel {
        id: channel
        registeredObjects: [browserchannel]
    }

    // The player window ("window" of the window QML), or null.
    function hostWindow() {
        return (typeof window !== "undefined" && window && window.screennr !== undefined) ? window : null
    }

    function urlHost(url) {
        var match = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\/(?:[^@\/?#]*@)?(\[[^\]]*\]|[^:\/?#]*)/.exec(url)
        return match ? match[1].toLowerCase() : ""
    }

    // The channel and its two scripts for the page about to load at url (the
    // scripts' sources follow channelExposed).
    function offerChannelTo(url) {
        var exposed = url !== idlePage && ifaceDecision.canExposeInterfaces(url)
        if (channelDecided && exposed === channelExposed)
            return
        channelDecided = true
        channelExposed = exposed
        view.webChannel = channelExposed ? channel : null
    }

    function showContent(url) {
        if (url === "" || url === idlePage) {
            if (view.url.toString() !== idlePage)
                view.url = idlePage
            return
        }
        offerChannelTo(url)
        view.url = url
    }

    function certificateAllowed(url) {
        var entries = config.getStringList("WEBENGINE_WHITELIST")
        for (var i = 0; i < entries.length; ++i) {
            var entry = entries[i]
            if (entry === "")
                continue
            if (entry === "*")
                return true
            try {
                var match = new RegExp(entry).exec(url)
                if (match && match.index === 0)
                    return true
            } catch (e) {
            }
        }
        return false
    }

    readonly property string textFieldScript: "
        function showVirtualKeyboard() { if (window.external) window.external.virtualKeyboardVisible = true; }
        function hideVirtualKeyboard() { if (window.external) window.external.virtualKeyboardVisible = false; }
        function setVirtualKeyboardForElement(element, doc) {
            element.removeEventListener('focus', showVirtualKeyboard);
            element.removeEventListener('blur', hideVirtualKeyboard);
            element.addEventListener('focus', showVirtualKeyboard);
            element.addEventListener('blur', hideVirtualKeyboard);
            if (doc.activeElement === element && window.external && !window.external.virtualKeyboardVisible)
                showVirtualKeyboard();
        }
        function initializeDocumentTextFieldsForVirtualKeyboard(doc) {
            var inputs = doc.getElementsByTagName('input');
            for (var i = 0; i < inputs.length; ++i)
                if (inputs[i].type === 'text' || inputs[i].type === 'password')
                    setVirtualKeyboardForElement(inputs[i], doc);
            var areas = doc.getElementsByTagName('textarea');
            for (var j = 0; j < areas.length; ++j)
                setVirtualKeyboardForElement(areas[j], doc);
            var frames = doc.getElementsByTagName('iframe');
            for (var k = 0; k < frames.length; ++k) {
                try { initializeDocumentTextFieldsForVirtualKeyboard(frames[k].contentDocument); } catch (e) {}
            }
        }"

    // The view holds all four scripts from its creation on: Qt WebEngine
    // installs a script changed outside a view only once a view takes it,
    // and until then retries on a zero-delay timer, which kept the GUI
    // thread busy for as long as the player ran. A page that may not have
    // the channel gets the two channel scripts empty instead.
    WebEngineScript {
        id: channelScript
        name: "browserchannel"
        injectionPoint: WebEngineScript.DocumentCreation
        worldId: WebEngineScript.MainWorld
        sourceCode: !item.channelExposed ? "" : browserchannel.getWebChannelSource() + "
            (function connectBrowserChannel() {
                if (window.location.href === 'about:blank') return;
                if (typeof qt !== 'undefined') {
                    new QWebChannel(qt.webChannelTransport, function(channel) {
                        window.channel = channel;
                        window.external = channel.objects.browserchannel;
                    });
                } else {
                    console.warn('Could not setup browserchannel: qt seems undefined, retrying...');
                    setTimeout(connectBrowserChannel, 10);
                }
            })();"
    }
    WebEngineScript {
        id: frameScript
        name: "frames"
        injectionPoint: WebEngineScript.DocumentCreation
        worldId: WebEngineScript.MainWorld
        runOnSubframes: true
        sourceCode: !item.channelExposed ? ""
                    : "if (window.external == null && window.parent && window.parent !== window) window.external = window.parent.external;"
    }
    WebEngineScript {
        id: touchScript
        name: "multitouch"
        injectionPoint: WebEngineScript.DocumentCreation
        worldId: WebEngineScript.MainWorld
        runOnSubframes: true
        sourceCode: config.getBool("ENABLE_MULTITOUCH") ? "" : "
            ['touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function(name) {
                document.addEventListener(name, function(event) {
                    if (event.touches.length >= 2) event.preventDefault();
                }, { capture: false, passive: false });
            });"
    }
    WebEngineScript {
        id: titleScript
        name: "title"
        injectionPoint: WebEngineScript.Deferred
        worldId: WebEngineScript.MainWorld
        sourceCode: {
            var split = item.split ? item.split.getId() : 0
            var spot = item.controller && item.controller.currentSpot ? item.controller.currentSpot.displayName : ""
            var prefix = "ovPlayer: " + (split >= 0 ? " Split " + split : " Overlay") + " - Player #"
                       + (item.controller ? item.controller.playerid : "") + (spot ? " - " + spot : "")
            return "if (document.title.indexOf('ovPlayer') !== 0) document.title = "
                   + JSON.stringify(prefix) + " + ' - ' + document.title;"
        }
    }

    WebEngineView {
        id: view
        property bool pFullyVisible: item.playerVisible && opacity >= 1
        property bool inNewViewRequest: false
        property string originalUrl: ""

        userScripts: [channelScript, frameScript, touchScript, titleScript]
        visible: item.playerVisible && !(item.split && item.split.isAudioSplit())
        width: item.splitRect ? item.splitRect.width : item.width
        height: item.splitRect ? item.splitRect.height : item.height
        backgroundColor: item.transparentBg ? "transparent" : "white"
        audioMuted: !(item.controller && item.controller.hasAudio === true && pFullyVisible)
        settings.showScrollBars: config.getBool("ENABLE_WEB_SCROLLBARS")
        settings.webGLEnabled: true
        settings.accelerated2dCanvasEnabled: true
        settings.fullScreenSupportEnabled: true
        settings.pluginsEnabled: true
        settings.javascriptCanOpenWindows: false
        settings.focusOnNavigationEnabled: false

        onUrlChanged: messageDialog.close()

        onNavigationRequested: {
            var url = request.url.toString()
            if (!urlDecision.canNavigateToUrl(url)) {
                console.info("Navigate Request to '" + url + "' has been ignored due to whitelist settings.")
                request.action = WebEngineNavigationRequest.IgnoreRequest
                if (inNewViewRequest && originalUrl !== "")
                    view.url = originalUrl
                inNewViewRequest = false
                return
            }
            inNewViewRequest = false
            if (request.isMainFrame)
                item.offerChannelTo(url)
        }

        onNewViewRequested: {
            console.log("Webpage requested new view to: " + request.requestedUrl)
            if (!request.userInitiated)
                return
            originalUrl = view.url.toString()
            inNewViewRequest = true
            request.openIn(view)
        }

        onLoadingChanged: {
            var url = loadRequest.url.toString()
            if (url === "" || url === item.idlePage)
                return
            if (loadRequest.status !== WebEngineView.LoadSucceededStatus
                    && loadRequest.status !== WebEngineView.LoadFailedStatus)
                return
            // HTTP status codes are positive; the engine's own errors negative.
            var code = loadRequest.errorCode > 0 ? loadRequest.errorCode : 0
            if (loadRequest.status === WebEngineView.LoadFailedStatus && code === 0) {
                item.controller.loadFinished(false)
                return
            }
            if (code !== 0 && (code < 200 || code > 299)) {
                console.warn("Skipping web spot due to error code " + code)
                item.controller.loadFinished(false)
                return
            }
            browserchannel.setSpotReady(true)
            if (item.channelExposed) {
                channelWait.begin()
            } else {
                // No channel: the page cannot answer the inspection.
                browserchannel.checkedForInitComplete = true
            }
            if (item.useVirtualKeyboard && item.enableVirtualKeyboardWebJavascript)
                view.runJavaScript(item.textFieldScript + "\nhideVirtualKeyboard();")
        }

        onFeaturePermissionRequested: {
            var granted = false
            var text = ""
            if (feature === WebEngineView.Geolocation) {
                granted = config.getBool("ALLOW_WEB_GEOLOCATION")
                text = " spot request for geolocation"
            } else if (feature === WebEngineView.MediaAudioCapture || feature === WebEngineView.MediaVideoCapture
                       || feature === WebEngineView.MediaAudioVideoCapture) {
                granted = config.getBool("ALLOW_WEB_MEDIACAPTURE")
                text = " spot request for media capture"
            } else if (feature === WebEngineView.DesktopVideoCapture
                       || feature === WebEngineView.DesktopAudioVideoCapture) {
                granted = config.getBool("ALLOW_WEB_DESKTOPCAPTURE")
                text = " spot request for desktop capture"
            } else {
                console.info("Denied unimplemented browser feature request from spot")
                grantFeaturePermission(securityOrigin, feature, false)
                return
            }
            console.info((granted ? "Granted" : "Denied") + text)
            grantFeaturePermission(securityOrigin, feature, granted)
        }

        onFullScreenRequested: request.accept()
        onContextMenuRequested: request.accepted = true

        onAuthenticationDialogRequested: {
            request.accepted = true
            if (item.nrOfAuthTries > item.maxAuthTries) {
                request.dialogReject()
                return
            }
            item.nrOfAuthTries += 1
            if (request.type === AuthenticationDialogRequest.AuthenticationTypeProxy) {
                console.info("Webpage requests proxy authentication")
                if (config.getBool("USE_CMSPROXY_AS_WEBPROXY"))
                    request.dialogAccept(config.getString("PROXY_USER"), config.getString("PROXY_PASS"))
                else
                    request.dialogAccept(config.getString("WEBPROXY_USER"), config.getString("WEBPROXY_PASS"))
                return
            }
            console.info("Webpage requests basic authentication")
            var credentials = item.controller ? item.controller.basicAuthCredentials : null
            // The spot's credentials are for its own host only, not for a
            // third-party frame or a redirect target.
            if (!credentials || !credentials.password
                    || item.urlHost(request.url.toString()) !== item.urlHost(item.controller.contentUrl)) {
                request.dialogReject()
                return
            }
            request.dialogAccept(credentials.username, credentials.password)
        }

        onCertificateError: {
            var url = error.url.toString()
            if (item.certificateAllowed(url)) {
                console.info("Ignoring erroneous certificate for url: " + url)
                error.ignoreCertificateError()
            } else {
                console.error("Rejecting erroneous certificate for url: " + url)
                error.rejectCertificate()
            }
        }

        onFileDialogRequested: {
            console.error("Webpage requested file dialog. This is unsupported.")
            request.accepted = true
            messageDialog.title = "FileDialog"
            messageDialog.text = "This webpage requested a file dialog. This is unsupported."
            messageDialog.open()
            request.dialogReject()
        }
        onColorDialogRequested: {
            console.error("Webpage requested color dialog. This is unsupported.")
            request.accepted = true
            messageDialog.title = "FileDialog"
            messageDialog.text = "This webpage requested a color dialog. This is unsupported."
            messageDialog.open()
            request.dialogReject()
        }
        onJavaScriptDialogRequested: {
            request.accepted = true
            messageDialog.title = request.title
            messageDialog.text = request.message
            messageDialog.open()
            request.dialogAccept()
        }

        // A crashed renderer leaves a blank spot: end it so that the split moves on.
        onRenderProcessTerminated: {
            console.warn("Web renderer ended with status " + terminationStatus + ", exit code " + exitCode)
            if (item.controller)
                item.controller.setError("Web renderer ended for " + item.controller.contentUrl)
        }

        onVisibleChanged: {
            if (!visible)
                return
            if (item.splitRect && item.splitRect.debugOverlay)
                item.splitRect.debugOverlay.playerSpecific = "WebEngine: " + view.webChannel + "\nPepperFlash: "
                        + (typeof pepperFlashHelper !== "undefined" && pepperFlashHelper ? pepperFlashHelper.getFoundPath() : "")
            if (item.isInDebug)
                console.log("VISIBLE for spot " + view.url)
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
        }
    }

    // The page's channel connects asynchronously, also after the load, and
    // until then window.external is the browser's own object: the page is
    // inspected once the channel's object is there. A page whose channel does
    // not come within the bound counts as inspected, so that the spot still
    // plays.
    Timer {
        id: channelWait
        property int triesLeft: 0
        readonly property string inspectScript: "if (typeof ZEZezeDidu !== 'undefined' && typeof ZEZezeDidu.getVersion === 'function'"
            + " && parseInt(String(ZEZezeDidu.getVersion()).split('.')[0]) >= 2)"
            + " window.external.hasInitComplete = true;"
            + " window.external.checkedForInitComplete = true;"
        interval: 50
        repeat: true
        function begin() {
            triesLeft = 60
            restart()
        }
        onTriggered: {
            var requested = view.url.toString()
            view.runJavaScript("!!(window.channel && window.external === window.channel.objects.browserchannel)",
                               function(connected) {
                if (!channelWait.running || view.url.toString() !== requested)
                    return
                if (connected) {
                    channelWait.stop()
                    view.runJavaScript(channelWait.inspectScript)
                } else if (--channelWait.triesLeft <= 0) {
                    channelWait.stop()
                    console.warn("The web channel of " + requested + " did not connect")
                    browserchannel.checkedForInitComplete = true
                }
            })
        }
    }

    // A page loaded while its item renders (one that loads as its spot
    // starts) is reported once it has drawn itself, so that the spot before
    // it stays on screen until then rather than the view's blank white: two
    // animation frames of the page (in a world of its own, which the page
    // does not see), then two frames of the window that show it. A page that
    // does not draw within the bound is reported all the same.
    Timer {
        id: drawnWait
        property string requested: ""
        property int triesLeft: 0
        property int framesLeft: 0
        interval: 20
        repeat: true
        function begin() {
            requested = view.url.toString()
            triesLeft = 50
            framesLeft = 0
            view.runJavaScript("window.ovDrawn = false; requestAnimationFrame(function() {"
                               + " requestAnimationFrame(function() { window.ovDrawn = true; }); });",
                               WebEngineScript.ApplicationWorld)
            restart()
        }
        function cancel() {
            stop()
            framesLeft = 0
        }
        function finish() {
            cancel()
            if (item.controller && view.url.toString() === requested)
                item.controller.loadFinished(true)
        }
        onTriggered: {
            if (framesLeft > 0)
                return
            view.runJavaScript("window.ovDrawn === true", WebEngineScript.ApplicationWorld, function(drawn) {
                if (!drawnWait.running || drawnWait.framesLeft > 0 || view.url.toString() !== drawnWait.requested)
                    return
                if (drawn) {
                    if (item.isInDebug)
                        console.log("Page drawn: " + drawnWait.requested)
                    drawnWait.framesLeft = 2
                    if (item.Window.window)
                        item.Window.window.update()
                    else
                        drawnWait.finish()
                } else if (--drawnWait.triesLeft <= 0) {
                    console.warn("The page " + drawnWait.requested + " did not draw in time")
                    drawnWait.finish()
                }
            })
        }
    }

    Connections {
        target: item.Window.window
        function onFrameSwapped() {
            if (drawnWait.framesLeft <= 0)
                return
            if (--drawnWait.framesLeft > 0)
                item.Window.window.update()
            else
                drawnWait.finish()
        }
    }

    MessageDialog {
        id: messageDialog
        modality: Qt.NonModal
    }

    Timer {
        interval: 1000
        repeat: true
        running: item.useVirtualKeyboard && item.enableVirtualKeyboardWebJavascript
        onTriggered: {
            if (browserchannel.checkedForInitComplete)
                view.runJavaScript("if (typeof initializeDocumentTextFieldsForVirtualKeyboard === 'function')"
                                   + " initializeDocumentTextFieldsForVirtualKeyboard(document);")
        }
    }

    Connections {
        target: item.controller
        function onExecuteJS(js) {
            view.runJavaScript(js, function(result) {
                if (item.isInDebug)
                    console.log("JS: " + result)
            })
        }
        function onClearWhitelist() { urlDecision.clearWhitelist() }
        function onAddToWhitelist(entries) { urlDecision.addToWhitelist(entries) }
        function onReloadPage() { view.reload() }
    }

    onReactAnimOutDone: {
        channelWait.stop()
        drawnWait.cancel()
        if (view.url.toString() !== idlePage)
            view.url = idlePage
    }

    onReactUrlChanged: {
        channelWait.stop()
        drawnWait.cancel()
        nrOfAuthTries = 0
        browserchannel.setSpotReady(false)
        var asc = controller.isASCSpot()
        browserchannel.hasInitComplete = asc
        browserchannel.checkedForInitComplete = asc
        browserchannel.currentSpot = controller.currentSpot
        showContent(controller.contentUrl)
    }

    Component.onCompleted: {
        browserchannel.fscQuit.connect(controller.fscQuit)
        browserchannel.executeJS.connect(controller.executeJS)
        var host = hostWindow()
        if (host) {
            browserchannel.playGotoSpot.connect(host.playSpot)
            browserchannel.playSpotWithSIID.connect(host.playSIID)
        }
        browserchannel.heartbeat.connect(controller.heartbeat)
        browserchannel.extIntSelect.connect(controller.extIntSelect)
        browserchannel.registerSpotToSpot.connect(controller.registerSpotToSpot)
        controller.sendMessageToSpot.connect(browserchannel.sendMessageToSpot)
        controller.sendPlayCommand.connect(browserchannel.sendPlayCommand)
        browserchannel.spotReady.connect(function() {
            if (item.playerVisible)
                drawnWait.begin()
            else
                controller.loadFinished(true)
        })
    }
}
