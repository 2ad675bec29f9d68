import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.orvanta.player 1.0

// The agent's running and finished downloads, asked for every 3 s while the
// page is shown; "Clear" makes the agent forget its finished ones.
Item {
    id: page
    objectName: "downloadInfoDialog"

    property int fontSize: 16

    DownloadInfoController {
        id: downloads
    }

    onVisibleChanged: {
        if (visible)
            downloads.updateEntries()
    }

    Timer {
        interval: 3000
        repeat: true
        running: page.visible
        onTriggered: downloads.updateEntries()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Math.round(page.fontSize / 2)

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "downloadInfoTitle"
                Layout.fillWidth: true
                // Beside the button, not under it, on a narrow screen too.
                wrapMode: Text.Wrap
                font.pixelSize: page.fontSize * 1.5
                font.bold: true
                text: "Download Status" + " - " + downloads.nrDownloadsPending + " downloads pending"
            }
            Button {
                objectName: "downloadInfoClear"
                text: "Clear"
                font.pixelSize: page.fontSize
                // The style would write it in capitals.
                font.capitalization: Font.MixedCase
                onClicked: downloads.clear()
            }
        }

        ListView {
            id: downloadList
            objectName: "downloadInfoList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            visible: downloads.nrEntries >= 1
            model: downloads.model
            delegate: RowLayout {
                width: ListView.view.width
                spacing: page.fontSize
                Text {
                    Layout.fillWidth: true
                    font.pixelSize: page.fontSize
                    elide: Text.ElideMiddle
                    text: modelData.filename
                }
                ProgressBar {
                    Layout.preferredWidth: page.width / 4
                    from: 0
                    to: 1
                    value: modelData.progress
                }
                Text {
                    Layout.preferredWidth: page.fontSize * 8
                    font.pixelSize: page.fontSize
                    text: modelData.status
                }
            }
        }

        // Keeps the title at the top while the list is hidden.
        Item {
            Layout.fillHeight: true
            visible: !downloadList.visible
        }
    }
}
