import QtQuick 2.15

// The banner's picture, gently waving; the wave runs faster while an error
// slides in.
ShaderEffect {
    id: effect

    property alias source: image.source
    property real errorSlide: 0
    property variant texture: image
    property real time: 0
    property real frequency: 1
    property real amplitude: 0.1

    Image {
        id: image
        visible: false
        fillMode: Image.Stretch
    }

    NumberAnimation on time {
        from: 0
        to: Math.PI * 2
        duration: 15000 - 10000 * effect.errorSlide
        loops: Animation.Infinite
    }

    fragmentShader: "
        varying highp vec2 qt_TexCoord0;
        uniform sampler2D texture;
        uniform lowp float qt_Opacity;
        uniform highp float time;
        uniform highp float frequency;
        uniform highp float amplitude;
        void main() {
            highp vec2 coord = qt_TexCoord0;
            coord.y = coord.y + amplitude * sin(time * frequency + coord.x * 5.0);
            gl_FragColor = texture2D(texture, coord) * qt_Opacity;
        }"
}
