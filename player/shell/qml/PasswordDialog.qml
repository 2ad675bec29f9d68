import QtQuick 2.15
import com.orvanta.player 1.0

// The technician's password entry for a maintenance action (F6, F10, F11,
// F12 when the settings ask for a password). The entry is masked and never
// written anywhere but to the controller; after each entry the field stays
// disabled until the controller answers or its delay has passed, so codes
// cannot be tried in a fast loop. Needs the QML names `window`
// (passwordDialogVisible, passwordAction) and `windowController`.
Rectangle {
    id: dialog
    objectName: "passwordDialog"

    readonly property bool shown: window.passwordDialogVisible
    // The screen's shorter side decides, so that a portrait screen gets the
    // dialog a landscape one of the same size does.
    readonly property int fontSize: Math.max(14, Math.round(Math.min(window.width, window.height) / 36))
    // The on-screen keyboard's panel in the window (empty while it is
    // hidden). A panel 445 high covers the centre of a 720-line screen, and
    // the field's focus brings it up: the dialog then moves above it, or
    // below it when the user dragged it too high, so that prompt, date and
    // field stay in sight.
    property rect keyboardArea: Qt.rect(0, 0, 0, 0)
    readonly property real centredY: Math.round((parent.height - height) / 2)

    function placeY() {
        var k = keyboardArea
        var gap = fontSize
        var covered = k.height > 0 && centredY < k.y + k.height + gap && centredY + height + gap > k.y
                && x < k.x + k.width && x + width > k.x
        if (!covered)
            return centredY
        if (k.y - gap - height >= 0)
            return Math.round(k.y - gap - height)
        if (k.y + k.height + gap + height <= parent.height)
            return Math.round(k.y + k.height + gap)
        return 0
    }

    anchors.horizontalCenter: parent.horizontalCenter
    y: placeY()
    width: Math.round(Math.min(parent.width - 2 * fontSize, Math.max(parent.width / 3, fontSize * 24)))
    height: column.implicitHeight + 2 * fontSize
    radius: 8
    color: "#f0f0f0"
    border.color: "#404040"
    border.width: 2
    visible: shown

    function actionText(action) {
        switch (action) {
        case PasswordDialogController.Action_initbox:
            return "start InitBox"
        case PasswordDialogController.Action_shell:
            return "start a shell"
        case PasswordDialogController.Action_vigil:
            return "start Vigil"
        default:
            return "terminate"
        }
    }

    function submit() {
        if (!field.enabled)
            return
        var entered = field.text
        field.text = ""
        field.enabled = false
        unlockTimer.restart()
        controller.validate(entered)
    }

    function reclaimFocus() {
        if (dialog.shown && !field.activeFocus)
            field.forceActiveFocus()
    }

    onShownChanged: {
        field.text = ""
        if (shown) {
            controller.refreshData()
            field.enabled = true
            field.forceActiveFocus()
        } else {
            // The field's focus brought the keyboard up; giving it up lets
            // that keyboard go with the dialog.
            field.focus = false
        }
    }

    PasswordDialogController {
        id: controller
        action: window.passwordAction
        onValidated: {
            unlockTimer.stop()
            field.enabled = true
            if (!success) {
                if (dialog.shown)
                    field.forceActiveFocus()
                return
            }
            var action = controller.action
            window.passwordDialogVisible = false
            if (action !== PasswordDialogController.Action_terminate)
                windowController.deactivateTopmost()
            if (action === PasswordDialogController.Action_shell || action === PasswordDialogController.Action_vigil)
                window.lower()
        }
    }

    Timer {
        id: unlockTimer
        interval: controller.getDelayTime()
        onTriggered: {
            field.enabled = true
            if (dialog.shown)
                field.forceActiveFocus()
        }
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 2 * dialog.fontSize
        spacing: dialog.fontSize / 2

        Text {
            objectName: "passwordDialogPrompt"
            width: parent.width
            wrapMode: Text.WordWrap
            font.pixelSize: dialog.fontSize
            text: "Enter password to " + dialog.actionText(controller.action)
        }

        Text {
            objectName: "passwordDialogDate"
            font.pixelSize: dialog.fontSize * 0.8
            text: controller.date
        }

        Rectangle {
            width: parent.width
            height: field.implicitHeight + dialog.fontSize / 2
            color: field.enabled ? "white" : "#d0d0d0"
            border.color: field.activeFocus ? "#2060c0" : "#808080"
            border.width: 2

            TextInput {
                id: field
                objectName: "passwordField"

                // Declared so that the window's focus check knows the field as
                // a text input and brings the on-screen keyboard up.
                property bool passwordEntry: true

                anchors.fill: parent
                anchors.margins: dialog.fontSize / 4
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                font.pixelSize: dialog.fontSize
                echoMode: TextInput.Password
                passwordMaskDelay: 0
                maximumLength: 40
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                onAccepted: dialog.submit()
                // A spot that starts takes the focus for its item; while the
                // dialog is up the entry keeps it, so typed keys do not go to
                // the spot.
                onActiveFocusChanged: {
                    if (!activeFocus && dialog.shown)
                        Qt.callLater(dialog.reclaimFocus)
                }
            }
        }
    }
}
