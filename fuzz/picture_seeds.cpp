// Writes the picture fuzz target's seeds: small real PNG and JPEG pictures of every layout
// the decoders turn into RGBA, and the damaged and crafted files that other decoders
// mishandled, kept as regression inputs. Run as `picture_seeds fuzz/seeds/picture`.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/pictures.hpp"

namespace fs = std::filesystem;
using namespace vlk_graphics_test::pictures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_seeds FOLDER\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    auto put = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const Bytes rgba = png_rgba(5, 4, noise(5 * 4 * 4, 1));
    put("rgba.png", rgba);
    put("grey1.png", png({9, 3, 0, 1}, noise(2 * 3, 2)));
    put("grey16.png", png({3, 2, 0, 16}, noise(6 * 2, 3)));
    put("grey_alpha.png", png({3, 3, 4, 8}, noise(6 * 3, 4)));
    put("rgb16_key.png", png({3, 2, 2, 16, false, {}, {0, 1, 0, 2, 0, 3}}, noise(18 * 2, 5)));
    Bytes indices = noise(4 * 3, 6);
    for (auto& b : indices) b = std::uint8_t((b >> 4) % 3 << 4 | (b & 15) % 3);  // two 4-bit indices of 3 colours
    put("palette4_trns.png", png({7, 3, 3, 4, false, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 128}}, indices));
    put("interlaced.png", png({9, 9, 6, 8, true}, noise(9 * 9 * 4, 7)));
    put("sheet.png", png_rgba(126, 42, noise(126 * 42 * 4, 8)));
    put("baseline.jpg", jpeg(16, 8, noise(16 * 8 * 3, 9)));
    put("progressive.jpg", jpeg(9, 17, noise(9 * 17 * 3, 10), true));
    // Regression inputs.
    put("empty_first_idat.png", with_empty_first_idat(rgba));
    put("cut_in_idat.png", Bytes(rgba.begin(), rgba.end() - 30));
    const Bytes jpg = jpeg(16, 16, noise(16 * 16 * 3, 11));
    put("cut.jpg", Bytes(jpg.begin(), jpg.begin() + std::ptrdiff_t(jpg.size() / 2)));
    put("cut_then_ended.jpg", jpeg_cut_in_scan(jpg, 50));
    put("progressive_cut_then_ended.jpg", jpeg_cut_in_scan(jpeg(16, 16, noise(16 * 16 * 3, 12), true), 50));
    put("unended.jpg", Bytes(jpg.begin(), jpg.end() - 2));
    put("pgm16.pgm", pnm_16bit('5', 3, 2));
    put("ppm16.ppm", pnm_16bit('6', 3, 2));
    put("tga_header.tga", tga_header_only(64, 64));
    put("ppm_cut.ppm", ppm_cut_short());
    put("blank_39x32.png", blank_png(39, 32));
    put("blank_255x90.png", blank_png(255, 90));
    put("blank_4099x43.png", blank_png(4099, 43));
    put("blank_3000x2000.png", blank_png(3000, 2000));
    const Bytes huge = blank_png(16384, 16384);
    put("huge_header.png", Bytes(huge.begin(), huge.begin() + 133));  // its header and the start of its data
    put("sheet_4096.png", blank_png(4096, 4096));
    return 0;
}
