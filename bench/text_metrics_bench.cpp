// Text metrics: TextMetrics::measure and wrap on 1 MB of mixed Latin text, beside the same
// work done with FreeType's advance lookup (FT_Get_Advance, unscaled, the library's fast
// path) on the same face, scaled by the same rule; the two sides alternate round by round.
// Then truncate, whose method re-measures every candidate, on texts of growing length up
// to 10,000 characters, to show where its square cost starts to hurt.
//
//   text_metrics_bench [--rounds N] [--small]

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vlk_graphics/font.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"
#include "vlk_ui/text.hpp"

#include "compare.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float PX = 12;
constexpr float WRAP_WIDTH = 188;

[[noreturn]] void die(const std::string& what) {
    fmt::print(stderr, "text_metrics_bench: {}\n", what);
    std::exit(1);
}

// About 1 MB of words in Latin scripts with their accents, spaces and a line feed now
// and then.
std::string mixed_latin(std::size_t bytes) {
    const std::vector<std::string> words{
        "the",      "quiet",  "tide",       "Straße",   "über",    "crème",  "brûlée",  "façade", "naïve",
        "señor",    "mañana", "São",        "Paulo",    "Łódź",    "Dvořák", "Ærøskøbing", "fjörður", "café",
        "élan",     "smörgåsbord", "Kraków", "garçon",  "zażółć",  "gęślą",  "jaźń",    "Ø",      "und",
        "lighthouse", "keeper", "of",       "a",        "ring",    "1,250",  "+12%",    "—",      "(rare)"};
    std::mt19937 rng(7);
    std::string out;
    while (out.size() < bytes) {
        out += words[rng() % words.size()];
        out += rng() % 23 == 0 ? '\n' : ' ';
    }
    return out;
}

class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& bytes) : bytes_(bytes) {
        if (FT_Init_FreeType(&lib_)) die("FreeType does not start");
        if (FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(bytes_.data()), FT_Long(bytes_.size()), 0,
                               &face_))
            die("FreeType does not read the face");
        f_ = 1.0f / float(face_->ascender - face_->descender);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    float measure(float px, std::string_view text) const {
        const float f = px * f_;
        float width = 0;
        for (std::size_t i = 0; i < text.size();) {
            const FT_UInt glyph = FT_Get_Char_Index(face_, vlk_platform::next_scalar(text, i));
            FT_Fixed advance = 0;
            FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance);
            width += f * float(advance);
        }
        return width;
    }
    // The same greedy wrap as the toolkit's, measured through FreeType.
    std::vector<std::string> wrap(float px, std::string_view text, float max_width) const {
        std::vector<std::string> lines;
        std::string line;
        auto take = [&](std::string_view word) {
            if (line.empty()) {
                line = word;
                return;
            }
            std::string candidate = line + " ";
            candidate += word;
            if (measure(px, candidate) <= max_width) {
                line = std::move(candidate);
            } else {
                lines.push_back(std::move(line));
                line = word;
            }
        };
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t at = i;
            if (!vlk_platform::is_white_space(vlk_platform::next_scalar(text, i))) continue;
            if (at > start) take(text.substr(start, at - start));
            start = i;
        }
        if (text.size() > start) take(text.substr(start));
        if (!line.empty()) lines.push_back(std::move(line));
        return lines;
    }

private:
    std::string bytes_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    float f_ = 0;  // 1 / (ascender - descender)
};

// Shortens one character at a time and measures every candidate anew.
std::string remeasured(const vlk_ui::TextMetrics& m, std::string_view text, float limit, float px) {
    std::vector<std::size_t> ends{0};
    for (std::size_t i = 0; i < text.size();) {
        vlk_platform::next_scalar(text, i);
        ends.push_back(i);
    }
    if (m.measure(px, text) <= limit) return std::string(text);
    for (std::size_t n = ends.size() - 1;; --n) {
        std::size_t kept = n;
        while (kept > 0) {
            std::size_t i = ends[kept - 1];
            if (!vlk_platform::is_white_space(vlk_platform::next_scalar(text, i))) break;
            --kept;
        }
        std::string candidate(text.substr(0, ends[kept]));
        candidate += "\xE2\x80\xA6";
        if (n == 0 || m.measure(px, candidate) <= limit) return candidate;
    }
}

struct Stats {
    double min, median, max;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

double seconds(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

volatile float sink_f;
volatile std::size_t sink_n;

void race(const char* what, int rounds, double mb, const std::function<void()>& ours,
          const std::function<void()>& peer) {
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so neither always meets a warm cache.
        if (r % 2 == 0) {
            a.push_back(mb / seconds(ours));
            b.push_back(mb / seconds(peer));
        } else {
            b.push_back(mb / seconds(peer));
            a.push_back(mb / seconds(ours));
        }
    }
    const Stats sa = stats(a), sb = stats(b);
    fmt::print("{:<8} TextMetrics  {:8.1f} / {:8.1f} / {:8.1f} MB/s (min / median / max)\n", what, sa.min, sa.median,
               sa.max);
    fmt::print("{:<8} FreeType     {:8.1f} / {:8.1f} / {:8.1f} MB/s\n", what, sb.min, sb.median, sb.max);
    fmt::print("{:<8} ratio of medians, TextMetrics / FreeType: {:.2f}\n\n", what, sa.median / sb.median);
}

}  // namespace

int main(int argc, char** argv) {
    const vorlix_bench::Options opts = vorlix_bench::options(argc, argv);
    const int rounds = std::max(1, opts.small ? 1 : opts.rounds);
    if (const char* v = std::getenv("VLK_ASSETS_DIR"); !v || !*v) vlk_graphics::set_assets_dir(VLK_BUILD_ASSETS_DIR);
    auto metrics = vlk_ui::TextMetrics::load();
    if (!metrics) die(metrics.error());
    const auto face_bytes = vlk_platform::read_file(vlk_graphics::resolve_asset(vlk_graphics::REGULAR_FACE));
    if (!face_bytes) die(face_bytes.error());
    const FreeTypeFace ft(*face_bytes);

    const std::string text = mixed_latin(opts.small ? 1 << 16 : 1 << 20);
    const double mb = double(text.size()) / (1 << 20);
    const float ours = metrics->measure(PX, text), theirs = ft.measure(PX, text);
    fmt::print("{} bytes of mixed Latin text at {} px: width {:.1f} (TextMetrics), {:.1f} (FreeType)\n", text.size(),
               PX, ours, theirs);
    const auto wrapped = metrics->wrap(PX, text, WRAP_WIDTH);
    if (wrapped != ft.wrap(PX, text, WRAP_WIDTH)) die("the two wraps differ");
    fmt::print("wrapped at {} into {} lines by both\n\n", WRAP_WIDTH, wrapped.size());

    race("measure", rounds, mb, [&] { sink_f = metrics->measure(PX, text); }, [&] { sink_f = ft.measure(PX, text); });
    race("wrap", rounds, mb, [&] { sink_n = metrics->wrap(PX, text, WRAP_WIDTH).size(); },
         [&] { sink_n = ft.wrap(PX, text, WRAP_WIDTH).size(); });

    // truncate to 100 units: nearly every character is cut. Beside it, the plain method that
    // measures every candidate anew, whose cost grows with the square of the length.
    const int runs = std::min(rounds, 3);
    fmt::print("truncate to 100 units, best of {} runs:\n", runs);
    for (std::size_t n : {100, 500, 1000, 2000, 5000, 10000}) {
        if (opts.small && n > 1000) break;
        std::string cut;
        std::size_t chars = 0;
        for (std::size_t i = 0; i < text.size() && chars < n; ++chars) {
            const std::size_t at = i;
            vlk_platform::next_scalar(text, i);
            cut.append(text, at, i - at);
        }
        std::vector<double> one_pass, each;
        for (int r = 0; r < runs; ++r) {
            one_pass.push_back(seconds([&] { sink_n = metrics->truncate_styled(cut, 100, PX, false).first.size(); }));
            each.push_back(seconds([&] { sink_n = remeasured(*metrics, cut, 100, PX).size(); }));
        }
        const double a = *std::min_element(one_pass.begin(), one_pass.end());
        const double b = *std::min_element(each.begin(), each.end());
        if (metrics->truncate_styled(cut, 100, PX, false).first != remeasured(*metrics, cut, 100, PX))
            die("the two truncations differ");
        fmt::print("  {:>6} characters: TextMetrics {:9.3f} ms   measuring every candidate {:9.3f} ms   ratio {:.0f}\n", n,
                   a * 1e3, b * 1e3, b / a);
    }
    return 0;
}
