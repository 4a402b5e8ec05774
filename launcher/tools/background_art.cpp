// Paints the launcher's built-in background picture: a citadel on a ridge under
// a dusk sky with a rising moon, layered mountains in haze, and a pine forest in
// front. Deterministic: the same program always gives the same picture.
//
//   launcher_background_art <out.png>
//
// The picture is committed (launcher/art/background.png); run this again after a
// change and commit both.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "png.hpp"

namespace {

constexpr int width = 1024, height = 572;
constexpr int ss = 3;  // samples per pixel side
constexpr float horizon = 0.60f;

struct Rgb {
    float r, g, b;
};
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb hex(std::uint32_t v) {
    return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f};
}
float smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

std::uint32_t hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
float rand01(std::uint32_t a, std::uint32_t b = 0) { return (hash(a * 0x9E3779B1U ^ hash(b + 0x51ED27U)) & 0xFFFFFF) / 16777216.0f; }

// Smooth 1-D value noise and its fractal sum, for the ridges.
float noise1(float x, std::uint32_t seed) {
    const float i = std::floor(x);
    const float f = x - i;
    const float a = rand01(static_cast<std::uint32_t>(static_cast<int>(i)), seed);
    const float b = rand01(static_cast<std::uint32_t>(static_cast<int>(i) + 1), seed);
    const float t = f * f * (3 - 2 * f);
    return a + (b - a) * t;
}
float fbm1(float x, std::uint32_t seed, int octaves) {
    float sum = 0, amp = 0.5f, freq = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise1(x * freq, seed + o * 101);
        amp *= 0.5f;
        freq *= 2.03f;
    }
    return sum;
}
// 2-D value noise for mist and the moon's face.
float noise2(float x, float y, std::uint32_t seed) {
    const float ix = std::floor(x), iy = std::floor(y);
    const float fx = x - ix, fy = y - iy;
    auto at = [&](int dx, int dy) {
        return rand01(static_cast<std::uint32_t>(static_cast<int>(ix) + dx) * 73856093U ^
                          static_cast<std::uint32_t>(static_cast<int>(iy) + dy) * 19349663U,
                      seed);
    };
    const float tx = fx * fx * (3 - 2 * fx), ty = fy * fy * (3 - 2 * fy);
    const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
    const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
    return top + (bottom - top) * ty;
}
float fbm2(float x, float y, std::uint32_t seed) {
    float sum = 0, amp = 0.5f;
    for (int o = 0; o < 5; ++o) {
        sum += amp * noise2(x, y, seed + o * 977);
        x = x * 2.01f + 17.3f;
        y = y * 2.01f + 5.1f;
        amp *= 0.5f;
    }
    return sum;
}

const Rgb sky_top = hex(0x070914), sky_mid = hex(0x231a3d), sky_low = hex(0x7a3248), glow = hex(0xf08a4b);
constexpr float moon_x = 0.745f, moon_y = 0.23f, moon_r = 0.062f;

Rgb sky(float u, float v) {
    const float aspect = static_cast<float>(width) / height;
    Rgb c = v < 0.35f ? mix(sky_top, sky_mid, smooth(0.0f, 0.35f, v)) : mix(sky_mid, sky_low, smooth(0.35f, horizon, v));
    // A warm band on the horizon, strongest left of centre where the sun went down.
    const float sun = std::exp(-std::pow((u - 0.28f) * 1.6f, 2.0f));
    c = mix(c, glow, smooth(0.38f, horizon + 0.02f, v) * (0.35f + 0.55f * sun));
    // Stars, thinning towards the horizon.
    const int sx = static_cast<int>(u * width * 1.0f), sy = static_cast<int>(v * height * 1.0f);
    const float star = rand01(static_cast<std::uint32_t>(sx * 7919 + sy * 104729), 3);
    if (star > 0.9965f && v < 0.45f) {
        const float twinkle = 0.4f + 0.6f * rand01(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
        c = mix(c, hex(0xf4eee0), twinkle * (1.0f - smooth(0.15f, 0.45f, v)));
    }
    // The moon, its halo and a faint face.
    const float dx = (u - moon_x) * aspect, dy = v - moon_y;
    const float d = std::sqrt(dx * dx + dy * dy);
    c = mix(c, hex(0xe9d9c0), 0.55f * std::exp(-std::pow(d / (moon_r * 2.6f), 2.0f)));
    if (d < moon_r) {
        const float face = fbm2(u * 38.0f, v * 38.0f, 11);
        const Rgb moon = mix(hex(0xf7ecd6), hex(0xcdb99c), smooth(0.45f, 0.75f, face));
        const float limb = smooth(moon_r, moon_r * 0.93f, d);
        c = mix(c, mix(moon, hex(0xe3c9a4), d / moon_r * 0.35f), limb);
    }
    return c;
}

// A mountain range: its ridge height (fraction of the height from the top) at u.
struct Range {
    float base, amplitude, scale;
    std::uint32_t seed;
    Rgb color;
    float haze;  // how much of the horizon colour shows through
};
const std::array<Range, 4> ranges{{
    {0.50f, 0.20f, 3.1f, 7, hex(0x4a3552), 0.55f},
    {0.58f, 0.19f, 4.3f, 19, hex(0x2c2136), 0.35f},
    {0.66f, 0.15f, 5.2f, 31, hex(0x1a1421), 0.18f},
    {0.76f, 0.12f, 6.0f, 43, hex(0x0d0a11), 0.05f},
}};

constexpr float keep_x = 0.255f;

float ridge(const Range& r, float u) {
    // Ridged noise gives sharp crests; the plain sum rounds them off in front.
    const float n = fbm1(u * r.scale, r.seed, 6);
    const float crest = 1.0f - std::fabs(2.0f * fbm1(u * r.scale * 0.5f, r.seed + 5, 5) - 1.0f);
    const float shape = r.seed == 7 || r.seed == 31 ? 0.45f * n + 0.55f * crest * crest : n;
    float top = r.base - r.amplitude * std::pow(shape, 1.4f) * 1.6f;
    // The citadel's crag on the second range.
    if (r.seed == 19) {
        const float k = (u - keep_x) / 0.11f;
        top = std::min(top, 0.352f + 0.16f * std::fabs(k) * (0.6f + 0.4f * std::fabs(k)) + 0.025f * fbm1(u * 45.0f, 3, 4));
    }
    return top;
}

// The citadel on the second range: towers with pointed roofs and lit windows.
struct Tower {
    float x, w, top, roof;
};
const std::array<Tower, 6> towers{{
    {keep_x - 0.040f, 0.016f, 0.300f, 0.045f},
    {keep_x - 0.018f, 0.022f, 0.255f, 0.060f},
    {keep_x + 0.008f, 0.030f, 0.205f, 0.085f},
    {keep_x + 0.040f, 0.018f, 0.268f, 0.050f},
    {keep_x + 0.062f, 0.014f, 0.310f, 0.040f},
    {keep_x - 0.058f, 0.012f, 0.335f, 0.032f},
}};
constexpr float wall_top = 0.345f;

// 0: outside, 1: stone, 2: a lit window.
int citadel(float u, float v) {
    const float ground = ridge(ranges[1], u);
    if (v > ground + 0.01f) return 0;
    for (const Tower& t : towers) {
        const float half = t.w / 2;
        if (u >= t.x - half && u <= t.x + half && v >= t.top) {
            // Windows: two columns of narrow slits.
            const float lx = (u - (t.x - half)) / t.w;
            const float ly = (v - t.top) / 0.018f;
            const int row = static_cast<int>(ly);
            const bool slit = (std::fabs(lx - 0.5f) < 0.12f) && (ly - row) > 0.35f && (ly - row) < 0.8f && row < 4;
            if (slit && rand01(static_cast<std::uint32_t>(t.x * 1000) + row, 5) > 0.35f) return 2;
            return 1;
        }
        const float roof_base = t.top;
        if (v < roof_base && v >= roof_base - t.roof) {
            const float k = (roof_base - v) / t.roof;
            if (std::fabs(u - t.x) <= half * 1.25f * (1 - k)) return 1;
        }
        // A banner pole on the tallest tower.
        if (t.top < 0.21f && std::fabs(u - t.x) < 0.0011f && v < roof_base - t.roof && v > roof_base - t.roof - 0.05f)
            return 1;
        if (t.top < 0.21f && u > t.x && u < t.x + 0.022f && v > roof_base - t.roof - 0.05f &&
            v < roof_base - t.roof - 0.035f + 0.004f * std::sin((u - t.x) * 400.0f))
            return 3;
    }
    // The curtain wall with battlements between the towers.
    if (u > keep_x - 0.064f && u < keep_x + 0.068f && v >= wall_top) {
        const float merlon = std::fmod((u - keep_x) * 220.0f + 100.0f, 2.0f);
        if (v >= wall_top + 0.008f || merlon < 1.0f) return 1;
    }
    return 0;
}

// Pines in front: stacked triangles on a dark ground line.
float pine_cover(float u, float v) {
    const float ground = 0.90f - 0.03f * fbm1(u * 9.0f, 77, 3);
    if (v > ground) return 1.0f;
    const int cells = 90;
    const int cell = static_cast<int>(u * cells);
    float cover = 0;
    for (int c = cell - 2; c <= cell + 2; ++c) {
        const std::uint32_t id = static_cast<std::uint32_t>(c + 1000);
        if (rand01(id, 13) < 0.25f) continue;
        const float cx = (c + rand01(id, 17)) / cells;
        const float h = 0.10f + 0.16f * rand01(id, 19) * (0.6f + 0.8f * std::fabs(cx - 0.5f));
        const float base = 0.90f - 0.03f * fbm1(cx * 9.0f, 77, 3) + 0.01f;
        const float top = base - h;
        if (v < top || v > base) continue;
        const float k = (v - top) / h;  // 0 at the tip
        const float tiers = 4.0f;
        const float tier = k * tiers - std::floor(k * tiers);
        const float half = (0.010f + 0.018f * k) * (0.55f + 0.45f * tier) * (0.8f + 0.4f * rand01(id, 23));
        if (std::fabs(u - cx) < half) cover = 1.0f;
        if (std::fabs(u - cx) < 0.0012f) cover = 1.0f;  // trunk
    }
    return cover;
}

Rgb scene(float u, float v) {
    Rgb c = sky(u, v);
    const Rgb haze_color = mix(sky_low, glow, 0.35f);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        const float top = ridge(r, u);
        if (v >= top) {
            // Rock darkens with depth below the ridge; haze lifts the far ranges.
            // Depth is measured from a calm version of the ridge, so that the
            // ridge's small teeth do not run down the slope as streaks.
            const float calm = r.base - r.amplitude * std::pow(fbm1(u * r.scale, r.seed, 2), 1.4f) * 1.6f;
            const float depth = std::clamp((v - std::min(calm, top)) / 0.25f, 0.0f, 1.0f);
            Rgb rock = mix(r.color, mix(r.color, hex(0x000000), 0.5f), depth);
            // Rock texture: faint strata and blotches.
            const float grain = fbm2(u * 40.0f + i * 7.0f, v * 90.0f, 200 + i);
            rock = mix(rock, mix(rock, hex(0x000000), 0.35f), smooth(0.45f, 0.75f, grain) * 0.6f);
            // Warm light grazing the slopes that face the sunset, only near the ridge.
            const float slope = ridge(r, u + 0.012f) - top;
            const float rim = 1.0f - std::clamp((v - top) / 0.035f, 0.0f, 1.0f);
            if (slope > 0) rock = mix(rock, glow, std::min(slope * 12.0f, 0.25f) * rim * (1.0f - 0.2f * i));
            c = mix(rock, haze_color, r.haze * (1.0f - depth * 0.6f));
        }
        // Mist drifting in the valley in front of this range.
        const float mist_line = r.base + 0.02f;
        const float mist = smooth(mist_line - 0.07f, mist_line, v) * (1.0f - smooth(mist_line, mist_line + 0.05f, v));
        const float wisps = fbm2(u * 6.0f + i * 3.1f, v * 14.0f, 90 + i);
        c = mix(c, hex(0x9a7f9c), mist * smooth(0.45f, 0.8f, wisps) * (0.35f - 0.07f * i));
        if (i == 1) {
            const int k = citadel(u, v);
            if (k == 1) c = mix(hex(0x120d17), haze_color, 0.12f);
            if (k == 2) c = hex(0xffc46b);
            if (k == 3) c = hex(0x9c1f33);
        }
    }
    if (pine_cover(u, v) > 0) c = hex(0x050407);
    // Embers rising from the valley.
    const int ex = static_cast<int>(u * 340), ey = static_cast<int>(v * 190);
    if (v > 0.58f && v < 0.85f && rand01(static_cast<std::uint32_t>(ex * 131 + ey * 7), 61) > 0.9993f) {
        c = mix(c, hex(0xff9a4a), 0.8f);
    }
    return c;
}

std::uint8_t to_byte(float linear) { return static_cast<std::uint8_t>(std::clamp(linear * 255.0f + 0.5f, 0.0f, 255.0f)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
        return 2;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    const Rgb c = scene((x + (sx + 0.5f) / ss) / width, (y + (sy + 0.5f) / ss) / height);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            const float n = 1.0f / (ss * ss);
            // A faint vignette keeps the eye on the middle.
            const float du = x / static_cast<float>(width) - 0.5f, dv = y / static_cast<float>(height) - 0.45f;
            const float vignette = 1.0f - 0.35f * std::min(1.0f, (du * du + dv * dv) * 2.2f);
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = to_byte(sum.r * n * vignette);
            p[1] = to_byte(sum.g * n * vignette);
            p[2] = to_byte(sum.b * n * vignette);
        }
    }
    if (auto r = launcher::tools::write_png(argv[1], pixels, width, height, 3); !r) {
        std::fprintf(stderr, "Error: %s\n", r.error().c_str());
        return 1;
    }
    return 0;
}
