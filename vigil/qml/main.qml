import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    title: "Orvanta Vigil"
    visible: true
    minimumWidth: 1088
    minimumHeight: 640
    width: 1088
    height: 640
}
