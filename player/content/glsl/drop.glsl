// Waves running outwards from the centre while the picture fades out.
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp float qt_Opacity;
uniform highp float fade;

void main()
{
    highp vec2 d = qt_TexCoord0 - vec2(0.5);
    highp float l = length(d);
    highp float displacement = 1.0 + 0.2 * sin(24.0 * (l - fade) * smoothstep(1.0 - fade, 1.0, 1.0 - l));
    lowp vec4 colour = texture2D(source, vec2(0.5) + d * displacement);
    colour.a = 1.0;
    gl_FragColor = colour * pow(1.0 - fade, 0.7) * qt_Opacity;
}
