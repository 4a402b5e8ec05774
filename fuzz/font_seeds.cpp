// Writes the small TrueType faces the font fuzzer starts from (fuzz/seeds/font): small
// enough that it tries thousands of them a second.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/tiny_font.hpp"

using vlk_graphics_test::TinyGlyph;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    TinyGlyph curved = TinyGlyph::simple({{0, 0}, {0, 700}, {300, 900}, {600, 700}, {600, 0}, {300, 300}});
    // Each entry is the index of a contour's last point, so points 0 to 3 form the first contour
    // and points 4 and 5 the second.
    curved.ends = {3, 5};
    curved.off_curve = {2, 5};
    // In the second face glyph 4 is built from glyph 3, itself built from 1 and 2, so composites
    // nest; V, g and o are letters the fuzz target looks up.
    const std::pair<std::string, std::vector<std::uint8_t>> seeds[] = {
        {"tiny.ttf", vlk_graphics_test::tiny_font()},
        {"composites.ttf", vlk_graphics_test::tiny_font({TinyGlyph{}, TinyGlyph::square(), curved,
                                                         TinyGlyph::composite({1, 2}), TinyGlyph::composite({3})},
                                                        {{u'A', 1}, {u'V', 2}, {u'g', 3}, {u'o', 4}})},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open also leaves the stream failed, so this one test covers a missing folder,
        // which is not created here.
        if (!out) {
            std::fprintf(stderr, "font_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
