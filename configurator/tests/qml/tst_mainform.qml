import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import com.orvanta.player 1.0
import "qrc:/"

Item {
    id: root
    width: 900
    height: 700

    ConfiguratorController {
        id: ctl
    }

    // Two more readers of the list besides the form's view.
    property var firstReader: ctl.settings
    property int secondReader: ctl.settings.length

    MainForm {
        id: form
        anchors.fill: parent
        controller: ctl
    }

    TestCase {
        name: "MainForm"
        when: windowShown

        function rowFor(key) {
            var found = null
            tryVerify(function() {
                found = findRow(key)
                return found !== null && findChild(found, "keyLabel") !== null
            }, 5000, "no row " + key)
            return found
        }

        function findRow(key) {
            var list = findChild(form, "entryList")
            var items = list.contentItem.children
            var current = ctl.settings
            for (var i = 0; i < items.length; ++i) {
                if (items[i].entry && items[i].entry.key === key && current.indexOf(items[i].entry) >= 0)
                    return items[i]
            }
            return null
        }

        function show(module, visibility) {
            ctl.visibility = visibility
            form.selectModule(ctl.apps.indexOf(module))
            compare(ctl.currentApp, module)
            wait(0)
        }

        function typeText(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function init() {
            verify(fixtureCreated)
            ctl.discardChanges()
            show("common", 0)
        }

        function test_intRange() {
            show("common", 1)
            var count = rowFor("COUNT")
            verify(count)
            typeText(findChild(count, "textEditor"), "5")
            verify(Qt.colorEqual(findChild(count, "keyLabel").color, "red"))
            verify(!findChild(form, "applyButton").enabled)
            typeText(findChild(count, "textEditor"), "50")
            verify(!Qt.colorEqual(findChild(count, "keyLabel").color, "red"))
            verify(findChild(form, "applyButton").enabled)
        }

        function test_minZeroAcceptsAnyText() {
            show("Player", 0)
            var any = rowFor("ANY")
            typeText(findChild(any, "textEditor"), "xyz")
            verify(findChild(form, "applyButton").enabled)
            verify(!findChild(form, "visibilityBox").enabled)
        }

        function test_selectionOutsideTheList() {
            show("common", 2)
            var choice = findChild(rowFor("CHOICE"), "selectEditor")
            compare(choice.currentIndex, -1)
        }

        function test_defaultButton() {
            show("Player", 0)
            var name = rowFor("NAME")
            var button = findChild(name, "defaultButton")
            verify(button.enabled)
            mouseClick(button)
            compare(String(name.entry.value), "nobox")
            verify(!button.enabled)
            verify(ctl.unsafedChanges)
        }

        function test_passwordRow() {
            var field = findChild(rowFor("PROXY_PASS"), "textEditor")
            compare(field.echoMode, TextInput.Password)
            compare(field.placeholderText, "")
        }

        function changeAndSwitch(button) {
            ctl.discardChanges()
            mouseClick(findChild(rowFor("FLAG"), "boolEditor"))
            verify(ctl.unsafedChanges)
            form.selectModule(ctl.apps.indexOf("Player"))
            var dialog = findChild(form, "unsavedDialog")
            tryCompare(dialog, "opened", true)
            mouseClick(findChild(dialog.footer, button))
            tryCompare(dialog, "visible", false)
        }

        function test_moduleSwitchWithChanges() {
            changeAndSwitch("abortButton")
            compare(ctl.currentApp, "common")
            verify(ctl.unsafedChanges)

            changeAndSwitch("resetButton")
            compare(ctl.currentApp, "Player")
            show("common", 0)
            compare(rowFor("FLAG").entry.value, true)

            changeAndSwitch("saveButton")
            compare(ctl.currentApp, "Player")
            compare(fixture.row("common", "FLAG").split("|")[0], "false")
            verify(firstReader.length > 0)
            compare(secondReader, ctl.settings.length)
        }
    }
}
