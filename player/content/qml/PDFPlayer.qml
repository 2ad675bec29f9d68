import QtQuick 2.5
import QtQuick.Window 2.0
import com.orvanta.player 1.0
import com.orvanta.qml 1.0

// PDF spots: one page at a time, switched on the controller's schedule.
PlayerBase {
    id: item

    contentItem: pdf

    function updatePageInfo() {
        if (playerVisible && splitRect && splitRect.debugOverlay)
            splitRect.debugOverlay.playerSpecific = "Page " + (pdf.page + 1) + "/" + pdf.pageCount
    }

    PDFItem {
        id: pdf
        visible: item.playerVisible
        width: item.splitRect ? item.splitRect.width : item.width
        height: item.splitRect ? item.splitRect.height : item.height
        onLoadSuccess: {
            if (url === "")
                return
            console.log("PDF Load success is " + success)
            item.controller.loadFinished(success)
        }
        onPageChanged: {
            console.log("page: " + page)
            item.controller.setCurrentPage(page)
            item.updatePageInfo()
            if (pageCount <= page + 1) {
                console.log("last page reached")
                item.controller.lastPageReached()
            }
        }
        onPageCountChanged: {
            item.updatePageInfo()
            item.controller.setPageCount(pageCount)
        }
    }

    Connections {
        target: item.controller
        function onSwitchToPage(page) {
            console.log("switch to page " + page)
            pdf.showPage(page)
        }
    }

    onReactUrlChanged: {
        console.log("New content url: " + controller.contentUrl)
        pdf.page = 0
        pdf.url = controller.contentUrl
        updatePageInfo()
    }
    onReactVisibleChanged: {
        if (visible)
            updatePageInfo()
    }
}
