import QtQuick 2.5
import QtAV 1.7
import QtQuick.Controls 2.0
import QtQuick.Window 2.0
import com.orvanta.player 1.0

// Audio and video over QtAV, where its QML module is installed.
PlayerBase {
    id: item

    property bool inLoadingState: false
    property bool inUnloadState: false
    readonly property var unsupportedVideoCodecs: ["mpeg1video"]
    readonly property bool onWindows: sysinfo.operatingsystem === 3
    readonly property bool onLinux: sysinfo.operatingsystem === 2

    contentItem: videoOutput

    function unload() {
        inUnloadState = true
        mediaPlayer.stop()
    }

    function codecPriority() {
        if (config.getBool("VIDEO_HWACCEL")) {
            if (onLinux)
                return ["VAAPI", "CUDA", "FFmpeg"]
            if (onWindows)
                return ["DXVA", "FFmpeg"]
        }
        return ["FFmpeg"]
    }

    function codecOptions() {
        var copyMode = config.getBool("VIDEO_ZEROCOPY") ? "ZeroCopy" : "OptimizedCopy"
        if (!config.getBool("VIDEO_HWACCEL"))
            return {}
        if (onLinux) {
            var display = "X11"
            if (hwPlugin && hwPlugin.isLoaded()) {
                display = hwPlugin.getPreferedAVDisplay()
                copyMode = hwPlugin.getPreferedAVCopyMode()
            }
            console.debug("QtAV Display: " + display)
            console.debug("QtAV Copy Mode: " + copyMode)
            return { "vaapi": { "display": display }, "copyMode": copyMode }
        }
        if (onWindows) {
            console.debug("QtAV Copy Mode: " + copyMode)
            return { "copyMode": copyMode }
        }
        return {}
    }

    VideoOutput2 {
        id: videoOutput
        source: mediaPlayer
        opengl: true
        fillMode: VideoOutput.PreserveAspectFit
        width: item.splitRect ? item.splitRect.width : item.width
        height: item.splitRect ? item.splitRect.height : item.height
        visible: item.playerVisible && item.controller && item.controller.hasVideo()
                 && !(item.split && item.split.isAudioSplit())
    }

    MediaPlayer {
        id: mediaPlayer
        muted: !item.playerVisible || item.inLoadingState || !(item.controller && item.controller.hasAudio)
        startPosition: 0
        autoPlay: false
        autoLoad: true
        fastSeek: false
        volume: videoOutput.opacity
        videoCodecPriority: item.codecPriority()
        videoCodecOptions: item.codecOptions()
        source: ""

        onStatusChanged: {
            if (item.inUnloadState)
                return
            if (status === MediaPlayer.Loaded && item.inLoadingState) {
                item.inLoadingState = false
                console.log("buffered: " + source)
                item.controller.loadFinished(true)
            }
        }
        onStopped: {
            if (item.inUnloadState || item.inLoadingState)
                return
            item.controller.stopPlayback()
        }
        onPlaybackStateChanged: {
            if (item.inUnloadState)
                return
            console.log("PLAYING STATE: " + status)
            if (playbackState !== MediaPlayer.PlayingState)
                return
            var codec = metaData.videoCodec
            console.log("CODEC: " + codec)
            if (item.unsupportedVideoCodecs.indexOf(codec) >= 0) {
                item.controller.setError(codec + " codec not supported")
                return
            }
            if (!item.inLoadingState) {
                item.controller.qmlPlaybackStarted()
                item.controller.setVisible(true)
            }
        }
        onDurationChanged: {
            if (duration > 0)
                item.controller.setDuration(duration)
        }
        onError: {
            if (item.inUnloadState || error === MediaPlayer.NoError)
                return
            console.debug("QtAVPlayer: on error called with error code " + error)
            item.controller.loadFinished(false)
        }
        onPositionChanged: {
            if (item.inUnloadState || item.inLoadingState)
                return
            item.controller.setPlaytime(position)
        }
    }

    Connections {
        target: item.controller
        function onDoSeek(position) {
            if (item.inLoadingState || !mediaPlayer.seekable)
                return
            mediaPlayer.seek(position < 100 ? 100 : position)
        }
    }

    onReactStartPlay: mediaPlayer.play()
    onReactPause: mediaPlayer.pause()
    onReactAnimOutDone: mediaPlayer.stop()
    onReactUrlChanged: {
        mediaPlayer.stop()
        var url = controller.contentUrl
        if (url === "") {
            mediaPlayer.source = ""
            return
        }
        inLoadingState = true
        console.log("new content source: " + url)
        mediaPlayer.autoLoad = controller.isSpotPreloadable()
        mediaPlayer.source = controller.hasStreamLoaded() ? url : LocalFileUrl.fromPath(url)
    }
}
