#version 450
// Every primitive in one shader, chosen by v_kind thresholds:
// < 0.5 rounded box, < 1.5 glyph (alpha texture), < 2.5 image (RGBA
// texture, rounded when v_radius > 0), < 3.5 flat colour, else soft shadow.
// Anti-aliasing is analytic: the signed distance's screen-space derivative
// sets the width of the edge ramp.

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_frag_pos;
layout(location = 2) in vec2 v_center;
layout(location = 3) in vec2 v_half_size;
layout(location = 4) in float v_radius;
layout(location = 5) in float v_kind;
layout(location = 6) in vec2 v_uv;

layout(set = 0, binding = 0) uniform sampler2D atlas;

layout(location = 0) out vec4 out_color;

// Signed distance to a box of half size hs with corners rounded by r;
// negative inside.
float sd_rounded_box(vec2 p, vec2 hs, float r) {
    vec2 q = abs(p) - hs + vec2(r, r);
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

// 1 - smoothstep(-aa, aa, d). smoothstep is undefined for equal edges, so a
// zero derivative (a distance that does not change across the pixel quad)
// takes the limit of the ramp instead: a hard step, one half on the edge.
float edge_coverage(float d, float aa) {
    if (aa > 0.0) return 1.0 - smoothstep(-aa, aa, d);
    return d < 0.0 ? 1.0 : (d > 0.0 ? 0.0 : 0.5);
}

void main() {
    vec2 local = v_frag_pos - v_center;
    float d = sd_rounded_box(local, v_half_size, v_radius);
    // Outside any branch, so the derivatives (of the edge ramp and of the
    // texture lookup) are always well defined. A rasteriser that runs every
    // branch for every pixel, as the CPU one does, then also pays for one
    // lookup and one edge ramp, not one per branch.
    float aa = fwidth(d) * 0.5;
    float edge = edge_coverage(d, aa);
    vec4 tex = texture(atlas, v_uv);

    if (v_kind < 0.5) {
        out_color = vec4(v_color.rgb, v_color.a * edge);
    } else if (v_kind < 1.5) {
        float a = pow(tex.r, 0.6451613);
        out_color = vec4(v_color.rgb, v_color.a * a);
    } else if (v_kind < 2.5) {
        vec4 c = tex * v_color;
        if (v_radius > 0.0) c.a *= edge;
        out_color = c;
    } else if (v_kind < 3.5) {
        out_color = v_color;
    } else {
        float blur = max(v_uv.x, 1.0);
        float t = clamp(d / blur, 0.0, 1.0);
        float a = (1.0 - t) * (1.0 - t);
        out_color = vec4(v_color.rgb, v_color.a * a);
    }
}
