// Text metrics: TextMetrics::measure and wrap on 1 MB of mixed Latin text, beside the same
// work done with FreeType's advance lookup (FT_Get_Advance, unscaled, the library's fast
// path) on the same face, scaled by the same rule; the two sides alternate round by round.
// Then truncate on texts of growing length up to 10,000 characters, beside the plain method
// that measures every candidate anew. Then every path (truncate, truncate_styled, wrap,
// wrap_styled, the text area's rows) on 1 MB of each kind of text that once made one of
// them slow, line feeds and random bytes among them, beside TextMetrics::measure of the
// same text, with each path's time ratio to it; the aim is 3 times at most, and a path
// that misses it is named.
//
// Then, with Google Benchmark, the text paths on the texts that made them slow when they
// measured every candidate whole, at 16 KB, 64 KB and 1 MB: the toolkit's and the
// renderer's wrap of one-letter words with no limit, the text area's rows of them with an
// unbounded and a NaN width, truncate of "a", spaces and "b", and of "e" with combining
// marks, into 5 units. Beside them, FreeType summing the advances of the same text once:
// the least any of them can do. Repetitions of all of them are interleaved in random order.
//
//   text_metrics_bench [--rounds N] [--small] [Google Benchmark's flags]

#include <fmt/format.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/measured_anew.hpp"
#include "vlk_graphics/font.hpp"
#include "vlk_graphics/lib.hpp"
#include "vlk_graphics/renderer/renderer.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"
#include "vlk_ui/text.hpp"
#include "vlk_ui/widgets/text_area.hpp"

#include "compare.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float PX = 12;
constexpr vlk_ui::TextSize SIZE{12};  // PX under the zoom of 1 this thread keeps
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
private:
    std::string bytes_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    float f_ = 0;  // 1 / (ascender - descender)
};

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

// The texts that took the square of their length when every candidate was measured whole.
std::string one_letter_words(std::size_t bytes) {
    std::string t;
    while (t.size() + 2 <= bytes) t += "a ";
    return t;
}
std::string spaces_between(std::size_t bytes) { return "a" + std::string(bytes - 2, ' ') + "b"; }
std::string combining_marks(std::size_t bytes) {
    std::string t = "e";
    while (t.size() + 2 <= bytes) t += "\xCC\x81";  // U+0301
    return t;
}

std::string line_feeds(std::size_t bytes) { return std::string(bytes, '\n'); }
// What a tester pastes from a binary file: every byte value, ill-formed UTF-8 and all.
std::string random_bytes(std::size_t bytes) {
    std::mt19937 rng(5);
    std::string t(bytes, '\0');
    for (char& c : t) c = char(rng());
    return t;
}

// One text path beside TextMetrics::measure of the same text in the same face, the two
// taking turns round by round, and the time ratio taken round by round.
struct Versus {
    std::string path, text;
    double ratio;  // median, path / measure
};

Versus versus_measure(const vlk_ui::TextMetrics& metrics, const std::string& path, const std::string& what,
                      const std::string& text, bool bold, int rounds, const std::function<std::size_t()>& run) {
    std::vector<double> mine, theirs, ratios;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        const auto ours = [&] { return seconds([&] { sink_n = run(); }); };
        const auto peer = [&] { return seconds([&] { sink_f = metrics.measure_styled(PX, bold, text); }); };
        if (r % 2 == 0) {
            a = ours();
            b = peer();
        } else {
            b = peer();
            a = ours();
        }
        mine.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    const Stats t = stats(mine), m = stats(theirs), q = stats(ratios);
    fmt::print("  {:<46} {:<22} {:8.1f} ms   measure {:7.1f} ms   ratio {:5.2f} / {:5.2f} / {:5.2f}{}\n", path, what,
               t.median * 1e3, m.median * 1e3, q.min, q.median, q.max, q.median <= 3 ? "" : "   MISSED");
    std::fflush(stdout);
    return {path, what, q.median};
}

struct TextPath {
    std::string name;
    std::string (*text)(std::size_t bytes);
    std::function<std::size_t(const std::string&)> run;
};

void register_text_paths(const std::vector<TextPath>& paths, const std::vector<std::size_t>& sizes) {
    for (const TextPath& p : paths) {
        for (std::size_t bytes : sizes) {
            const std::string label =
                bytes >= (1 << 20) ? fmt::format("{}MB", bytes >> 20) : fmt::format("{}KB", bytes >> 10);
            benchmark::RegisterBenchmark((p.name + "/" + label).c_str(), [p, bytes](benchmark::State& state) {
                const std::string text = p.text(bytes);
                for (auto _ : state) benchmark::DoNotOptimize(p.run(text));
                state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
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
    // FreeType's side: the same greedy wrap, every candidate line measured whole.
    const auto ft_measure = [&](std::string_view t) { return ft.measure(PX, t); };
    if (wrapped != vlk_ui_test::wrap_anew(ft_measure, text, WRAP_WIDTH)) die("the two wraps differ");
    fmt::print("wrapped at {} into {} lines by both\n\n", WRAP_WIDTH, wrapped.size());

    race("measure", rounds, mb, [&] { sink_f = metrics->measure(PX, text); }, [&] { sink_f = ft.measure(PX, text); });
    race("wrap", rounds, mb, [&] { sink_n = metrics->wrap(PX, text, WRAP_WIDTH).size(); },
         [&] { sink_n = vlk_ui_test::wrap_anew(ft_measure, text, WRAP_WIDTH).size(); });

    // truncate to 100 units: nearly every character is cut. Beside it, the plain method that
    // measures every candidate anew, whose cost grows with the square of the length.
    const auto measure = [&](std::string_view t) { return metrics->measure(PX, t); };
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
            each.push_back(seconds([&] { sink_n = vlk_ui_test::truncate_anew(measure, cut, 100).first.size(); }));
        }
        const double a = *std::min_element(one_pass.begin(), one_pass.end());
        const double b = *std::min_element(each.begin(), each.end());
        if (metrics->truncate_styled(cut, 100, PX, false) != vlk_ui_test::truncate_anew(measure, cut, 100))
            die("the two truncations differ");
        fmt::print("  {:>6} characters: TextMetrics {:9.3f} ms   measuring every candidate {:9.3f} ms   ratio {:.0f}\n", n,
                   a * 1e3, b * 1e3, b / a);
    }

    // Every path on the whole text against measuring it once; the aim is 3 times measure at
    // most. The widths: the truncations into 5 units cut nearly all of it; just short of its
    // width, they find it too wide only at its last character with an advance, so they walk
    // all of it before that; the rows and the wrap at 188 units break it often, at 1e30 never.
    {
        const std::size_t bytes = opts.small ? 16 << 10 : 1 << 20;
        const std::vector<std::pair<std::string, std::string (*)(std::size_t)>> texts{
            {"mixed Latin", mixed_latin},         {"one-letter words", one_letter_words},
            {"a, spaces, b", spaces_between},     {"e, combining marks", combining_marks},
            {"line feeds", line_feeds},           {"random bytes", random_bytes}};
        const float unbounded = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
        fmt::print("\nevery path on {} KB beside TextMetrics::measure of the same text, {} rounds, sides alternated\n",
                   bytes >> 10, rounds);
        fmt::print("  (median times; time ratio path / measure round by round, min / median / max; aim: 3 at most)\n");
        fmt::print("  load average {} before\n", vorlix_bench::load_average());
        std::vector<Versus> results;
        for (const auto& [what, make] : texts) {
            const std::string t = make(bytes);
            const float whole = metrics->measure(PX, t), whole_bold = metrics->measure_styled(PX, true, t);
            const float short_of = std::nextafter(whole, 0.0f), short_of_bold = std::nextafter(whole_bold, 0.0f);
            const auto rows = [&](float width) { return vlk_ui::text_area::wrap_rows(t, width, measure).size(); };
            const std::vector<std::tuple<std::string, bool, std::function<std::size_t()>>> paths{
                {"truncate, into 5", false,
                 [&] { return metrics->truncate(t, 5, SIZE).first.size(); }},
                {"truncate, just short of its width", false,
                 [&] { return metrics->truncate(t, short_of, SIZE).first.size(); }},
                {"truncate_styled bold, into 5", true,
                 [&] { return metrics->truncate_styled(t, 5, PX, true).first.size(); }},
                {"truncate_styled bold, just short of its width", true,
                 [&] { return metrics->truncate_styled(t, short_of_bold, PX, true).first.size(); }},
                {"wrap, at 188", false, [&] { return metrics->wrap(PX, t, WRAP_WIDTH).size(); }},
                {"wrap_styled bold, at 1e30", true,
                 [&] { return metrics->wrap_styled(PX, true, t, unbounded).size(); }},
                {"text_area::wrap_rows, at 188", false, [&] { return rows(WRAP_WIDTH); }},
                {"text_area::wrap_rows, at 1e30", false, [&] { return rows(unbounded); }},
                {"text_area::wrap_rows, at NaN", false, [&] { return rows(nan); }},
            };
            for (const auto& [path, bold, run] : paths) {
                results.push_back(versus_measure(*metrics, path, what, t, bold, rounds, run));
            }
        }
        fmt::print("  load average {} after\n", vorlix_bench::load_average());
        std::vector<std::string> missed;
        for (const Versus& v : results) {
            if (!(v.ratio <= 3)) missed.push_back(fmt::format("{} on {} ({:.2f})", v.path, v.text, v.ratio));
        }
        if (missed.empty()) {
            fmt::print("aim met: every path within 3 times measure\n\n");
        } else {
            fmt::print("AIM MISSED: {} of {} paths take more than 3 times measure:\n", missed.size(), results.size());
            for (const auto& m : missed) fmt::print("  {}\n", m);
            fmt::print("\n");
        }
    }

    // The renderer's wrap is the same function over the renderer's own face.
    std::optional<vlk_graphics::Renderer> renderer;
    auto made = vlk_graphics::Renderer::new_offscreen(64, 64);
    if (auto* r = std::get_if<vlk_graphics::Renderer>(&made)) {
        renderer.emplace(std::move(*r));
    } else {
        fmt::print("no renderer ({}): Renderer::wrap is not timed\n",
                   std::get<vlk_graphics::RendererError>(made).display());
    }
    const float unbounded = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<TextPath> paths{
        {"FreeType advance sum (the floor)", one_letter_words,
         [&](const std::string& t) { return std::size_t(ft.measure(PX, t)); }},
        {"TextMetrics::wrap, one-letter words, limit 1e30", one_letter_words,
         [&](const std::string& t) { return metrics->wrap(PX, t, unbounded).size(); }},
        {"text_area::wrap_rows, one-letter words, width 1e30", one_letter_words,
         [&](const std::string& t) { return vlk_ui::text_area::wrap_rows(t, unbounded, measure).size(); }},
        {"text_area::wrap_rows, one-letter words, width NaN", one_letter_words,
         [&](const std::string& t) { return vlk_ui::text_area::wrap_rows(t, nan, measure).size(); }},
        {"truncate_styled, a, spaces, b, into 5", spaces_between,
         [&](const std::string& t) { return metrics->truncate_styled(t, 5, PX, false).first.size(); }},
        {"truncate_styled, e and combining marks, into 5", combining_marks,
         [&](const std::string& t) { return metrics->truncate_styled(t, 5, PX, false).first.size(); }},
    };
    if (renderer) {
        paths.push_back({"Renderer::wrap, one-letter words, limit 1e30", one_letter_words,
                         [&](const std::string& t) { return renderer->wrap(PX, t, unbounded).size(); }});
    }
    register_text_paths(paths, opts.small ? std::vector<std::size_t>{16 << 10}
                                          : std::vector<std::size_t>{16 << 10, 64 << 10, 1 << 20});
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleaved = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true", quick = "--benchmark_min_time=0.01";
    // A later flag of the caller's wins.
    if (opts.small) args.insert(args.begin() + 1, quick.data());
    else args.insert(args.begin() + 1, {repetitions.data(), interleaved.data(), aggregates.data()});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    fmt::print("\nload average {} before the text paths\n", vorlix_bench::load_average());
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fmt::print("load average {} after\n", vorlix_bench::load_average());
    return 0;
}
