// Usage: asset_probe [--set FOLDER]... REL
// Applies each setting in order, then prints resolve_asset(REL) on one line.
#include <cstdio>
#include <string_view>

#include "vlk_graphics/lib.hpp"

int main(int argc, char** argv) {
    int i = 1;
    for (; i + 1 < argc && std::string_view(argv[i]) == "--set"; i += 2) {
        vlk_graphics::set_assets_dir(argv[i + 1]);
    }
    if (i + 1 != argc) {
        std::fputs("usage: asset_probe [--set FOLDER]... REL\n", stderr);
        return 2;
    }
    std::printf("%s\n", vlk_graphics::resolve_asset(argv[i]).c_str());
    return 0;
}
