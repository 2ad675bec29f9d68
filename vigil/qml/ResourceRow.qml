import QtQuick 2.15

// One row of the resources panel: type, maximum, average, current, stable for.
Row {
    id: row
    property var cells: []
    property bool header: false
    property int scaleX: 100
    property string fontFamily
    property real fontSize: 9
    property color color: "black"
    readonly property var widths: [110, 70, 70, 70, 81]

    Repeater {
        model: row.cells.length
        Text {
            width: row.widths[index] * row.scaleX / 100
            text: row.cells[index]
            color: row.color
            font.family: row.fontFamily
            font.pointSize: row.fontSize
        }
    }
}
