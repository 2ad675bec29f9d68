import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// The watcher's content: the chosen service's charts on the left, its status,
// figures, the services and their log counts on the right. Every measure is
// given for 1088 x 640 and scaled with the window.
Item {
    id: form

    readonly property bool overseerStartEnabled: config.getBool("Overseer", "ENABLE_VIGIL")
    readonly property int vigilStabilityRedThresholdSeconds: config.getInt("VIGIL_STABILITY_RED_THRESHOLD_SECONDS")
    readonly property int vigilStabilityYellowThresholdSeconds: config.getInt("VIGIL_STABILITY_YELLOW_THRESHOLD_SECONDS")

    readonly property int memoryUsageStat: 0
    readonly property int virtualMemoryUsageStat: 1
    readonly property int handleCountStat: 2
    readonly property int threadCountStat: 3
    readonly property int readRateStat: 0
    readonly property int writeRateStat: 1
    readonly property int dataRateStat: 2
    readonly property int receiveRateStat: 3
    readonly property int sendRateStat: 4

    readonly property int widthScaleFactor: Math.max(100, Math.floor(width / 1088 * 100))
    readonly property int heightScaleFactor: Math.max(100, Math.floor(height / 640 * 100))
    readonly property int lowestScaleFactor: Math.min(widthScaleFactor, heightScaleFactor)

    readonly property bool otherThanWindows: Qt.platform.os !== "windows"
    readonly property color panelBorder: "black"

    function sx(value) { return value * widthScaleFactor / 100 }
    function sy(value) { return value * heightScaleFactor / 100 }
    function pt(value) { return value * lowestScaleFactor / 100 }

    function stabilityColor(stat) {
        if (!stat || stat.stableTimeString === "")
            return "black"
        if (stat.stableSeconds < vigilStabilityRedThresholdSeconds)
            return "red"
        if (stat.stableSeconds < vigilStabilityYellowThresholdSeconds)
            return "darkorange"
        return "darkgreen"
    }

    function logColor(service) {
        if (!vigil.logsParsed)
            return "black"
        if (vigil.getServiceLogErrors(service) > 0)
            return "red"
        if (vigil.getServiceLogWarnings(service) > 0)
            return "darkorange"
        return "black"
    }

    function repaintCharts() {
        resourceChartPanel.canvas.requestPaint()
        rateChartPanel.canvas.requestPaint()
    }

    FontLoader { id: mediumFont; source: "qrc:/fonts/Roboto-Medium.ttf" }
    FontLoader { id: boldFont; source: "qrc:/fonts/Roboto-Bold.ttf" }

    Timer { interval: 1000; running: true; repeat: true; onTriggered: vigil.refreshData() }
    Timer { interval: 1000; running: true; repeat: true; onTriggered: vigil.refreshTime() }
    Timer { interval: 1000; running: true; repeat: true; onTriggered: form.repaintCharts() }
    Timer { interval: 10000; running: true; repeat: true; onTriggered: vigil.parseLogs() }

    Rectangle { anchors.fill: parent; color: "white" }

    // Left column

    Rectangle {
        id: autostartBox
        objectName: "autostartBox"
        x: sx(10)
        y: sy(12)
        width: serviceSelector.x - sx(10) - x
        // The text's height at the unscaled font, so that the box (and the
        // chart below it) scales with the window's height alone.
        height: sy(autostartMetrics.height + 16)
        TextMetrics {
            id: autostartMetrics
            font.family: boldFont.name
            font.bold: true
            font.pointSize: 9
            text: "Vigil Autostart Enabled: Yes"
        }
        border.color: panelBorder
        Text {
            id: autostartText
            anchors.centerIn: parent
            textFormat: Text.StyledText
            font.family: boldFont.name
            font.bold: true
            font.pointSize: pt(9)
            text: "Vigil Autostart Enabled: " + (form.overseerStartEnabled ? "<font color=\"darkgreen\">Yes</font>"
                                                                          : "<font color=\"darkred\">No</font>")
        }
    }

    ComboBox {
        id: serviceSelector
        objectName: "serviceSelector"
        x: troubleshootButton.x - sx(10) - width
        y: sy(6)
        width: 160
        height: resourceChartPanel.y - sy(8) - y
        font.family: mediumFont.name
        font.pointSize: pt(9)
        model: vigil.serviceList
        currentIndex: Math.max(0, vigil.serviceList.indexOf(vigil.currentService))
        onActivated: vigil.currentService = textAt(index)
        delegate: ItemDelegate {
            width: serviceSelector.width
            text: modelData
            font.family: mediumFont.name
            font.pointSize: pt(9)
            font.weight: serviceSelector.currentIndex === index ? Font.DemiBold : Font.Normal
            highlighted: serviceSelector.highlightedIndex === index
        }
    }

    Button {
        id: troubleshootButton
        objectName: "troubleshootButton"
        x: statusPanel.x - sx(10) - width
        y: sy(6)
        height: resourceChartPanel.y - sy(8) - y
        text: "Run Troubleshoot"
        font.family: mediumFont.name
        font.pointSize: pt(8)
        font.capitalization: Font.MixedCase
        onClicked: vigil.runTroubleshoot()
    }

    ChartPanel {
        id: resourceChartPanel
        objectName: "resourceChartPanel"
        x: sx(10)
        y: autostartBox.y + autostartBox.height + sy(13)
        width: sx(639)
        height: sy(304) - autostartBox.height
        title: "Service Resource Chart"
        titleFont: boldFont.name
        textFont: mediumFont.name
        fontScale: form.lowestScaleFactor
        unit: "(Mb)"
        series: [
            { name: "Handles", color: "blue", kind: form.handleCountStat, unit: false },
            { name: "Memory", color: "orange", kind: form.memoryUsageStat, unit: true },
            { name: "Virtual Memory", color: "red", kind: form.virtualMemoryUsageStat, unit: true },
            { name: "Threads", color: "teal", kind: form.threadCountStat, unit: false }
        ]
        function statOf(kind) {
            switch (kind) {
            case form.memoryUsageStat: return vigil.currentServiceMemoryUsage
            case form.virtualMemoryUsageStat: return vigil.currentServiceVirtualMemoryUsage
            case form.handleCountStat: return vigil.currentServiceHandleCount
            default: return vigil.currentServiceThreadCount
            }
        }
        function displayed(kind) {
            switch (kind) {
            case form.memoryUsageStat: return vigil.displayMemoryUsageChart
            case form.virtualMemoryUsageStat: return vigil.displayVirtualMemoryUsageChart
            case form.handleCountStat: return vigil.displayHandleCountChart
            default: return vigil.displayThreadCountChart
            }
        }
        function setDisplayed(kind, on) {
            switch (kind) {
            case form.memoryUsageStat: vigil.displayMemoryUsageChart = on; break
            case form.virtualMemoryUsageStat: vigil.displayVirtualMemoryUsageChart = on; break
            case form.handleCountStat: vigil.displayHandleCountChart = on; break
            default: vigil.displayThreadCountChart = on
            }
        }
        function topValue() { return vigil.getResourceChartMaximumValue() }
        onChartSpaceChanged: vigil.resourceChartValueQuantity = chartSpace
        Component.onCompleted: vigil.resourceChartValueQuantity = chartSpace
    }

    ChartPanel {
        id: rateChartPanel
        objectName: "rateChartPanel"
        x: sx(10)
        y: resourceChartPanel.y + resourceChartPanel.height + sy(13)
        width: sx(639)
        height: sy(285)
        title: "Service IO Rate Chart"
        titleFont: boldFont.name
        textFont: mediumFont.name
        fontScale: form.lowestScaleFactor
        unit: "(Kb)"
        series: {
            var list = [
                { name: "Read Rate", color: "blue", kind: form.readRateStat, unit: true },
                { name: "Write Rate", color: "orange", kind: form.writeRateStat, unit: true },
                { name: "Data Rate", color: "red", kind: form.dataRateStat, unit: true }
            ]
            if (form.otherThanWindows) {
                list.push({ name: "Receive Rate", color: "teal", kind: form.receiveRateStat, unit: true })
                list.push({ name: "Send Rate", color: "purple", kind: form.sendRateStat, unit: true })
            }
            return list
        }
        function statOf(kind) {
            switch (kind) {
            case form.readRateStat: return vigil.currentServiceReadRate
            case form.writeRateStat: return vigil.currentServiceWriteRate
            case form.dataRateStat: return vigil.currentServiceDataRate
            case form.receiveRateStat: return vigil.currentServiceReceiveRate
            default: return vigil.currentServiceSendRate
            }
        }
        function displayed(kind) {
            switch (kind) {
            case form.readRateStat: return vigil.displayReadRateChart
            case form.writeRateStat: return vigil.displayWriteRateChart
            case form.dataRateStat: return vigil.displayDataRateChart
            case form.receiveRateStat: return vigil.displayReceiveRateChart
            default: return vigil.displaySendRateChart
            }
        }
        function setDisplayed(kind, on) {
            switch (kind) {
            case form.readRateStat: vigil.displayReadRateChart = on; break
            case form.writeRateStat: vigil.displayWriteRateChart = on; break
            case form.dataRateStat: vigil.displayDataRateChart = on; break
            case form.receiveRateStat: vigil.displayReceiveRateChart = on; break
            default: vigil.displaySendRateChart = on
            }
        }
        dataKind: form.dataRateStat
        readKind: form.readRateStat
        writeKind: form.writeRateStat
        function topValue() { return vigil.getIORateChartMaximumValue() }
        onChartSpaceChanged: vigil.ioRateChartValueQuantity = chartSpace
        Component.onCompleted: vigil.ioRateChartValueQuantity = chartSpace
    }

    Connections {
        target: vigil
        function onDataChanged() {
            resourceChartPanel.readTopValue()
            rateChartPanel.readTopValue()
        }
    }

    // Right column

    Rectangle {
        id: statusPanel
        objectName: "statusPanel"
        x: form.width - sx(12) - width
        y: sy(12)
        width: sx(421)
        height: sy(116)
        border.color: panelBorder

        Text {
            id: statusTitle
            x: sx(10)
            y: sy(8)
            text: "Service Status"
            font.family: boldFont.name
            font.bold: true
            font.pointSize: pt(10)
        }
        Grid {
            x: sx(10)
            y: statusTitle.y + statusTitle.height + sy(6)
            columns: 2
            columnSpacing: sx(20)
            rowSpacing: sy(4)
            Text { text: "Service Running:"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text {
                objectName: "serviceRunningText"
                width: sx(230)
                text: vigil.isCurrentServiceRunning ? "Yes" : "No"
                color: vigil.isCurrentServiceRunning ? "darkgreen" : "darkred"
                font.family: mediumFont.name
                font.pointSize: pt(9)
            }
            Text { text: "Service Started At:"; font.family: mediumFont.name; font.pointSize: pt(9) }
            // Positioners skip items of no width: an empty time keeps its cell.
            Text { width: sx(230); text: vigil.currentServiceCreationTimeString; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { text: "Service Stopped At:"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { width: sx(230); text: vigil.currentServiceStopTimeString; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { text: "Service Play-Time:"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { width: sx(230); text: vigil.currentServicePlayTimeString; font.family: mediumFont.name; font.pointSize: pt(9) }
        }
    }

    Rectangle {
        id: resourcesPanel
        objectName: "resourcesPanel"
        x: statusPanel.x
        y: statusPanel.y + statusPanel.height + sy(12)
        width: sx(421)
        height: sy(126)
        border.color: panelBorder

        Text {
            id: resourcesTitle
            objectName: "resourcesTitle"
            x: sx(10)
            y: sy(6)
            text: "Service Resources"
            font.family: boldFont.name
            font.bold: true
            font.pointSize: pt(10)
        }
        Column {
            x: sx(10)
            y: resourcesTitle.y + resourcesTitle.height + sy(4)
            spacing: sy(2)
            ResourceRow {
                header: true
                scaleX: form.widthScaleFactor
                fontFamily: mediumFont.name
                fontSize: pt(9)
                cells: ["Type", "Maximum", "Average", "Current", "Stable For"]
            }
            Repeater {
                model: [
                    { name: "Handles", kind: form.handleCountStat },
                    { name: "Memory", kind: form.memoryUsageStat },
                    { name: "Virtual Memory", kind: form.virtualMemoryUsageStat },
                    { name: "Threads", kind: form.threadCountStat }
                ]
                delegate: ResourceRow {
                    readonly property var stat: resourceChartPanel.statOf(modelData.kind)
                    objectName: "resourceRow_" + modelData.name
                    scaleX: form.widthScaleFactor
                    fontFamily: mediumFont.name
                    fontSize: pt(9)
                    color: form.stabilityColor(stat)
                    cells: [modelData.name,
                            stat ? String(stat.maximumValue) : "",
                            stat ? String(Math.floor(stat.averageValue)) : "",
                            stat ? String(stat.value) : "",
                            stat ? stat.stableTimeString : ""]
                }
            }
        }
    }

    Rectangle {
        id: servicesPanel
        objectName: "servicesPanel"
        x: statusPanel.x
        y: resourcesPanel.y + resourcesPanel.height + sy(12)
        width: sx(421)
        height: sy(111)
        border.color: panelBorder

        Text {
            id: servicesTitle
            x: sx(10)
            y: sy(6)
            text: "Player Services"
            font.family: boldFont.name
            font.bold: true
            font.pointSize: pt(10)
        }
        Row {
            id: servicesHeadings
            x: sx(10)
            y: servicesTitle.y + servicesTitle.height + sy(2)
            Text { width: sx(170); text: "Service Name"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { width: sx(130); text: "Service Status"; font.family: mediumFont.name; font.pointSize: pt(9) }
        }
        ListView {
            id: servicesList
            objectName: "servicesList"
            x: sx(10)
            y: servicesHeadings.y + servicesHeadings.height + sy(2)
            width: parent.width - sx(14)
            height: parent.height - y - sy(4)
            clip: true
            model: vigil.serviceList
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            delegate: Item {
                objectName: "serviceRow_" + modelData
                readonly property bool shown: modelData !== "ovVigil"
                visible: shown
                width: servicesList.width
                height: shown ? sy(26) : 0
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: sx(170)
                    text: modelData
                    font.family: mediumFont.name
                    font.pointSize: pt(9)
                }
                Text {
                    x: sx(170)
                    anchors.verticalCenter: parent.verticalCenter
                    text: vigil.servicesRunning.length > 0 && vigil.isServiceRunning(modelData) ? "Running"
                                                                                                  : "Not Running"
                    font.family: mediumFont.name
                    font.pointSize: pt(9)
                }
                Button {
                    x: sx(300)
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height
                    text: "Restart"
                    font.family: mediumFont.name
                    font.pointSize: pt(8)
                    font.capitalization: Font.MixedCase
                    onClicked: vigil.restartService(modelData)
                }
            }
        }
    }

    Rectangle {
        id: loggingPanel
        objectName: "loggingPanel"
        x: statusPanel.x
        y: servicesPanel.y + servicesPanel.height + sy(12)
        width: sx(421)
        height: sy(226)
        border.color: panelBorder

        Text {
            id: loggingTitle
            x: sx(10)
            y: sy(6)
            text: "Player Logging"
            font.family: boldFont.name
            font.bold: true
            font.pointSize: pt(10)
        }
        Row {
            id: loggingHeadings
            x: sx(10)
            y: loggingTitle.y + loggingTitle.height + sy(2)
            Text { width: sx(200); text: "Log"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { width: sx(100); text: "Warnings"; font.family: mediumFont.name; font.pointSize: pt(9) }
            Text { width: sx(90); text: "Errors"; font.family: mediumFont.name; font.pointSize: pt(9) }
        }
        ListView {
            id: loggingList
            x: sx(10)
            y: loggingHeadings.y + loggingHeadings.height + sy(2)
            width: parent.width - sx(14)
            height: parent.height - y - sy(4)
            clip: true
            model: vigil.serviceList
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            delegate: Row {
                id: logRow
                objectName: "logRow_" + modelData
                // Read again whenever a parse has delivered its counts.
                property bool parsed: false
                property int warnings: 0
                property int errors: 0
                property color color: "black"
                function update() {
                    parsed = vigil.logsParsed
                    warnings = vigil.getServiceLogWarnings(modelData)
                    errors = vigil.getServiceLogErrors(modelData)
                    color = form.logColor(modelData)
                }
                Component.onCompleted: update()
                Connections {
                    target: vigil
                    function onLogsChanged() { logRow.update() }
                }
                height: sy(20)
                Text { width: sx(200); text: modelData; color: logRow.color; font.family: mediumFont.name; font.pointSize: pt(9) }
                Text { width: sx(100); text: logRow.parsed ? String(logRow.warnings) : ""; color: logRow.color; font.family: mediumFont.name; font.pointSize: pt(9) }
                Text { width: sx(90); text: logRow.parsed ? String(logRow.errors) : ""; color: logRow.color; font.family: mediumFont.name; font.pointSize: pt(9) }
            }
        }
    }
}
