import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.orvanta.player 1.0

GridLayout {
    id: entryRow
    property var entry
    property int row: -1
    property var controller
    property bool inputAcceptable: true

    columns: 4

    Label {
        objectName: "keyLabel"
        text: entry.key + ":"
        font.bold: true
        font.pointSize: 12
        Layout.minimumWidth: 200
        color: entryRow.inputAcceptable ? palette.text : "red"
    }

    Loader {
        id: editor
        Layout.fillWidth: true
        sourceComponent: {
            switch (entry.type) {
            case SettingsEntry.STRING_TYPE:
            case SettingsEntry.INT_TYPE:
                return textEditor
            case SettingsEntry.BOOL_TYPE:
                return boolEditor
            case SettingsEntry.SELECT_TYPE:
                return selectEditor
            }
            return null
        }
    }

    Button {
        objectName: "defaultButton"
        text: "⇤"
        visible: String(entry.defaultvalue) !== ""
        enabled: String(entry.defaultvalue) !== String(entry.value)
        Layout.preferredWidth: height
        onClicked: {
            entryRow.inputAcceptable = true
            controller.setValue(row, entry.defaultvalue, true)
        }
    }

    Label {
        text: "(" + entry.lastmodifieddate + ") "
        font.italic: true
        font.pointSize: 10
        Layout.minimumWidth: 150
        horizontalAlignment: Text.AlignRight
    }

    Label {
        Layout.columnSpan: 4
        Layout.fillWidth: true
        text: entry.description
        visible: text !== ""
        font.pointSize: 10
        wrapMode: Text.WordWrap
    }

    Component {
        id: textEditor
        TextField {
            objectName: "textEditor"
            text: String(entry.value)
            placeholderText: entry.password ? "" : String(entry.defaultvalue)
            echoMode: entry.password ? TextInput.Password : TextInput.Normal
            validator: entry.type === SettingsEntry.INT_TYPE && entry.minvalue !== 0 && entry.maxvalue !== 0
                       ? rangeValidator : null
            IntValidator {
                id: rangeValidator
                bottom: entry.minvalue
                top: entry.maxvalue
            }
            onTextEdited: {
                entryRow.inputAcceptable = acceptableInput
                controller.setValue(row, text, acceptableInput)
            }
        }
    }

    Component {
        id: boolEditor
        CheckBox {
            objectName: "boolEditor"
            checked: entry.value === true
            text: String(entry.value)
            onClicked: controller.setValue(row, checked, true)
        }
    }

    Component {
        id: selectEditor
        ComboBox {
            objectName: "selectEditor"
            model: entry.possibleValues
            currentIndex: entry.possibleValues.indexOf(String(entry.value))
            onActivated: controller.setValue(row, textAt(index), true)
        }
    }
}
