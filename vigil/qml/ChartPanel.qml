import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A chart panel: title, scale labels, the canvas with one line per series,
// the check boxes that switch series on and off, and the legend. The panel
// that uses it tells which statistic and display flag belong to a kind
// (statOf, displayed, setDisplayed) and where the scale ends (topValue).
Rectangle {
    id: panel

    property string title
    property string titleFont
    property string textFont
    property int fontScale: 100
    property string unit
    // { name, color, kind, unit }: unit appends the panel's unit to the legend.
    property var series: []
    // The kinds of a sum series and its parts; -1 where there is none.
    property int dataKind: -1
    property int readKind: -1
    property int writeKind: -1
    property int topValueShown: 100
    property alias canvas: chart
    readonly property int chartSpace: Math.max(0, Math.floor(chart.width) - 7)

    function readTopValue() { topValueShown = topValue() }
    function valueCount(kind, stat) {
        var n = stat.storedValues.length
        if (kind === dataKind) {
            var read = statOf(readKind)
            var write = statOf(writeKind)
            n = Math.min(n, read ? read.storedValues.length : 0, write ? write.storedValues.length : 0)
        }
        return n
    }

    color: "white"
    border.color: "black"
    Component.onCompleted: readTopValue()
    onTopValueShownChanged: chart.requestPaint()

    Text {
        id: titleText
        x: 10 * fontScale / 100
        y: 6
        text: panel.title
        font.family: panel.titleFont
        font.bold: true
        font.pointSize: 10 * panel.fontScale / 100
    }

    Item {
        id: scaleLabels
        x: 4
        y: chart.y
        width: 40 * fontScale / 100
        height: chart.height
        readonly property real bottomLine: chart.height - 4
        Repeater {
            model: 6
            Text {
                readonly property real lineY: index === 5 ? 1 : scaleLabels.bottomLine - index * (scaleLabels.bottomLine - 1) / 5
                y: lineY - height / 2
                width: scaleLabels.width - 2
                horizontalAlignment: Text.AlignRight
                text: index === 0 ? "    0" : String(Math.round(panel.topValueShown * index / 5))
                font.family: panel.textFont
                font.pointSize: 8 * panel.fontScale / 100
            }
        }
    }

    Canvas {
        id: chart
        objectName: "chart"
        x: scaleLabels.x + scaleLabels.width
        y: titleText.y + titleText.height + 6
        width: legend.x - 12 - x
        height: boxes.y - y - 4
        renderStrategy: Canvas.Immediate
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        onPaint: {
            var ctx = getContext("2d")
            var chartBottom = Math.floor(height) - 4
            var chartLeft = 7
            var right = Math.floor(width) - 1
            ctx.reset()
            ctx.fillStyle = "white"
            ctx.fillRect(0, 0, width, height)
            ctx.lineWidth = 1
            ctx.strokeStyle = "black"
            ctx.beginPath()
            // Half-pixel positions keep the one-pixel lines on one row or column.
            ctx.moveTo(chartLeft - 7, chartBottom + 0.5)
            ctx.lineTo(right + 1, chartBottom + 0.5)
            ctx.moveTo(chartLeft - 7, 1.5)
            ctx.lineTo(right + 1, 1.5)
            ctx.moveTo(chartLeft - 0.5, chartBottom + 2)
            ctx.lineTo(chartLeft - 0.5, 1)
            for (var g = 1; g <= 4; ++g) {
                var gy = Math.round(chartBottom - g * (chartBottom - 1) / 5) + 0.5
                ctx.moveTo(chartLeft - 7, gy)
                ctx.lineTo(right + 1, gy)
            }
            ctx.stroke()

            var top = panel.topValueShown > 0 ? panel.topValueShown : 100
            var space = panel.chartSpace
            for (var s = 0; s < panel.series.length; ++s) {
                var entry = panel.series[s]
                if (!panel.displayed(entry.kind))
                    continue
                var stat = panel.statOf(entry.kind)
                ctx.strokeStyle = entry.color
                ctx.beginPath()
                var values = stat ? stat.storedValues : []
                var n = stat ? panel.valueCount(entry.kind, stat) : 0
                if (n === 0) {
                    ctx.moveTo(chartLeft, chartBottom + 0.5)
                } else {
                    var first = n <= space ? 0 : n - space
                    for (var i = first; i < n; ++i) {
                        var x = chartLeft + (i - first) + 0.5
                        var y = chartBottom - values[i] / (top / (chartBottom - 1)) + 0.5
                        if (i === first)
                            ctx.moveTo(x, y)
                        else
                            ctx.lineTo(x, y)
                    }
                }
                ctx.stroke()
            }
        }
    }

    Row {
        id: boxes
        x: chart.x
        y: panel.height - height - 2
        spacing: 0
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Display in Chart:"
            font.family: panel.textFont
            font.pointSize: 10
        }
        Repeater {
            model: panel.series
            CheckBox {
                objectName: "box_" + modelData.name
                text: modelData.name
                font.family: panel.textFont
                font.pointSize: 9
                checked: panel.displayed(modelData.kind)
                Material.accent: modelData.color
                padding: 0
                spacing: 2
                onToggled: {
                    panel.setDisplayed(modelData.kind, checked)
                    panel.readTopValue()
                    chart.requestPaint()
                }
            }
        }
    }

    Column {
        id: legend
        objectName: "legend"
        x: panel.width - width - 8
        y: chart.y
        width: 120 * fontScale / 100
        spacing: 4
        Repeater {
            model: panel.series
            Row {
                spacing: 4
                visible: panel.displayed(modelData.kind)
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 2
                    color: modelData.color
                }
                Text {
                    text: modelData.unit ? modelData.name + " " + panel.unit : modelData.name
                    font.family: panel.textFont
                    font.pointSize: 8 * panel.fontScale / 100
                }
            }
        }
    }
}
