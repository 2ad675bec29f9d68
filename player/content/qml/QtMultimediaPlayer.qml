import QtQuick 2.5
import QtMultimedia 5.9
import QtQuick.Controls 2.0
import QtQuick.Window 2.0
import com.orvanta.player 1.0

// Audio and video over Qt Multimedia. A video is pre-rolled: it plays
// silently once its source is set, pauses after the pre-play time and
// resumes with sound when the controller starts the content.
PlayerBase {
    id: item

    readonly property bool onWindows: sysinfo.operatingsystem === 3
    readonly property int prePlayTime: config.getInt("VIDEO_AUTOPLAY_DURATION")
    readonly property int preemptiveStopTime: config.getInt("VIDEO_PREEMPTIVE_STOP_DURATION")
    readonly property int notifyInterval: onWindows ? config.getInt("VIDEO_NOTIFY_INTERVAL") : 1000
    readonly property bool prePlayOn: prePlayTime > 0
    property bool prePlayActive: false

    contentItem: videoOutput

    function ignoredSource() {
        var source = mediaPlayer.source.toString()
        return source === "" || source === "file://" || source === "file:///"
    }

    VideoOutput {
        id: videoOutput
        source: mediaPlayer
        fillMode: VideoOutput.PreserveAspectFit
        width: item.splitRect ? item.splitRect.width : item.width
        height: item.splitRect ? item.splitRect.height : item.height
        visible: item.playerVisible && item.controller && item.controller.hasVideo()
                 && !(item.split && item.split.isAudioSplit())
    }

    MediaPlayer {
        id: mediaPlayer
        objectName: "mediaPlayer"
        property bool contentLoaded: false
        muted: !item.playerVisible
        autoLoad: true
        autoPlay: autoLoad && item.prePlayOn
        volume: (item.controller && item.controller.hasAudio && !item.prePlayActive) ? videoOutput.opacity : 0
        notifyInterval: item.notifyInterval

        onStatusChanged: {
            console.log("AVPlayer (split " + (item.split ? item.split.getId() : "") + "): on status changed with "
                        + status)
            if (item.ignoredSource())
                return
            endTimer.stop()
            if (status === MediaPlayer.EndOfMedia) {
                if (!(item.onWindows && item.prePlayOn))
                    item.controller.stopPlayback()
            } else if (status === MediaPlayer.Buffered
                       || (status === MediaPlayer.Loaded && (!item.onWindows || !item.prePlayOn))) {
                item.controller.loadFinished(true)
                if (duration > 0)
                    item.controller.setDuration(duration + 100)
                contentLoaded = true
            } else if (status === MediaPlayer.InvalidMedia) {
                console.debug("AVPlayer: on error called")
                item.controller.loadFinished(false)
            }
            if (status === MediaPlayer.NoMedia || status === MediaPlayer.InvalidMedia
                    || status === MediaPlayer.Loading)
                contentLoaded = false
        }
        onPlaybackStateChanged: {
            if (playbackState !== MediaPlayer.PlayingState || item.prePlayActive)
                return
            // The output recomputes its geometry when its size changes.
            videoOutput.width = videoOutput.width - 1
            videoOutput.height = videoOutput.height - 1
            videoOutput.width = Qt.binding(function() { return item.splitRect ? item.splitRect.width : item.width })
            videoOutput.height = Qt.binding(function() { return item.splitRect ? item.splitRect.height : item.height })
            item.controller.qmlPlaybackStarted()
            item.controller.setVisible(true)
            if (item.onWindows && item.prePlayOn) {
                endTimer.interval = Math.max(item.controller.getDuration() - item.preemptiveStopTime - position, 1)
                endTimer.restart()
            }
        }
        onPositionChanged: {
            item.controller.setPlaytime(position)
            if (item.onWindows && playbackState === MediaPlayer.PlayingState && position > 0 && item.prePlayOn
                    && (!item.prePlayActive || !contentLoaded)) {
                endTimer.interval = Math.max(duration - item.preemptiveStopTime - position, 1)
                endTimer.restart()
            }
        }
        onError: item.controller.setError("QtMultimedia Error: " + error + ", errorString:" + errorString)
    }

    Timer {
        id: prePlayStopTimer
        interval: item.prePlayTime
        repeat: false
        running: item.prePlayActive && item.prePlayOn && (!item.onWindows || mediaPlayer.contentLoaded)
        onTriggered: {
            if (mediaPlayer.status !== MediaPlayer.NoMedia && mediaPlayer.status !== MediaPlayer.InvalidMedia)
                mediaPlayer.pause()
            item.prePlayActive = false
        }
    }

    Timer {
        id: endTimer
        interval: 1000
        repeat: false
        onTriggered: {
            if (item.controller.isPlayingContent())
                item.controller.stopPlayback()
        }
    }

    Connections {
        target: item.controller
        function onDoSeek(position) {
            if (!mediaPlayer.seekable) {
                console.log("Current media is not seekable")
                return
            }
            mediaPlayer.seek(position)
        }
    }

    onReactStartPlay: {
        prePlayActive = false
        mediaPlayer.play()
    }
    onReactPause: mediaPlayer.pause()
    onReactAnimOutDone: mediaPlayer.stop()
    onReactUrlChanged: {
        var url = controller.contentUrl
        if (url === "") {
            mediaPlayer.stop()
            mediaPlayer.source = ""
            return
        }
        console.log("new content url: " + url)
        mediaPlayer.autoLoad = controller.isSpotPreloadable()
        prePlayActive = mediaPlayer.autoPlay
        mediaPlayer.source = controller.hasStreamLoaded() ? url : LocalFileUrl.fromPath(url)
    }
}
