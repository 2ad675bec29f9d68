import QtQuick 2.5
import QtQuick.Window 2.0
import com.orvanta.player 1.0

// Still and animated images.
PlayerBase {
    id: item

    contentItem: image

    AnimatedImage {
        id: image
        source: ""
        visible: item.playerVisible
        playing: item.playerVisible
        asynchronous: true
        cache: true
        autoTransform: true
        fillMode: Image.PreserveAspectFit
        width: item.splitRect ? item.splitRect.width : item.width
        height: item.splitRect ? item.splitRect.height : item.height
        onStatusChanged: {
            if (status === Image.Error)
                item.controller.loadFinished(false)
            else if (status === Image.Ready)
                item.controller.loadFinished(true)
        }
    }

    onReactUrlChanged: {
        var path = controller.contentUrl
        image.source = path === "" ? "" : LocalFileUrl.fromPath(path)
    }
}
