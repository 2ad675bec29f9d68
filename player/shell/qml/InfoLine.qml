import QtQuick 2.15
import QtQuick.Layouts 1.15

// One line of the information page: as wide as the page, and wrapped where
// it is longer (a portrait screen's narrow page).
Text {
    Layout.fillWidth: true
    wrapMode: Text.Wrap
}
