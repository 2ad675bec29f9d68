import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.orvanta.initbox 1.0

FocusScope {
    id: page
    objectName: "initpage"

    property bool initRunning: false
    property var client: null
    readonly property bool canStart: boxIdField.text !== "" && serverField.text !== ""

    property alias serverField: serverField
    property alias boxIdField: boxIdField
    property alias httpsBox: httpsBox
    property alias proxyField: proxyField
    property alias proxyUserField: proxyUserField
    property alias proxyPassField: proxyPassField
    property alias initButton: initButton

    enabled: !initRunning

    Connections {
        target: errorBanner
        function onResetDone() {
            var fields = [serverField, boxIdField, proxyField, proxyUserField, proxyPassField]
            for (var i = 0; i < fields.length; ++i)
                fields[i].failed = false
        }
    }

    function initializePlayer() {
        errorBanner.restoreErrorBanner()
        if (client) {
            client.destroy()
            client = null
        }
        client = builder.buildHEC(serverField.text, httpsBox.checked, boxIdField.text, proxyField.text,
                                  proxyUserField.text, proxyPassField.text)
        initRunning = true
        if (!client) {
            onInitError(qsTr("Could not create the server connection."))
            return
        }
        client.qmlInitResult.connect(onInitResult)
        client.qmlInitError.connect(onInitError)
        client.qmlInitBox(boxIdField.text)
    }

    function onInitResult(result) {
        console.log("Init result: " + result)
        if (result === InitResult.Ok) {
            if (!builder.save()) {
                initRunning = false
                errorBanner.showErrorMessage(qsTr("Could not save the settings."))
                return
            }
            builder.setHostname(boxIdField.text)
            window.loadNextPage()
            return
        }
        initRunning = false
        var messages = {}
        messages[InitResult.Undefined] = qsTr("Undefined error")
        messages[InitResult.WrongStatusNR] = qsTr("Box ID already in use")
        messages[InitResult.LoadBoxIdFailed] = qsTr("Box ID does not exist")
        messages[InitResult.Error] = qsTr("General error")
        messages[InitResult.RegisterSignatureFailed] = qsTr("Register signature failed")
        errorBanner.showErrorMessage(messages[result] !== undefined ? messages[result] : qsTr("Undefined error"))
        if (result === InitResult.WrongStatusNR || result === InitResult.LoadBoxIdFailed)
            boxIdField.failed = true
    }

    // What went wrong, named, before the fault's own text: a box that is not
    // initialised must not look like a server that said Undefined.
    function failureText(errorMessage, failure) {
        if (failure === InitFailure.Unreachable)
            return qsTr("Server not reachable: %1").arg(errorMessage)
        if (failure === InitFailure.Fault)
            return qsTr("Server reported an error: %1").arg(errorMessage)
        if (failure === InitFailure.NoResult) {
            var text = qsTr("Server answer without initialization result")
            return errorMessage !== "" ? text + ": " + errorMessage : text
        }
        return errorMessage
    }

    function onInitError(errorMessage, failure) {
        initRunning = false
        errorBanner.showErrorMessage(failureText(errorMessage, failure) + "<br>"
                                     + qsTr("Please check connection and server address."))
        serverField.failed = true
        if (proxyField.enabled && proxyField.text !== "") {
            proxyField.failed = true
            if (proxyUserField.enabled && proxyUserField.text !== "")
                proxyUserField.failed = true
            if (proxyPassField.enabled && proxyPassField.text !== "")
                proxyPassField.failed = true
        }
    }

    Keys.onReturnPressed: if (canStart) initializePlayer()
    Keys.onEnterPressed: if (canStart) initializePlayer()

    component Field: TextField {
        property bool failed: false
        color: failed ? "red" : "black"
        Layout.fillWidth: true
        font.pixelSize: 14
    }

    Column {
        anchors.fill: parent
        anchors.topMargin: 16
        spacing: 16

        GroupBox {
            // A control is a focus scope of its own: the server address holds
            // the focus inside it, this passes the page's focus on to it.
            focus: true
            title: qsTr("Server connection:")
            width: page.width - 100
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 14
            GridLayout {
                anchors.fill: parent
                columns: 2
                Label { text: qsTr("Server address:") }
                Field {
                    id: serverField
                    objectName: "serverField"
                    focus: true
                    placeholderText: qsTr("Address without") + " " + (httpsBox.checked ? "https://" : "http://")
                    onTextChanged: {
                        builder.setConfigChange("SERVER", text)
                        errorBanner.restoreErrorBanner()
                    }
                }
                Label { text: qsTr("Box ID:") }
                Field {
                    id: boxIdField
                    objectName: "boxIdField"
                    maximumLength: 30
                    validator: RegularExpressionValidator {
                        regularExpression: /^[a-zA-Z0-9\-ÄäÜüÖöß .]+$/i
                    }
                    onTextChanged: {
                        builder.setConfigChange("BOXID", text)
                        errorBanner.restoreErrorBanner()
                    }
                    Component.onCompleted: text = config.getString("BOXID") === "system" ? macAddress : ""
                }
                Item { width: 1; height: 1 }
                CheckBox {
                    id: httpsBox
                    objectName: "httpsBox"
                    text: qsTr("Use HTTPS connection")
                    checked: false
                    // The state an attempt starts with is the one kept: the page
                    // disables its fields for every attempt.
                    onEnabledChanged: {
                        builder.setConfigChange("HTTPS", checked)
                        errorBanner.restoreErrorBanner()
                    }
                }
            }
        }

        GroupBox {
            title: qsTr("Proxy settings (optional):")
            width: page.width - 100
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: 14
            GridLayout {
                anchors.fill: parent
                columns: 2
                Label { text: qsTr("Proxy URL:") }
                Field {
                    id: proxyField
                    objectName: "proxyField"
                    onTextChanged: {
                        builder.setConfigChange("PROXY", text)
                        errorBanner.restoreErrorBanner()
                    }
                }
                Label { text: qsTr("Proxy user:") }
                Field {
                    id: proxyUserField
                    objectName: "proxyUserField"
                    enabled: proxyField.text !== ""
                    onTextChanged: {
                        builder.setConfigChange("PROXY_USER", text)
                        errorBanner.restoreErrorBanner()
                    }
                }
                Label { text: qsTr("Proxy password:") }
                Field {
                    id: proxyPassField
                    objectName: "proxyPassField"
                    enabled: proxyUserField.text !== ""
                    echoMode: TextInput.Password
                    onTextChanged: {
                        builder.setConfigChange("PROXY_PASS", text)
                        errorBanner.restoreErrorBanner()
                    }
                }
            }
        }

        Button {
            id: initButton
            objectName: "initButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Initialize player")
            enabled: page.canStart
            onClicked: page.initializePlayer()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        width: parent.width / 2
        height: parent.height / 2
        running: page.initRunning
        visible: running
    }

    // The keyboard reaches the server address at once, as on the other pages.
    Component.onCompleted: page.forceActiveFocus()
}
