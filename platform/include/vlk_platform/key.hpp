#pragma once
// The one-byte key codes the UI toolkit's text fields understand, and the window
// library's key codes mapped onto them.

#include <cstdint>
#include <optional>

namespace vlk_platform {

// Letters A to Z are 0 to 25; the text fields rely on the values of A, C, V, X, the
// arrows, Enter, Backspace, Home, End and Delete.
enum class Key : std::uint8_t {
    A = 0, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0 = 26, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Left = 36, Right = 37, Up = 38, Down = 39,
    Escape = 40, Enter = 41, Space = 42, Tab = 43, Backspace = 44,
    F1 = 45, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Minus = 57, Equal, Comma, Period, Slash, Semicolon, Apostrophe, LeftBracket, RightBracket, Backslash,
    Home = 67, End = 68, Delete = 69,
    Insert = 70, PageUp = 71, PageDown = 72, GraveAccent = 73,
};

// The key for a GLFW key code (GLFW_KEY_*); none for keys the toolkit has no code for.
// The keypad's Enter counts as Enter.
std::optional<Key> key_from_glfw(int glfw_key) noexcept;

}  // namespace vlk_platform
