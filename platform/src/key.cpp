/*
 * Translates GLFW key codes into the platform's own Key values. The three runs of consecutive
 * codes are mapped by arithmetic, the remaining supported keys one by one in a switch, and a code
 * outside both gives an empty optional.
 */
#include "vlk_platform/key.hpp"

// Only the key-code constants are taken from the window library's header; nothing here
// links against it.
#include <GLFW/glfw3.h>

namespace vlk_platform {

// The arithmetic relies on the layout of Key: the letters must start at value 0 in alphabetical
// order, and the digits and F1 to F12 must each be consecutive. GLFW_KEY_C is 67 and GLFW_KEY_A is
// 65, so C becomes Key(2). Reordering Key breaks this without a compile error.
std::optional<Key> key_from_glfw(int k) noexcept {
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return Key(std::uint8_t(k - GLFW_KEY_A));
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return Key(std::uint8_t(std::uint8_t(Key::Num0) + (k - GLFW_KEY_0)));
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return Key(std::uint8_t(std::uint8_t(Key::F1) + (k - GLFW_KEY_F1)));
    switch (k) {
        case GLFW_KEY_LEFT: return Key::Left;
        case GLFW_KEY_RIGHT: return Key::Right;
        case GLFW_KEY_UP: return Key::Up;
        case GLFW_KEY_DOWN: return Key::Down;
        case GLFW_KEY_ESCAPE: return Key::Escape;
        case GLFW_KEY_ENTER:
        // Both Enter keys give the same Key, so callers cannot tell them apart. Keypad digits have
        // no case and give nothing.
        case GLFW_KEY_KP_ENTER: return Key::Enter;
        case GLFW_KEY_SPACE: return Key::Space;
        case GLFW_KEY_TAB: return Key::Tab;
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_MINUS: return Key::Minus;
        case GLFW_KEY_EQUAL: return Key::Equal;
        case GLFW_KEY_COMMA: return Key::Comma;
        case GLFW_KEY_PERIOD: return Key::Period;
        case GLFW_KEY_SLASH: return Key::Slash;
        case GLFW_KEY_SEMICOLON: return Key::Semicolon;
        case GLFW_KEY_APOSTROPHE: return Key::Apostrophe;
        case GLFW_KEY_LEFT_BRACKET: return Key::LeftBracket;
        case GLFW_KEY_RIGHT_BRACKET: return Key::RightBracket;
        case GLFW_KEY_BACKSLASH: return Key::Backslash;
        case GLFW_KEY_HOME: return Key::Home;
        case GLFW_KEY_END: return Key::End;
        case GLFW_KEY_DELETE: return Key::Delete;
        case GLFW_KEY_INSERT: return Key::Insert;
        case GLFW_KEY_PAGE_UP: return Key::PageUp;
        case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
        case GLFW_KEY_GRAVE_ACCENT: return Key::GraveAccent;
        default: return std::nullopt;
    }
}

}  // namespace vlk_platform
