import QtQuick 2.5
import QtQuick.Window 2.0
import com.orvanta.player 1.0

// The base of every player item: placement in the split rectangle, showing
// and hiding as the controller says, fades and transitions, and the
// controller's signals re-emitted for the derived item.
Item {
    id: base

    property Item contentItem: null
    property var splitRect: null
    property bool playerVisible: false
    property var split: null
    property var controller: null
    property var transition: null
    property bool forceRendering: false

    signal reactStartPlay()
    signal reactPause()
    signal reactAnimOutDone()
    signal reactUrlChanged()
    signal reactStartFadeOut()
    signal reactStartFadeIn()
    signal reactXChanged(int x)
    signal reactYChanged(int y)
    signal reactWidthChanged(int width)
    signal reactHeightChanged(int height)
    signal reactVisibleChanged(bool visible)
    signal reactBGChanged()
    signal reactCauseAnimation(var transition)
    signal reactEndAnimation()
    signal assureRendering(bool on)
    signal assureSeeThrough(bool on)

    visible: false
    x: 0
    y: 0
    width: controller ? controller.width : 0
    height: controller ? controller.height : 0
    z: ((split && split.isOverlay()) ? 6 : 2) + ((transition && transition.foreground) ? 1 : 0)
       - (forceRendering ? 1 : 0)

    onContentItemChanged: {
        if (contentItem)
            contentItem.parent = base
    }

    function resetAnimationProperties() {
        forceRendering = false
        if (contentItem) {
            contentItem.scale = 1.0
            contentItem.opacity = 1.0
            contentItem.x = 0
        }
    }

    function runAnimation(target, property, from, to, duration, easingType) {
        animation.stop()
        animation.target = target
        animation.property = property
        animation.from = from
        animation.to = to
        animation.duration = duration
        animation.easing.type = easingType
        animation.restart()
    }

    NumberAnimation {
        id: animation
        onStopped: {
            if (base.split)
                base.split.animationDone()
            console.log("animation done")
        }
    }

    ShaderTransition {
        id: shaderTransition
        visible: false
        hideSource: visible
        sourceItem: base.contentItem
    }

    onReactStartFadeOut: runAnimation(contentItem, "opacity", 1.0, 0.0, 2000, Easing.Linear)
    onReactStartFadeIn: runAnimation(contentItem, "opacity", 0.0, 1.0, 2000, Easing.Linear)
    onReactUrlChanged: resetAnimationProperties()
    onReactXChanged: if (split && split.isOverlay() && splitRect) splitRect.x = x
    onReactYChanged: if (split && split.isOverlay() && splitRect) splitRect.y = y
    onReactWidthChanged: if (split && split.isOverlay() && splitRect) splitRect.width = width
    onReactHeightChanged: if (split && split.isOverlay() && splitRect) splitRect.height = height
    onReactVisibleChanged: {
        playerVisible = visible
        base.visible = visible
        base.opacity = 1.0
        forceRendering = false
        if (visible && contentItem) {
            if (splitRect)
                splitRect.activeContentItem = contentItem
            contentItem.forceActiveFocus()
        }
    }
    onReactBGChanged: if (splitRect && controller) splitRect.splitColor = controller.backgroundColor
    onReactCauseAnimation: {
        resetAnimationProperties()
        base.transition = transition
        var target = contentItem
        if (transition.type !== 0) {
            shaderTransition.shaderSource = transition.shader
            shaderTransition.visible = true
            target = shaderTransition
        }
        var from = transition.fromValue
        var to = transition.toValue
        if (transition.relative !== "" && contentItem) {
            from = from * contentItem[transition.relative]
            to = to * contentItem[transition.relative]
        }
        runAnimation(target, transition.propertyName, from, to, transition.duration, transition.easing)
    }
    onReactEndAnimation: {
        shaderTransition.visible = false
        resetAnimationProperties()
        animation.stop()
    }
    onAssureRendering: {
        forceRendering = on
        if (on) {
            base.opacity = 0.005
            playerVisible = true
            base.visible = true
        } else {
            playerVisible = false
            base.visible = false
            base.opacity = 1.0
        }
    }
    onAssureSeeThrough: base.opacity = on ? 0.995 : 1.0

    Component.onCompleted: {
        console.log("player item in split rectangle " + splitRect)
        if (split) {
            split.startFadeOut.connect(reactStartFadeOut)
            split.startFadeIn.connect(reactStartFadeIn)
        }
        if (!controller)
            return
        controller.startPlayingContentSignal.connect(reactStartPlay)
        controller.pauseSignal.connect(reactPause)
        controller.animOutDoneSignal.connect(reactAnimOutDone)
        controller.contentUrlChanged.connect(reactUrlChanged)
        controller.visibleChanged.connect(reactVisibleChanged)
        controller.xChanged.connect(reactXChanged)
        controller.yChanged.connect(reactYChanged)
        controller.widthChanged.connect(reactWidthChanged)
        controller.heightChanged.connect(reactHeightChanged)
        controller.backgroundChanged.connect(reactBGChanged)
        controller.causeAnimation.connect(reactCauseAnimation)
        controller.endAnimation.connect(reactEndAnimation)
        controller.assureRendering.connect(assureRendering)
        controller.assureSeeThrough.connect(assureSeeThrough)
    }
}
