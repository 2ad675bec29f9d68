import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

FocusScope {
    id: page
    objectName: "passwordpage"

    property bool busy: false

    function fail(message) {
        errorBanner.showErrorMessage(message)
        repeatField.text = ""
        firstField.selectAll()
        firstField.forceActiveFocus()
    }

    function submit() {
        if (busy)
            return
        if (firstField.text === "")
            return fail(qsTr("Set a password to continue"))
        if (firstField.text.length < 8)
            return fail(qsTr("Passwords must at least have 8 characters"))
        if (firstField.text !== repeatField.text)
            return fail(qsTr("Passwords do not match"))
        busy = true
        var result = builder.setPassword(firstField.text)
        busy = false
        console.log("SETPASSWORD: " + result)
        if (result)
            window.loadNextPage()
        else
            fail(qsTr("Error when setting password"))
    }

    Keys.onReturnPressed: if (saveButton.enabled) submit()
    Keys.onEnterPressed: if (saveButton.enabled) submit()

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        Text { text: qsTr("Please set a user password"); font.pixelSize: 16; font.bold: true }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: qsTr("The password is needed for administrative purposes through remote access, and has to be at least 8 characters long. You should not lose this password. <br><br>Repeat the password and press Enter to continue.")
        }
        TextField {
            id: firstField
            width: 300
            echoMode: TextInput.Password
            focus: true
            onTextEdited: errorBanner.restoreErrorBanner()
        }
        TextField {
            id: repeatField
            width: 300
            echoMode: TextInput.Password
            onTextEdited: errorBanner.restoreErrorBanner()
        }
        Text { text: qsTr("Make sure that the correct keyboard layout is set"); color: Material.accent }
        Button {
            id: saveButton
            text: qsTr("Save and continue")
            enabled: firstField.text !== "" && firstField.text === repeatField.text
            onClicked: page.submit()
        }
    }
}
