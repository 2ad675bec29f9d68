import QtQuick 2.5

// A fragment-shader effect over the player item's content: while visible it
// hides the content and draws the shader's output, driven by fade.
ShaderEffect {
    id: effect

    property real fade: 0.0
    property string shaderSource: ""
    property alias hideSource: effectSource.hideSource
    property Item sourceItem: null
    property variant source: ShaderEffectSource {
        id: effectSource
        sourceItem: effect.sourceItem
        smooth: false
        mipmap: false
        recursive: true
    }

    anchors.fill: parent
    fragmentShader: shaderSource !== "" ? windowController.loadResource(shaderSource) : ""
}
