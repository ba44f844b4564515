#version 450
// One vertex format for every primitive: positions in logical pixels, origin
// top left, y down. The y flip here pairs with the negative-height viewport
// of frame recording; together they put logical (0, 0) at the top left.

layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec4 in_color;
layout(location = 2) in vec2 in_center;
layout(location = 3) in vec2 in_half_size;
layout(location = 4) in float in_radius;
layout(location = 5) in float in_kind;
layout(location = 6) in vec2 in_uv;

layout(push_constant) uniform PushConstants {
    vec2 fb_size;  // window size in logical pixels
    vec2 unused;
} pc;

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_frag_pos;
layout(location = 2) out vec2 v_center;
layout(location = 3) out vec2 v_half_size;
layout(location = 4) out float v_radius;
layout(location = 5) out float v_kind;
layout(location = 6) out vec2 v_uv;

void main() {
    vec2 ndc = vec2(in_pos.x * 2.0 / pc.fb_size.x - 1.0, 1.0 - in_pos.y * 2.0 / pc.fb_size.y);
    gl_Position = vec4(ndc, 0.0, 1.0);
    v_color = in_color;
    v_frag_pos = in_pos;
    v_center = in_center;
    v_half_size = in_half_size;
    v_radius = in_radius;
    v_kind = in_kind;
    v_uv = in_uv;
}
