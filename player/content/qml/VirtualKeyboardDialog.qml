import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtGraphicalEffects 1.15

// The on-screen keyboard of one player window. All logic lives in the
// process's keyboard model ("virtualkeyboard"); this only draws its current
// layout and hands clicks back. Needs "window" (width, height, screennr,
// virtualKeyboardVisible) and "config" from its surroundings.
Item {
    id: dialog
    anchors.fill: parent

    // Read once: the dialog lives as long as its window.
    readonly property bool layoutChangeEnabled: config.getBool("ENABLE_VIRTUAL_KEYBOARD_LAYOUT_CHANGE")
    readonly property int maxScaleFactor: config.getInt("VIRTUAL_KEYBOARD_SCALE_FACTOR")
    readonly property int resetTimeout: config.getInt("VIRTUAL_KEYBOARD_POSITION_RESET_TIMEOUT")
    readonly property int defaultX: config.getInt("VIRTUAL_KEYBOARD_DEFAULT_X")
    readonly property int defaultY: config.getInt("VIRTUAL_KEYBOARD_DEFAULT_Y")
    readonly property bool dragEnabled: config.getBool("VIRTUAL_KEYBOARD_DRAG_ENABLED")

    readonly property real windowWidth: window.width > 0 ? window.width : 1920
    readonly property real windowHeight: window.height > 0 ? window.height : 1080
    // The keyboard fits the window, never grows beyond the setting.
    property int scaleFactor: Math.floor(Math.min(maxScaleFactor, 100 * windowWidth / 1116,
                                                  100 * windowHeight / 445))
    readonly property real s: scaleFactor / 100
    // The grid's pitch (36 s a column and a row) and a key's margin in whole pixels: the layout
    // rounds each key's size and margins to whole pixels, and below a scale of 1 that, summed over
    // a row of keys, ran the row's right end past the panel (and a 720 wide screen's edge).
    readonly property int keyPitch: Math.floor(36 * s)
    readonly property int keyMargin: Math.round(4 * s)
    property bool layoutDropdownActive: false
    readonly property string fontFamily: "Montserrat Medium"
    readonly property real fontSize: 10.5 * s

    readonly property real centredX: (window.width - keyboard.width) / 2
    readonly property real bottomY: window.height - keyboard.height - 16 * s

    // The panel keeps to its place until the user drags it: the window is
    // made before the window controller gives it its screen's size, and a
    // keyboard opened meanwhile must come up inside the sized window. Its
    // first place is centred at the bottom; after a reset it is the
    // configured one.
    property bool followsPlace: true
    property bool placeConfigured: false
    readonly property real placeX: placeConfigured && defaultX !== -1 ? defaultX : centredX
    readonly property real placeY: placeConfigured && defaultY !== -1 ? defaultY : bottomY

    function keepPlace() {
        if (!followsPlace)
            return
        keyboard.x = placeX
        keyboard.y = placeY
    }

    function resetPosition() {
        placeConfigured = true
        followsPlace = true
        keepPlace()
    }

    // Where the panel is in the window, for what the window keeps clear of it.
    readonly property rect panelArea: Qt.rect(keyboard.x, keyboard.y, keyboard.width, keyboard.height)

    onPlaceXChanged: keepPlace()
    onPlaceYChanged: keepPlace()
    Component.onCompleted: keepPlace()

    // A keyboard dragged away comes back to its place only after it stayed
    // hidden for a while.
    Timer {
        id: positionResetTimer
        interval: dialog.resetTimeout
        running: !window.virtualKeyboardVisible
        repeat: false
        onTriggered: dialog.resetPosition()
    }

    Item {
        id: keyboard
        objectName: "virtualKeyboardPanel"
        width: 1116 * dialog.s
        height: 445 * dialog.s

        Item {
            id: backgroundArea
            x: -4
            y: -4
            width: keyboard.width + 8
            height: keyboard.height + 8

            Rectangle {
                id: background
                anchors.fill: parent
                anchors.margins: 8
                radius: 8
                gradient: Gradient {
                    GradientStop { position: 0.0; color: virtualkeyboard.backgroundColor }
                    GradientStop { position: 1.0; color: virtualkeyboard.backgroundColorEnd }
                }
            }

            DropShadow {
                anchors.fill: background
                source: background
                radius: 8
                samples: 16
                color: "black"
            }
        }

        MouseArea {
            id: dragArea
            objectName: "virtualKeyboardDragArea"
            anchors.fill: parent
            drag.target: keyboard
            drag.minimumX: dialog.dragEnabled ? 0 : keyboard.x
            drag.maximumX: dialog.dragEnabled ? window.width - keyboard.width : keyboard.x
            drag.minimumY: dialog.dragEnabled ? 0 : keyboard.y
            drag.maximumY: dialog.dragEnabled ? window.height - keyboard.height : keyboard.y
            drag.onActiveChanged: {
                if (drag.active && dialog.dragEnabled)
                    dialog.followsPlace = false
            }
        }

        Rectangle {
            x: 4
            y: 4 + 52 * dialog.s
            width: keyboard.width - 8
            height: Math.max(1 * dialog.s, 1)
            color: "#B2B3B6"
        }

        GridLayout {
            id: buttonGrid
            // Centred: 18 s from the left at a scale of 1; below it the whole-pixel pitch leaves
            // the grid a little narrower than the panel's 1080 s.
            x: Math.round((keyboard.width - width) / 2)
            y: 4 + 69 * dialog.s
            columns: 30
            columnSpacing: 0
            rowSpacing: 0

            Repeater {
                model: virtualkeyboard.getButtons

                delegate: Button {
                    id: button
                    readonly property var key: modelData
                    readonly property bool shift: virtualkeyboard.shiftActive
                    readonly property bool alt: virtualkeyboard.altActive
                    readonly property bool hasAlt: key.altDisplayName !== ""
                    readonly property string faded: key.inactiveTextColor

                    objectName: "virtualKeyboardButton" + index
                    Layout.columnSpan: key.columnSpan
                    Layout.rowSpan: key.rowSpan
                    Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                    Layout.preferredWidth: key.columnSpan * dialog.keyPitch - 2 * dialog.keyMargin
                    Layout.preferredHeight: key.rowSpan * dialog.keyPitch - 2 * dialog.keyMargin
                    Layout.margins: dialog.keyMargin
                    visible: key.enabled
                    opacity: key.placeholder ? 0 : 1
                    enabled: !key.placeholder
                    hoverEnabled: !key.placeholder
                    // The field being typed into keeps the focus.
                    focusPolicy: Qt.NoFocus
                    topInset: 0
                    bottomInset: 0
                    leftInset: 0
                    rightInset: 0
                    padding: 0
                    font.family: dialog.fontFamily
                    font.pointSize: dialog.fontSize
                    font.capitalization: Font.MixedCase

                    background: Rectangle {
                        radius: 4 * dialog.s
                        color: button.key.active ? button.key.activeColor : button.key.color
                    }

                    contentItem: Item {
                        Text {
                            objectName: "mainLabel"
                            anchors.centerIn: parent
                            text: button.key.showInactiveKeys ? "" : button.key.displayName
                            font: button.font
                            color: button.key.showAltInactiveKey && button.alt ? button.faded
                                   : button.key.active ? button.key.activeTextColor : button.key.textColor
                        }
                        Text {
                            objectName: "baseLabel"
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: button.height / 5
                            visible: button.key.showInactiveKeys && text !== ""
                            text: button.key.unmodifiedDisplayName
                            font: button.font
                            color: !button.shift && (!button.alt || !button.hasAlt) ? button.key.textColor
                                                                                    : button.faded
                        }
                        Text {
                            objectName: "shiftLabel"
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: -button.height / 5
                            visible: button.key.showInactiveKeys && text !== ""
                            text: button.key.shiftDisplayName
                            font: button.font
                            color: button.shift && (!button.alt || !button.hasAlt) ? button.key.textColor
                                                                                   : button.faded
                        }
                        Text {
                            objectName: "altLabel"
                            readonly property bool showsShiftAlt: button.key.showAltInactiveKey
                                                                  && !button.key.showShiftAltInactiveKey
                                                                  && button.shift
                                                                  && button.key.shiftAltDisplayName !== ""
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: button.height / 5
                            anchors.horizontalCenterOffset: button.width / 4
                            visible: button.hasAlt && (button.key.showInactiveKeys || button.key.showAltInactiveKey)
                            text: showsShiftAlt ? button.key.shiftAltDisplayName : button.key.altDisplayName
                            font: button.font
                            color: button.alt && (!button.shift || button.key.shiftAltDisplayName === ""
                                                  || (button.key.showAltInactiveKey
                                                      && !button.key.showShiftAltInactiveKey))
                                   ? button.key.textColor : button.faded
                        }
                        Text {
                            objectName: "shiftAltLabel"
                            anchors.centerIn: parent
                            anchors.verticalCenterOffset: -button.height / 5
                            anchors.horizontalCenterOffset: button.width / 4
                            visible: text !== "" && (button.key.showShiftAltInactiveKey
                                                     || (button.key.showInactiveKeys
                                                         && !button.key.showAltInactiveKey))
                            text: button.key.shiftAltDisplayName
                            font: button.font
                            color: button.shift && button.alt ? button.key.textColor : button.faded
                        }
                        Image {
                            objectName: "icon"
                            anchors.centerIn: parent
                            width: button.key.iconWidth * dialog.s
                            height: button.key.iconHeight * dialog.s
                            sourceSize: Qt.size(width, height)
                            source: button.key.active ? button.key.activeIcon
                                                      : button.key.icon
                            visible: source != ""
                        }
                    }

                    onClicked: key.clickButton(window.screennr)
                }
            }
        }

        // Layout header and drop-down.
        Rectangle {
            id: header
            objectName: "virtualKeyboardLayoutHeader"
            visible: dialog.layoutChangeEnabled
            x: 4
            y: 4
            width: 236 * dialog.s
            height: 52 * dialog.s
            color: dialog.layoutDropdownActive ? virtualkeyboard.defaultActiveButtonColor : "transparent"
            radius: 6
            // Only the top-left corner is round, matching the panel's corner.
            Rectangle {
                visible: dialog.layoutDropdownActive
                color: parent.color
                x: parent.radius
                width: parent.width - parent.radius
                height: parent.height
            }
            Rectangle {
                visible: dialog.layoutDropdownActive
                color: parent.color
                y: parent.radius
                width: parent.width
                height: parent.height - parent.radius
            }

            Text {
                anchors.centerIn: parent
                text: virtualkeyboard.currentLayoutDisplayName.toUpperCase()
                font.family: dialog.fontFamily
                font.pointSize: dialog.fontSize
                color: dialog.layoutDropdownActive ? virtualkeyboard.defaultActiveTextColor
                                                   : virtualkeyboard.defaultTextColor
            }

            MouseArea {
                anchors.fill: parent
                onClicked: dialog.layoutDropdownActive = !dialog.layoutDropdownActive
            }
        }

        Item {
            id: dropdown
            objectName: "virtualKeyboardLayoutDropdown"
            visible: dialog.layoutChangeEnabled
            x: header.x
            y: header.y + header.height + Math.max(1 * dialog.s, 1)
            width: dialog.layoutDropdownActive ? entries.width : 0
            height: dialog.layoutDropdownActive ? entries.height : 0

            DropShadow {
                anchors.fill: backdrop
                source: backdrop
                radius: 8
                samples: 16
                horizontalOffset: 2
                verticalOffset: 4
                color: "black"
                opacity: 0.1
                visible: dialog.layoutDropdownActive
            }

            Item {
                id: backdrop
                anchors.fill: parent
                visible: dialog.layoutDropdownActive
                clip: true

                ShaderEffectSource {
                    id: gridCopy
                    anchors.fill: parent
                    sourceItem: buttonGrid
                    sourceRect: Qt.rect(dropdown.x - buttonGrid.x, dropdown.y - buttonGrid.y,
                                        dropdown.width, dropdown.height)
                    live: dialog.layoutDropdownActive
                    visible: false
                }
                FastBlur {
                    anchors.fill: parent
                    source: gridCopy
                    radius: 40
                }
                Rectangle {
                    anchors.fill: parent
                    color: virtualkeyboard.dropdownColor
                    opacity: 0.9
                }
            }

            Grid {
                id: entries
                flow: Grid.TopToBottom
                rows: 7
                visible: dialog.layoutDropdownActive

                Repeater {
                    model: virtualkeyboard.getLayouts

                    delegate: Item {
                        objectName: "virtualKeyboardLayoutEntry"
                        width: header.width
                        height: header.height
                        visible: !modelData.current && modelData.enabled

                        Text {
                            anchors.centerIn: parent
                            text: modelData.displayName.toUpperCase()
                            font.family: dialog.fontFamily
                            font.pointSize: dialog.fontSize
                            color: virtualkeyboard.defaultTextColor
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: {
                                modelData.makeCurrent()
                                dialog.layoutDropdownActive = false
                            }
                        }
                    }
                }
            }
        }

        Text {
            id: closeText
            objectName: "virtualKeyboardClose"
            anchors.right: parent.right
            anchors.rightMargin: 4 + 63 * dialog.s
            y: 20 * dialog.s
            text: (virtualkeyboard.currentLayoutCloseString !== "" ? virtualkeyboard.currentLayoutCloseString
                                                                   : virtualkeyboard.closeString).toUpperCase()
            font.family: dialog.fontFamily
            font.pointSize: dialog.fontSize
            color: virtualkeyboard.defaultTextColor

            MouseArea {
                anchors.fill: parent
                onClicked: window.virtualKeyboardVisible = false
            }
        }
    }
}
