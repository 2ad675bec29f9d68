import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import com.orvanta.initbox 1.0

FocusScope {
    id: page
    objectName: "orientationpage"

    readonly property bool hasSecondScreen: Qt.application.screens.length > 1
    property alias firstGroup: firstGroup
    property alias secondGroup: secondGroup
    property alias arrangementBox: arrangementBox

    ScreenArrangementHandler { id: arrangement }

    function groupOf(screenIndex) { return screenIndex === 0 ? firstGroup : secondGroup }

    function applyOne(group) {
        if (!group.handler.rotate(group.value))
            return false
        return group.handler.getCurrentOrientation() === group.value
    }

    function applyOrientations() {
        if (!applyOne(firstGroup))
            return 1
        if (hasSecondScreen && !applyOne(secondGroup))
            return 2
        recentre.start()
        return 0
    }

    function rotateBy(screenIndex, step) {
        var group = groupOf(screenIndex)
        if (screenIndex === 1 && !hasSecondScreen)
            return
        var old = group.value
        var start = old < 0 ? 0 : old
        group.value = (start + step) % 360
        var failed = applyOrientations()
        if (failed !== 0) {
            group.value = old
            errorBanner.showErrorMessage(qsTr("Could not rotate screen ") + failed
                                         + qsTr(" .<br>Screen has to be rotated manually."))
        } else {
            errorBanner.restoreErrorBanner()
        }
    }

    function submit() {
        var groups = hasSecondScreen ? [firstGroup, secondGroup] : [firstGroup]
        var reboot = false
        for (var i = 0; i < groups.length; ++i) {
            groups[i].handler.saveOrientation(groups[i].value)
            if (groups[i].value !== groups[i].currentAtStart)
                reboot = true
        }
        if (!arrangement.windowsPlatform)
            arrangement.updateScreenArrangementSetting(arrangementBox.checked)
        if (reboot) {
            window.requiresRestart = true
            window.requiresRestartAborted = true
        }
        console.log("Requires reboot: " + window.requiresRestart)
        errorBanner.restoreErrorBanner()
        window.loadNextPage()
    }

    Timer {
        id: recentre
        interval: 500 * window.delayFactor
        onTriggered: window.centre()
    }

    Keys.onPressed: function(event) {
        var second = (event.modifiers & Qt.ShiftModifier) ? 1 : 0
        if (event.key === Qt.Key_PageUp) {
            rotateBy(second, 90)
            event.accepted = true
        } else if (event.key === Qt.Key_PageDown) {
            rotateBy(second, 270)
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            submit()
            event.accepted = true
        } else if (event.key === Qt.Key_F1 && arrangementBox.visible) {
            arrangementBox.checked = !arrangementBox.checked
            event.accepted = true
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Text {
            text: qsTr("Screen Orientation")
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            text: qsTr("If this text is displayed correctly, your screen orientation is correct.<br>Otherwise change the orientation by pressing one of the buttons below.<br>If the screen remains black after 5 seconds please reboot.")
        }
        Row {
            spacing: 10
            OrientationGroup {
                id: firstGroup
                handler: window.firstOrientation
                leftHint: "PgUp"
                rightHint: "PgDown"
                onRotateLeft: page.rotateBy(0, 90)
                onRotateRight: page.rotateBy(0, 270)
            }
            OrientationGroup {
                id: secondGroup
                handler: window.secondOrientation
                // One group per screen: a box with one screen has no second.
                visible: page.hasSecondScreen
                enabled: page.hasSecondScreen
                leftHint: "Shift+PgUp"
                rightHint: "Shift+PgDown"
                onRotateLeft: page.rotateBy(1, 90)
                onRotateRight: page.rotateBy(1, 270)
            }
        }
        CheckBox {
            id: arrangementBox
            objectName: "arrangementBox"
            visible: !arrangement.windowsPlatform
            checked: false
            focusPolicy: Qt.NoFocus
            // The style places its own label beside the indicator.
            text: qsTr("Use screen arrangement as set in operating system") + "<br><font color='gray'>F1</font>"
        }
        Button {
            id: continueButton
            objectName: "continueButton"
            text: qsTr("Save and continue")
            onClicked: page.submit()
        }
    }

    Component.onCompleted: {
        applyOrientations()
        page.forceActiveFocus()
    }
}
