#pragma once
// Drop-down menus.

#include <string_view>

namespace vlk_ui::select {

// "{name}_menu", made once per name and kept for the rest of the process; every call with
// the same name gives the very same text. Safe from any thread.
std::string_view leak_menu_name(std::string_view name);

}  // namespace vlk_ui::select
