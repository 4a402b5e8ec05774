// The "hd-filter" shader: one full-target triangle, and two pixel-art upscalers as fragment
// stages. Both read the source with texel loads clamped to its edges (no sampler, no
// filtering) and map each output pixel to the source pixel under its centre and the
// position inside it; both write alpha 1.
//
// xBR-lv2 is the revision with the luma weights (14.352, 28.176, 5.472) and its CORNER_A
// corner rule: the level-2 coefficient 2.0, the fixed ramp width 1/3 of a source pixel
// (XBR_SCALE 3.0, not the output scale) and no inner-45-degree tip.
// OmniScale has the similarity thresholds 0.018, 0.002 and 0.005 and compares and mixes the
// stored, gamma-encoded values as the map's linear view gives them, writing its result
// unchanged; its edges are anti-aliased to one output pixel.

#include "vlk_graphics/hd.hpp"

namespace vlk_graphics {

namespace {

// Needs no vertex buffer: indices 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), which become the
// clip positions (-1, -1), (3, -1) and (-1, 3). The triangle overhangs the target, and clipping
// leaves exactly the full square. A single triangle has no inner diagonal along which fragments
// would be shaded twice. It must be drawn with three vertices starting at 0, as HdFilter::record
// does. Nothing is passed on to the fragment stage, which works from gl_FragCoord.
const char* const vertex_source = R"(
void vs() {
    int i = gl_VertexID;
    vec2 uv = vec2(float((i << 1) & 2), float(i & 2));
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// locate must run before any fetch, as it sets src_xy. At scale 3, output column 7 gives source
// column 2 and position (1 + 0.5) / 3 = 0.5. xbr_corner handles one corner; fs_xbr calls it four
// times with neighbours and position rotated alike, so both argument lists must change together.
// Its coverage follows the distance past a diagonal: s + t = 1.5 gives 0.5, the pixel's centre 0,
// and (0.9, 0.9) about 0.95. The scale is the first float of Params, where HdFilter::record puts
// it; the zeros fill the 16 bytes.
const char* const fragment_source = R"(
uniform sampler2D src_tex;
layout(std140) uniform Params {
    float scale;
    float zero0;
    float zero1;
    float zero2;
} P;
layout(location = 0) out vec4 out_color;

// The source pixel under the output pixel's centre, and the position inside it (0 to 1).
ivec2 src_xy;
vec2 src_pos;

void locate() {
    float s = P.scale;
    float whole = floor(s + 0.5);
    if (whole >= 1.0 && abs(s - whole) < 1e-4) {
        // Whole scales in integers, so that the middle sample of an odd scale is exactly 0.5.
        int n = int(whole);
        ivec2 o = ivec2(gl_FragCoord.xy);
        src_xy = o / n;
        src_pos = (vec2(o - src_xy * n) + 0.5) / whole;
    } else {
        vec2 q = gl_FragCoord.xy / s;
        src_xy = ivec2(floor(q));
        src_pos = fract(q);
    }
}

vec4 fetch(int dx, int dy) {
    ivec2 last = textureSize(src_tex, 0) - ivec2(1);
    return texelFetch(src_tex, clamp(src_xy + ivec2(dx, dy), ivec2(0), last), 0);
}

// ---- xBR-lv2, CORNER_A

float xbr_luma(vec4 c) { return dot(c.rgb, vec3(14.352, 28.176, 5.472)); }

float xbr_ramp(float x, float w) { return clamp((x + w) / (2.0 * w), 0.0, 1.0); }

// One corner in its own frame: the corner lies at local (1, 1), +s toward f, +t toward h.
// Gives the replacement colour and its coverage.
vec4 xbr_corner(float e, float b, float c, float d, float f, float g, float h, float i,
                float f4, float i4, float h5, float i5, vec3 F, vec3 H, float s, float t) {
    bool gate = e != f && e != h;
    float wa = abs(e - c) + abs(e - g) + abs(i - h5) + abs(i - f4) + 4.0 * abs(h - f);
    float wm = abs(h - d) + abs(h - i5) + abs(f - i4) + abs(f - b) + 4.0 * abs(e - i);
    bool edge = gate && (wa + 0.1 <= wm);
    bool shallow = edge && (2.0 * abs(f - g) <= abs(h - c)) && e != g && d != g;
    bool steep = edge && (2.0 * abs(h - c) <= abs(f - g)) && e != c && b != c;
    const float delta = 1.0 / 3.0;
    float a = 0.0;
    if (edge) a = xbr_ramp(s + t - 1.5, delta);
    if (shallow) a = max(a, xbr_ramp(t + 0.5 * s - 1.0, 0.5 * delta));
    if (steep) a = max(a, xbr_ramp(s + 0.5 * t - 1.0, 0.5 * delta));
    vec3 r = abs(e - f) <= abs(e - h) ? F : H;
    return vec4(r, a);
}

void fs_xbr() {
    locate();
    //            A1 B1 C1
    //         A0 A  B  C  C4
    //         D0 D  E  F  F4
    //         G0 G  H  I  I4
    //            G5 H5 I5
    vec3 A1 = fetch(-1, -2).rgb, B1 = fetch(0, -2).rgb, C1 = fetch(1, -2).rgb;
    vec3 A0 = fetch(-2, -1).rgb, A = fetch(-1, -1).rgb, B = fetch(0, -1).rgb, C = fetch(1, -1).rgb, C4 = fetch(2, -1).rgb;
    vec3 D0 = fetch(-2, 0).rgb, D = fetch(-1, 0).rgb, E = fetch(0, 0).rgb, F = fetch(1, 0).rgb, F4 = fetch(2, 0).rgb;
    vec3 G0 = fetch(-2, 1).rgb, G = fetch(-1, 1).rgb, H = fetch(0, 1).rgb, I = fetch(1, 1).rgb, I4 = fetch(2, 1).rgb;
    vec3 G5 = fetch(-1, 2).rgb, H5 = fetch(0, 2).rgb, I5 = fetch(1, 2).rgb;

    // Every luma once, so that equal colours always compare equal.
    float a1 = xbr_luma(vec4(A1, 1.0)), b1 = xbr_luma(vec4(B1, 1.0)), c1 = xbr_luma(vec4(C1, 1.0));
    float a0 = xbr_luma(vec4(A0, 1.0)), a = xbr_luma(vec4(A, 1.0)), b = xbr_luma(vec4(B, 1.0));
    float c = xbr_luma(vec4(C, 1.0)), c4 = xbr_luma(vec4(C4, 1.0));
    float d0 = xbr_luma(vec4(D0, 1.0)), d = xbr_luma(vec4(D, 1.0)), e = xbr_luma(vec4(E, 1.0));
    float f = xbr_luma(vec4(F, 1.0)), f4 = xbr_luma(vec4(F4, 1.0));
    float g0 = xbr_luma(vec4(G0, 1.0)), g = xbr_luma(vec4(G, 1.0)), h = xbr_luma(vec4(H, 1.0));
    float i = xbr_luma(vec4(I, 1.0)), i4 = xbr_luma(vec4(I4, 1.0));
    float g5 = xbr_luma(vec4(G5, 1.0)), h5 = xbr_luma(vec4(H5, 1.0)), i5 = xbr_luma(vec4(I5, 1.0));

    float u = src_pos.x, v = src_pos.y;
    //                     e  b  c  d  f  g  h  i  f4  i4  h5  i5   F  H   s        t
    vec4 br = xbr_corner(e, b, c, d, f, g, h, i, f4, i4, h5, i5, F, H, u, v);
    vec4 tr = xbr_corner(e, d, a, h, b, i, f, c, b1, c1, f4, c4, B, F, 1.0 - v, u);
    vec4 tl = xbr_corner(e, h, g, f, d, c, b, a, d0, a0, b1, a1, D, B, 1.0 - u, 1.0 - v);
    vec4 bl = xbr_corner(e, f, i, b, h, a, d, g, h5, g5, d0, g0, H, D, v, 1.0 - u);

    // Opposite corners are applied in turn; the pair that moved further from E wins.
    vec3 p1 = mix(E, br.rgb, br.a);
    p1 = mix(p1, tl.rgb, tl.a);
    vec3 p2 = mix(E, tr.rgb, tr.a);
    p2 = mix(p2, bl.rgb, bl.a);
    vec3 d1 = abs(p1 - E), d2 = abs(p2 - E);
    vec3 res = (d1.r + d1.g + d1.b <= d2.r + d2.g + d2.b) ? p2 : p1;
    out_color = vec4(res, 1.0);
}

// ---- OmniScale

vec3 omni_yuv(vec3 c) {
    return vec3(0.25 * c.r + 0.25 * c.g + 0.25 * c.b, 0.25 * c.r - 0.25 * c.b, -0.125 * c.r + 0.25 * c.g - 0.125 * c.b);
}

bool omni_differ(vec3 x, vec3 y) {
    vec3 d = abs(omni_yuv(x) - omni_yuv(y));
    return d.x > 0.018 || d.y > 0.002 || d.z > 0.005;
}

int omni_pattern;
bool omni_is(int mask, int value) { return (omni_pattern & mask) == value; }

float omni_lin(float x) { return clamp(x, 0.0, 1.0); }

ivec2 omni_dir;
// Alpha plays no part.
vec3 omni_fetch(int i, int j) { return fetch(omni_dir.x * i, omni_dir.y * j).rgb; }

vec3 omni_scale() {
    // Fold onto the quarter nearest w0 by mirroring.
    vec2 p = src_pos;
    omni_dir = ivec2(1, 1);
    if (p.x > 0.5) { omni_dir.x = -1; p.x = 1.0 - p.x; }
    if (p.y > 0.5) { omni_dir.y = -1; p.y = 1.0 - p.y; }

    vec3 w0 = omni_fetch(-1, -1), w1 = omni_fetch(0, -1), w2 = omni_fetch(1, -1);
    vec3 w3 = omni_fetch(-1, 0), w4 = omni_fetch(0, 0), w5 = omni_fetch(1, 0);
    vec3 w6 = omni_fetch(-1, 1), w7 = omni_fetch(0, 1), w8 = omni_fetch(1, 1);

    omni_pattern = 0;
    if (omni_differ(w0, w4)) omni_pattern |= 1;
    if (omni_differ(w1, w4)) omni_pattern |= 2;
    if (omni_differ(w2, w4)) omni_pattern |= 4;
    if (omni_differ(w3, w4)) omni_pattern |= 8;
    if (omni_differ(w5, w4)) omni_pattern |= 16;
    if (omni_differ(w6, w4)) omni_pattern |= 32;
    if (omni_differ(w7, w4)) omni_pattern |= 64;
    if (omni_differ(w8, w4)) omni_pattern |= 128;

    // The width of one output pixel in source pixels, across its diagonal; and for 2:1 slopes.
    vec2 inv = vec2(1.0) / vec2(P.scale);
    float ps = length(inv);
    float ps5 = sqrt(5.0) * ps;
    float a = 0.5 - p.x;
    float b = 0.5 - p.y;

    // The colour of a cut-off corner.
    vec3 k;
    if (omni_differ(w0, w1) || omni_differ(w0, w3)) {
        k = mix(w1, w3, p.y - p.x + 0.5);
    } else {
        k = mix(mix(0.375 * w1 + 0.25 * w0 + 0.375 * w3, w3, 2.0 * p.y), w1, 2.0 * p.x);
    }

    if ((omni_is(0xBF, 0x37) || omni_is(0xDB, 0x13)) && omni_differ(w1, w5)) return mix(w4, w3, a);
    if ((omni_is(0xDB, 0x49) || omni_is(0xEF, 0x6D)) && omni_differ(w7, w3)) return mix(w4, w1, b);
    if ((omni_is(0x0B, 0x0B) || omni_is(0xFE, 0x4A) || omni_is(0xFE, 0x1A)) && omni_differ(w3, w1)) return w4;
    if ((omni_is(0x6F, 0x2A) || omni_is(0x5B, 0x0A) || omni_is(0xBF, 0x3A) || omni_is(0xDF, 0x5A) ||
         omni_is(0x9F, 0x8A) || omni_is(0xCF, 0x8A) || omni_is(0xEF, 0x4E) || omni_is(0x3F, 0x0E) ||
         omni_is(0xFB, 0x5A) || omni_is(0xBB, 0x8A) || omni_is(0x7F, 0x5A) || omni_is(0xAF, 0x8A) ||
         omni_is(0xEB, 0x8A)) && omni_differ(w3, w1)) {
        return mix(w4, w0, a * b);
    }
    if (omni_is(0x0B, 0x08)) {
        vec3 u = 0.375 * w0 + 0.25 * w1 + 0.375 * w4;
        vec3 v = 0.5 * w4 + 0.5 * w1;
        return mix(mix(u, v, 2.0 * p.x), w4, 2.0 * p.y);
    }
    if (omni_is(0x0B, 0x02)) {
        vec3 u = 0.375 * w0 + 0.25 * w3 + 0.375 * w4;
        vec3 v = 0.5 * w4 + 0.5 * w3;
        return mix(mix(u, v, 2.0 * p.y), w4, 2.0 * p.x);
    }
    if (omni_is(0x2F, 0x2F)) {
        float dist = length(p - vec2(0.5));
        return mix(w4, k, omni_lin((dist - 0.5 + ps / 2.0) / ps));
    }
    if (omni_is(0xBF, 0x37) || omni_is(0xDB, 0x13)) {
        float dist = p.x - 2.0 * p.y;
        vec3 base = mix(w3, w4, p.x + 0.5);
        return mix(base, w1, omni_lin((dist + ps5 / 2.0) / ps5));
    }
    if (omni_is(0xDB, 0x49) || omni_is(0xEF, 0x6D)) {
        float dist = p.y - 2.0 * p.x;
        vec3 base = mix(w1, w4, p.x + 0.5);
        return mix(base, w3, omni_lin((dist + ps5 / 2.0) / ps5));
    }
    if (omni_is(0xBF, 0x8F) || omni_is(0x7E, 0x0E)) {
        float dist = p.x + 2.0 * p.y;
        return mix(k, w4, omni_lin((dist - 1.0 + ps5 / 2.0) / ps5));
    }
    if (omni_is(0x7E, 0x2A) || omni_is(0xEF, 0xAB)) {
        float dist = 2.0 * p.x + p.y;
        return mix(k, w4, omni_lin((dist - 1.0 + ps5 / 2.0) / ps5));
    }
    if (omni_is(0x1B, 0x03) || omni_is(0x4F, 0x43) || omni_is(0x8B, 0x83) || omni_is(0x6B, 0x43)) {
        return mix(w4, w3, a);
    }
    if (omni_is(0x4B, 0x09) || omni_is(0x8B, 0x89) || omni_is(0x1F, 0x19) || omni_is(0x3B, 0x19)) {
        return mix(w4, w1, b);
    }
    if (omni_is(0xFB, 0x6A) || omni_is(0x6F, 0x6E) || omni_is(0x3F, 0x3E) || omni_is(0xFB, 0xFA) ||
        omni_is(0xDF, 0xDE) || omni_is(0xDF, 0x1E)) {
        return mix(w4, w0, (1.0 - p.x - p.y) / 2.0);
    }
    if (omni_is(0x4F, 0x4B) || omni_is(0x9F, 0x1B) || omni_is(0x2F, 0x0B) || omni_is(0xBE, 0x0A) ||
        omni_is(0xEE, 0x0A) || omni_is(0x7E, 0x0A) || omni_is(0xEB, 0x4B) || omni_is(0x3B, 0x1B)) {
        float dist = p.x + p.y;
        return mix(k, w4, omni_lin((dist - 0.5 + ps / 2.0) / ps));
    }
    if (omni_is(0x0B, 0x01)) return mix(mix(w4, w3, a), mix(w1, 0.5 * (w1 + w3), a), b);
    if (omni_is(0x0B, 0x00)) return mix(mix(w4, w3, a), mix(w1, w0, a), b);

    // Two crossing diagonals: seven more pixels at distance two decide whether w4's corner is
    // cut by the w1-w3 line or w4 continues toward w0.
    float dist = p.x + p.y;
    if (dist > 0.5 + ps / 2.0) return w4;
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) n += (omni_pattern >> bit) & 1;
    if (omni_differ(omni_fetch(-2, -2), w4)) ++n;
    if (omni_differ(omni_fetch(-1, -2), w4)) ++n;
    if (omni_differ(omni_fetch(0, -2), w4)) ++n;
    if (omni_differ(omni_fetch(1, -2), w4)) ++n;
    if (omni_differ(omni_fetch(-2, -1), w4)) ++n;
    if (omni_differ(omni_fetch(-2, 0), w4)) ++n;
    if (omni_differ(omni_fetch(-2, 1), w4)) ++n;
    if (n <= 7) return mix(mix(w1, w3, p.y - p.x + 0.5), w4, omni_lin((dist - 0.5 + ps / 2.0) / ps));
    return w4;
}

void fs_omni() {
    locate();
    out_color = vec4(omni_scale(), 1.0);
}
)";

}  // namespace

// A const at namespace scope is private to its file by default; the declaration in the included
// header is what lets HdFilter::create use these two pointers. The entry name "vs" is repeated
// there as a string, so renaming the function here means changing it in filter_pipeline as well.
const char* const HD_FILTER_VERTEX = vertex_source;
// Holds both entry points, fs_xbr and fs_omni. omni_scale mirrors the position into the quarter
// nearest w0: (0.8, 0.3) becomes (0.2, 0.3) and omni_dir.x turns to -1, so w3 is then the right
// neighbour. Eight bits record which neighbours differ from w4, and the first matching rule
// returns; later rules rely on earlier ones having failed, so their order matters. Pattern 0
// reaches the 0x0B, 0x00 rule, a plain bilinear mix: here a is 0.3 and b 0.2, weighting w4 by
// 0.56, w3 by 0.24, w1 by 0.14 and w0 by 0.06.
const char* const HD_FILTER_FRAGMENT = fragment_source;

}  // namespace vlk_graphics
