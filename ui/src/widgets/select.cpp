#include "vlk_ui/widgets/select.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vlk_ui::select {

std::string_view leak_menu_name(std::string_view name) {
    // Created on first use and never emptied; the texts live until the process ends.
    static std::mutex* lock = new std::mutex;
    static auto* names = new std::map<std::string, std::string, std::less<>>;
    std::lock_guard guard(*lock);
    auto it = names->find(name);
    if (it == names->end()) {
        std::string text(name);
        text += "_menu";
        text.shrink_to_fit();
        it = names->emplace(std::string(name), std::move(text)).first;
    }
    return it->second;
}

}  // namespace vlk_ui::select
