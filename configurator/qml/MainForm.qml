import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

Item {
    id: form
    property var controller
    property int currentRow: -1
    property int pendingRow: -1

    signal quitRequested()
    signal dialogFinished()
    signal dialogAborted()

    function selectModule(row) {
        if (row < 0 || row >= controller.apps.length)
            return
        if (controller.apps[row] === controller.currentApp) {
            moduleList.currentIndex = row
            return
        }
        if (controller.unsafedChanges) {
            moduleList.currentIndex = -1
            pendingRow = row
            unsavedDialog.open()
            return
        }
        controller.currentApp = controller.apps[row]
        currentRow = row
        moduleList.currentIndex = row
    }

    function openUnsavedDialog() {
        pendingRow = currentRow
        unsavedDialog.open()
    }

    function finishDialog(save) {
        if (save)
            controller.saveChanges()
        else
            controller.discardChanges()
        selectModule(pendingRow)
        dialogFinished()
    }

    Component.onCompleted: currentRow = controller.apps.indexOf(controller.currentApp)

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillHeight: true
            Layout.preferredWidth: 200
            Layout.maximumWidth: 300
            Layout.minimumWidth: versionLabel.implicitWidth

            Label {
                text: "Module"
                font.bold: true
                padding: 4
            }
            ListView {
                id: moduleList
                objectName: "moduleList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: controller.apps
                currentIndex: form.currentRow
                delegate: ItemDelegate {
                    width: ListView.view.width
                    text: modelData
                    highlighted: ListView.isCurrentItem
                    onClicked: form.selectModule(index)
                }
            }
            Label {
                id: versionLabel
                text: "Version " + (typeof version === "undefined" ? "" : version)
                padding: 4
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                Layout.fillWidth: true
                text: controller.appDesc
                visible: text !== ""
                wrapMode: Text.WordWrap
                padding: 4
            }

            ListView {
                id: entryList
                objectName: "entryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 10
                model: controller.settings
                section.property: "sectionKey"
                section.delegate: Rectangle {
                    width: ListView.view.width
                    height: sectionLabel.implicitHeight
                    color: "lightsteelblue"
                    Label {
                        id: sectionLabel
                        text: section
                        font.bold: true
                        padding: 4
                    }
                }
                delegate: EntryRow {
                    width: ListView.view.width
                    entry: modelData
                    row: index
                    controller: form.controller
                }
                ScrollBar.vertical: ScrollBar {}
            }

            RowLayout {
                Layout.fillWidth: true
                Label { text: "Visibility:" }
                ComboBox {
                    objectName: "visibilityBox"
                    model: ["Basic", "Advanced", "Expert"]
                    currentIndex: 0
                    enabled: !controller.unsafedChanges
                    onActivated: controller.visibility = index
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "revertButton"
                    text: "&Revert"
                    enabled: controller.unsafedChanges
                    onClicked: controller.discardChanges()
                }
                Button {
                    objectName: "applyButton"
                    text: "&Apply"
                    enabled: controller.unsafedChanges
                    onClicked: controller.saveChanges()
                }
                Button {
                    text: "&OK"
                    onClicked: {
                        controller.saveChanges()
                        form.quitRequested()
                    }
                }
                Button {
                    text: "&Cancel"
                    onClicked: {
                        controller.discardChanges()
                        form.quitRequested()
                    }
                }
            }
        }
    }

    Dialog {
        id: unsavedDialog
        objectName: "unsavedDialog"
        title: "Unsafed changes detected"
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        footer: DialogButtonBox {
            Button {
                objectName: "saveButton"
                text: "Save"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "resetButton"
                text: "Reset"
                DialogButtonBox.buttonRole: DialogButtonBox.ResetRole
            }
            Button {
                objectName: "abortButton"
                text: "Abort"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        Label {
            text: "There are still unsafed changes in the current module. \nDo you want to save them?"
        }
        onAccepted: form.finishDialog(true)
        onReset: {
            unsavedDialog.close()
            form.finishDialog(false)
        }
        onRejected: {
            moduleList.currentIndex = form.currentRow
            form.dialogAborted()
        }
    }
}
