#include "vlk_ui/band.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace vlk_ui::band {
namespace {

using Tag = RootKind::Tag;

bool listed(const std::vector<std::string_view>& stacking, std::string_view name) {
    return std::find(stacking.begin(), stacking.end(), name) != stacking.end();
}

void push_kind(const std::vector<Root>& roots, Tag tag, std::vector<std::string_view>& stacking) {
    for (const auto& [name, kind] : roots) {
        if (kind.tag == tag) stacking.push_back(name);
    }
}

}  // namespace

void push_dialogs(std::string_view parent, const std::vector<Root>& roots, std::vector<std::string_view>& stacking) {
    for (const auto& [name, kind] : roots) {
        if (kind.tag != Tag::Dialog || kind.parent != parent || listed(stacking, name)) continue;
        stacking.push_back(name);
        push_dialogs(name, roots, stacking);
    }
}

std::vector<std::pair<std::string, Layer>> allocate(const std::vector<Root>& roots) {
    std::vector<std::string_view> stacking;
    push_kind(roots, Tag::StackLow, stacking);
    for (const auto& [name, kind] : roots) {
        if (kind.tag != Tag::StackOwner) continue;
        stacking.push_back(name);
        push_dialogs(name, roots, stacking);
    }
    for (const auto& [name, kind] : roots) {
        if (kind.tag == Tag::Dialog && !listed(stacking, name)) stacking.push_back(name);
    }
    push_kind(roots, Tag::StackHigh, stacking);

    if (stacking.size() > STACK_BANDS) {
        const std::string line = fmt::format("vlk-ui: {} stacked roots open; past {} they share the top band\n",
                                             stacking.size(), STACK_BANDS);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    std::vector<std::pair<std::string, Layer>> out;
    out.reserve(roots.size());
    for (const auto& [name, kind] : roots) {
        Layer layer;
        if (kind.tag == Tag::OnBase) {
            layer = Layer::base();
        } else if (kind.tag == Tag::OnOverlay) {
            layer = Layer::overlay();
        } else {
            const auto j = std::size_t(std::find(stacking.begin(), stacking.end(), name) - stacking.begin());
            layer = Layer::stack(std::uint8_t(std::min(j + 1, STACK_BANDS)));
        }
        out.emplace_back(name, layer);
    }
    return out;
}

}  // namespace vlk_ui::band
