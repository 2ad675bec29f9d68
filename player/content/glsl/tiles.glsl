// 4 x 4 tiles sliding out to the right one after another, the bottom-right
// tile first.
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp float qt_Opacity;
uniform highp float fade;

void main()
{
    lowp vec4 result = vec4(0.0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            highp float n = float(y * 4 + x);
            highp float column = float(3 - x);
            highp float row = float(3 - y);
            highp float t = 2.0 * fade - 0.05 * n;
            highp float shift = t > 0.0 ? t * t : 0.0;
            highp vec2 p = vec2(qt_TexCoord0.x - shift, qt_TexCoord0.y);
            if (p.x >= column * 0.25 && p.x < (column + 1.0) * 0.25 && p.y >= row * 0.25
                && p.y < (row + 1.0) * 0.25) {
                lowp vec4 colour = texture2D(source, p);
                result = mix(result, colour, colour.a);
            }
        }
    }
    gl_FragColor = result * qt_Opacity;
}
