/*
 * Turns the open roots into one bottom-to-top stacking list and gives each root its layer. Low
 * roots come first, then each owner followed at once by its nested dialogs, then dialogs not yet
 * reached, then high roots. The list and the lookup keys are views into the root names, so the
 * roots must stay alive and unchanged while they are in use. A root's layer comes from its
 * position in the list, except for base and overlay roots, which skip the list.
 */
#include "vlk_ui/band.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace vlk_ui::band {
namespace {

using Tag = RootKind::Tag;

// The dialogs of each parent name, in input order, and the names already stacked: built
// once, so that every lookup is a hash and no dialog is visited twice.
class Stacker {
public:
    // The listed names start from what the caller already stacked, so those names are skipped
    // together with the walk into their dialogs.
    Stacker(const std::vector<Root>& roots, std::vector<std::string_view>& stacking)
        : roots_(roots), stacking_(stacking), listed_(stacking.begin(), stacking.end()) {
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (roots[i].second.tag == Tag::Dialog) dialogs_[roots[i].second.parent].push_back(i);
        }
    }

    void push(std::string_view name) {
        stacking_.push_back(name);
        listed_.insert(name);
    }
    bool listed(std::string_view name) const { return listed_.count(name) != 0; }

    // Depth first with a stack of its own: a chain of nested dialogs as long as the host
    // likes must not use one call frame per dialog.
    void push_dialogs(std::string_view parent) {
        struct Level {
            const std::vector<std::size_t>* dialogs;
            std::size_t next;
        };
        // Each level remembers how far its sibling list has been read, so the walk resumes there
        // once a nested dialog's own children are done.
        std::vector<Level> path;
        auto enter = [&](std::string_view name) {
            if (auto it = dialogs_.find(name); it != dialogs_.end()) path.push_back({&it->second, 0});
        };
        enter(parent);
        while (!path.empty()) {
            Level& level = path.back();
            if (level.next == level.dialogs->size()) {
                path.pop_back();
                continue;
            }
            // The index must advance before enter runs: growing the path may move its levels and
            // leave this reference dangling.
            const std::string_view name = roots_[(*level.dialogs)[level.next++]].first;
            // Skipping listed names also ends cycles: with A parented to B and B to A, each is
            // pushed once.
            if (listed(name)) continue;
            push(name);
            enter(name);
        }
    }

private:
    const std::vector<Root>& roots_;
    std::vector<std::string_view>& stacking_;
    std::unordered_set<std::string_view> listed_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> dialogs_;
};

}  // namespace

void push_dialogs(std::string_view parent, const std::vector<Root>& roots, std::vector<std::string_view>& stacking) {
    Stacker(roots, stacking).push_dialogs(parent);
}

std::vector<std::pair<std::string, Layer>> allocate(const std::vector<Root>& roots) {
    std::vector<std::string_view> stacking;
    Stacker stacker(roots, stacking);
    for (const auto& [name, kind] : roots) {
        if (kind.tag == Tag::StackLow) stacker.push(name);
    }
    for (const auto& [name, kind] : roots) {
        if (kind.tag != Tag::StackOwner) continue;
        stacker.push(name);
        stacker.push_dialogs(name);
    }
    // Catches dialogs whose chain of parents leads to no owner, which would otherwise have no
    // position to look up below.
    for (const auto& [name, kind] : roots) {
        if (kind.tag == Tag::Dialog && !stacker.listed(name)) stacker.push(name);
    }
    for (const auto& [name, kind] : roots) {
        if (kind.tag == Tag::StackHigh) stacker.push(name);
    }

    if (stacking.size() > STACK_BANDS) {
        const std::string line = fmt::format("vlk-ui: {} stacked roots open; past {} they share the top band\n",
                                             stacking.size(), STACK_BANDS);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    // Each name's first position in the stacking list.
    std::unordered_map<std::string_view, std::size_t> first_at;
    // emplace keeps the existing entry, so a name stacked twice stays at its lower position.
    for (std::size_t j = 0; j < stacking.size(); ++j) first_at.emplace(stacking[j], j);

    std::vector<std::pair<std::string, Layer>> out;
    out.reserve(roots.size());
    for (const auto& [name, kind] : roots) {
        Layer layer;
        if (kind.tag == Tag::OnBase) {
            layer = Layer::base();
        } else if (kind.tag == Tag::OnOverlay) {
            layer = Layer::overlay();
        } else {
            // Bands count from 1: position 0 gets band 1, and positions from STACK_BANDS - 1
            // upwards share the top band.
            layer = Layer::stack(std::uint8_t(std::min(first_at.at(name) + 1, STACK_BANDS)));
        }
        out.emplace_back(name, layer);
    }
    return out;
}

}  // namespace vlk_ui::band
