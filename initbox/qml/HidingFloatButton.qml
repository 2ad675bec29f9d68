import QtQuick 2.15
import QtQuick.Controls 2.15

// A round button that fades out while it is disabled.
RoundButton {
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
}
