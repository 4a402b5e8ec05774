#pragma once
// Render layers for the host's UI roots: base roots in Base, overlay roots in Overlay, and
// stacked roots in consecutive Stack layers from Stack(1), each dialog directly above the
// root that owns it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlk_graphics/layers.hpp"
#include "vlk_ui/tree/kind.hpp"

namespace vlk_ui::band {

using vlk_graphics::Layer;
using tree::RootKind;

using Root = std::pair<std::string, RootKind>;

// Stacked roots beyond this many share the top stacked band, Stack(31).
inline constexpr std::size_t STACK_BANDS = 31;

// One layer per root, in the input order. More than 31 stacked roots write one warning
// line to standard error and share Stack(31) from the 31st on.
std::vector<std::pair<std::string, Layer>> allocate(const std::vector<Root>& roots);

// Appends the parent's dialogs to the stacking list, each followed at once by its own,
// skipping names already listed (so a cycle of dialogs ends).
void push_dialogs(std::string_view parent, const std::vector<Root>& roots, std::vector<std::string_view>& stacking);

}  // namespace vlk_ui::band
