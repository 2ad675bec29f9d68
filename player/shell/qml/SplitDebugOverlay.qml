import QtQuick 2.15

// The debug overlay of one split: its spot view (F2) names the split, its
// loop, its current player and sync state, and below them the player item's
// own line (`playerSpecific`: a PDF's page, a web page's channel); its block
// view (F3) lists the split's queued spots. The split builds that list only
// while the block view is shown. Needs the QML name `window`
// (debugOverlayPlayerVisible, debugOverlayBlockVisible).
Item {
    id: overlay
    objectName: "splitDebugOverlay"

    property var split: null
    // Filled by the player items; cleared whenever the split's player changes,
    // so a line never outlives the spot it belongs to.
    property string playerSpecific: ""

    readonly property bool spotViewShown: window.debugOverlayPlayerVisible
    readonly property bool blockViewShown: window.debugOverlayBlockVisible
    readonly property var player: split ? split.currentPlayer : null
    readonly property int fontSize: 14

    anchors.fill: parent
    visible: split !== null && (spotViewShown || blockViewShown)

    function spotText() {
        if (!split)
            return ""
        var lines = ["Split " + split.getId() + " (program schema " + split.getPsId() + ")",
                     "Loop: " + split.currentLoop + "    Secure spot mode: " + (split.inSecureSpotMode ? "on" : "off")]
        if (player)
            lines.push("Player #" + player.playerid + " " + player.classname + ": " + player.playerStateStr,
                       "Content: " + player.contentUrl)
        else
            lines.push("No current player")
        lines.push(split.hasSync() ? "Sync group " + split.syncGroup() + ": " + split.syncState : "No sync")
        if (playerSpecific !== "")
            lines.push(playerSpecific)
        return lines.join("\n")
    }

    onBlockViewShownChanged: {
        if (!split)
            return
        split.setProcessDebugInfo(blockViewShown)
        split.spotDebugInfoChanged()
    }

    Component.onCompleted: {
        if (split && blockViewShown) {
            split.setProcessDebugInfo(true)
            split.spotDebugInfoChanged()
        }
    }

    Connections {
        target: overlay.split
        function onCurrentPlayerChanged() { overlay.playerSpecific = "" }
    }

    Rectangle {
        id: spotView
        objectName: "spotDebugView"
        visible: overlay.spotViewShown
        x: 4
        y: 4
        width: Math.min(overlay.width - 8, spotLabel.implicitWidth + 16)
        height: spotLabel.implicitHeight + 16
        color: "#c0000000"

        Text {
            id: spotLabel
            objectName: "spotDebugText"
            x: 8
            y: 8
            color: "yellow"
            font.pixelSize: overlay.fontSize
            // Laid out only while shown: every state step of every player
            // changes these lines, and a hidden text would still be shaped
            // anew at each one, in the middle of each spot switch.
            text: overlay.spotViewShown ? overlay.spotText() : ""
        }
    }

    Rectangle {
        objectName: "blockDebugView"
        visible: overlay.blockViewShown
        x: 4
        y: overlay.spotViewShown ? spotView.y + spotView.height + 4 : 4
        width: overlay.width - 8
        height: Math.min(overlay.height - y - 4, blockText.implicitHeight + 16)
        color: "#c0000000"
        clip: true

        Text {
            id: blockText
            objectName: "blockDebugText"
            x: 8
            y: 8
            color: "white"
            font.family: "monospace"
            font.pixelSize: overlay.fontSize
            text: overlay.split ? overlay.split.spotDebugInfo : ""
        }
    }
}
