// Coarsest blocks (32 per texture length) at fade 0.5, fading out towards 1.
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp float qt_Opacity;
uniform highp float fade;

void main()
{
    highp vec2 d = qt_TexCoord0 - vec2(0.5);
    highp float s = 2.0 * abs(fade - 0.5);
    highp float r = 32.0 + 500.0 * s * s;
    highp vec2 q = floor(d * r) / r;
    gl_FragColor = texture2D(source, vec2(0.5) + q) * smoothstep(0.0, 1.0, 1.0 - fade) * qt_Opacity;
}
