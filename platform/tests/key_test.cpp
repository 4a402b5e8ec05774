// The window library's key codes onto the toolkit's one-byte keys.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "vlk_platform/key.hpp"

namespace {

using vlk_platform::Key;

TEST(Key, GlfwCodesMapOntoKeys) {
    using vlk_platform::key_from_glfw;
    EXPECT_EQ(key_from_glfw(GLFW_KEY_A), Key::A);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_C), Key::C);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_V), Key::V);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_X), Key::X);
    // Most keys are compared by raw byte, which pins the numbering as well as the mapping: Z is
    // 25, the digits take 26 to 35 and the left arrow is 36.
    EXPECT_EQ(key_from_glfw(GLFW_KEY_Z), Key(25));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_LEFT), Key(36));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_RIGHT), Key(37));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_UP), Key(38));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_DOWN), Key(39));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_ENTER), Key(41));
    // Both Enter keys give 41, so code that receives a Key cannot tell them apart.
    EXPECT_EQ(key_from_glfw(GLFW_KEY_KP_ENTER), Key(41));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_BACKSPACE), Key(44));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_HOME), Key(67));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_END), Key(68));
    EXPECT_EQ(key_from_glfw(GLFW_KEY_DELETE), Key(69));
    // A code with no counterpart gives an empty optional, not a default key.
    EXPECT_EQ(key_from_glfw(GLFW_KEY_UNKNOWN), std::nullopt);
    EXPECT_EQ(key_from_glfw(GLFW_KEY_LEFT_SHIFT), std::nullopt);
}

TEST(Key, DigitsAndFunctionKeysInOrder) {
    using vlk_platform::key_from_glfw;
    // The last digit, i = 9, must give 35, one below the left arrow.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(key_from_glfw(GLFW_KEY_0 + i), Key(std::uint8_t(26 + i)));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(key_from_glfw(GLFW_KEY_F1 + i), Key(std::uint8_t(std::uint8_t(Key::F1) + i)));
    // F13 directly follows F12 in GLFW's codes, so a range check one too wide fails here.
    EXPECT_EQ(key_from_glfw(GLFW_KEY_F13), std::nullopt);
}

}  // namespace
