import QtQuick 2.15
import QtQuick.Layouts 1.15

// The information dialog (F8): the box's state from the information model
// ("playerinfo") on its first page, the agent's downloads on its second one.
// In its start-up form it is filled once and not refreshed, as it closes
// again when the splits start. Needs the QML name `window` (infoDialogVisible,
// infoDialogStartup, infoDialogPage).
Rectangle {
    id: dialog
    objectName: "infoDialog"

    readonly property bool shown: window.infoDialogVisible
    readonly property bool startup: window.infoDialogStartup
    readonly property int page: window.infoDialogPage
    // The shorter side decides, as on a landscape screen; a line too long
    // for a portrait screen's width wraps.
    readonly property int fontSize: Math.max(12, Math.round(Math.min(width, height) / 40))

    anchors.centerIn: parent
    width: Math.round(parent.width * 0.8)
    height: Math.round(parent.height * 0.8)
    radius: 8
    color: "#f0f0f0"
    border.color: "#404040"
    border.width: 2
    visible: shown

    function yesNo(value) {
        return value ? "yes" : "no"
    }

    function refreshAll() {
        playerinfo.refreshData()
        playerinfo.refreshTime()
        playerinfo.refreshMemory()
        playerinfo.refreshLiveTags()
    }

    function screenLine(index) {
        var status = playerinfo.screenStatus[index]
        var power = status === 1 ? "on" : (status === 0 ? "off" : "unknown")
        return "Screen " + (index + 1) + ": " + playerinfo.screeninfo[index] + " | control: "
                + playerinfo.screenControlTypes[index] + " | power: " + power + " | config: "
                + playerinfo.screenTypes[index]
    }

    onShownChanged: {
        if (!shown)
            return
        // Read from the window: this handler may run before the dialog's
        // own copy of the flag has followed.
        playerinfo.startup = window.infoDialogStartup
        refreshAll()
    }

    Timer {
        interval: 1000
        repeat: true
        running: dialog.shown && !dialog.startup
        onTriggered: playerinfo.refreshTime()
    }

    Timer {
        interval: 2000
        repeat: true
        running: dialog.shown && !dialog.startup
        onTriggered: {
            playerinfo.refreshData()
            playerinfo.refreshMemory()
            playerinfo.refreshLiveTags()
        }
    }

    ColumnLayout {
        id: informationPage
        objectName: "infoDialogInformationPage"
        visible: dialog.page === 0
        anchors.fill: parent
        anchors.margins: dialog.fontSize
        spacing: Math.round(dialog.fontSize / 4)

        InfoLine {
            objectName: "infoDialogTitle"
            font.pixelSize: dialog.fontSize * 1.5
            font.bold: true
            text: dialog.startup ? "Starting player..." : "Player information"
        }
        InfoLine { font.pixelSize: dialog.fontSize; text: playerinfo.playerVersion }
        InfoLine { font.pixelSize: dialog.fontSize; text: playerinfo.dateInfo + "    " + playerinfo.getUptime }
        InfoLine { font.pixelSize: dialog.fontSize; text: "Box ID: " + playerinfo.boxID }
        InfoLine { font.pixelSize: dialog.fontSize; text: "Server: " + playerinfo.serverURL + "    Proxy: " + playerinfo.proxy }
        InfoLine {
            font.pixelSize: dialog.fontSize
            text: "Online: " + dialog.yesNo(playerinfo.isOnline) + "    Server connection: "
                  + dialog.yesNo(playerinfo.hasServerConnection)
        }
        InfoLine {
            font.pixelSize: dialog.fontSize
            text: "IP: " + playerinfo.IP + "    Netmask: " + playerinfo.netmask + "    Gateway: " + playerinfo.gateway
        }
        InfoLine { font.pixelSize: dialog.fontSize; text: "DNS: " + playerinfo.DNS }
        InfoLine { font.pixelSize: dialog.fontSize; text: "Time zone: " + playerinfo.timezone }
        InfoLine { font.pixelSize: dialog.fontSize; text: "Screen group: " + playerinfo.screenGroup }
        InfoLine {
            font.pixelSize: dialog.fontSize
            text: "Overseer: " + dialog.yesNo(playerinfo.isOverseerRunning) + "    Downlink: "
                  + dialog.yesNo(playerinfo.isDownlinkRunning) + "    Screen controller: "
                  + dialog.yesNo(playerinfo.isScreenControllerRunning) + "    Server: "
                  + dialog.yesNo(playerinfo.isServerRunning) + "    Updater: "
                  + dialog.yesNo(playerinfo.isUpdaterRunning)
        }
        Repeater {
            model: playerinfo.screeninfo.length
            InfoLine { font.pixelSize: dialog.fontSize; text: dialog.screenLine(index) }
        }
        InfoLine {
            font.pixelSize: dialog.fontSize
            text: "Memory: " + playerinfo.getUsedPhysicalMemoryPercent + " % " + playerinfo.getUsedPhysicalMemory
                  + "    Page file: " + playerinfo.getUsedVirtualMemoryPercent + " % "
                  + playerinfo.getUsedVirtualMemory
        }
        InfoLine {
            font.pixelSize: dialog.fontSize
            text: "Disk: " + playerinfo.getUsedHardDiskPercent + " % " + playerinfo.getUsedHardDisk + "    CPU: "
                  + playerinfo.getCpuUsagePercent + " %"
        }
        InfoLine {
            font.pixelSize: dialog.fontSize
            visible: playerinfo.liveTags.length > 0
            text: "Live tags:"
        }
        // One line per tag, built anew at each refresh of the tag list: a
        // tag whose values changed while its name stayed shows them then.
        Repeater {
            model: playerinfo.liveTags.map(function (key) {
                return "  " + key + ": " + playerinfo.getLiveTagValues(key).join(", ")
            })
            InfoLine {
                font.pixelSize: dialog.fontSize
                text: modelData
            }
        }
        Item { Layout.fillHeight: true }
    }

    DownloadInfoDialog {
        anchors.fill: parent
        anchors.margins: dialog.fontSize
        fontSize: dialog.fontSize
        visible: dialog.shown && dialog.page === 1
    }
}
