// The page folds along a line moving from corner (1, 1) to (0, 0).
varying highp vec2 qt_TexCoord0;
uniform sampler2D source;
uniform lowp float qt_Opacity;
uniform highp float fade;

void main()
{
    highp vec2 uv = qt_TexCoord0;
    highp vec2 e = normalize(vec2(-1.0, -0.4));
    highp vec2 f = (1.0 - fade) * vec2(1.0, 1.0);
    highp float pf = dot(f, e);
    highp float pc = dot(uv, e);
    highp vec2 mirrored = uv + 2.0 * (pf - pc) * e;
    const lowp vec4 black = vec4(0.0, 0.0, 0.0, 1.0);
    if (pf >= pc) {
        gl_FragColor = vec4(0.0);
    } else if (mirrored.x > 0.0 && mirrored.x < 1.0 && mirrored.y > 0.0 && mirrored.y < 1.0) {
        lowp vec4 back = mix(texture2D(source, mirrored), vec4(1.0), 0.5);
        gl_FragColor = mix(back, black, smoothstep(-0.1, 0.1, pf - pc)) * qt_Opacity;
    } else {
        gl_FragColor = mix(texture2D(source, uv), black, smoothstep(-0.1, 0.0, pf - pc)) * qt_Opacity;
    }
}
