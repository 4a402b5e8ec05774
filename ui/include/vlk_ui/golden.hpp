#pragma once
// Golden-image checks: a widget's render compared pixel by pixel with a reviewed reference
// image of the repository, and the design kit's item sprites as a sprite painter.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/result.hpp"
#include "vlk_ui/paint.hpp"

namespace vlk_ui::golden {

// How a check stops its caller: thrown, so that a test framework reports it as that test's
// failure and goes on with the others. Nothing else in the toolkit throws.
class CheckFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The source folder this build was configured from.
std::filesystem::path repo_root();

struct Dirs {
    std::filesystem::path goldens;    // "{name}.png"
    std::filesystem::path artifacts;  // "{name}.actual.png", "{name}.diff.png"

    // goldens/ui and artifacts/ui under repo_root.
    static Dirs repo();
};

struct Difference {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // the box of the differing pixels
    std::uint64_t pixels = 0;

    friend bool operator==(const Difference&, const Difference&) = default;
};

inline constexpr float ALLOWED_FRACTION = 0.0005f;
inline constexpr std::uint8_t CHANNEL_TOLERANCE = 2;

// VORLIX_BLESS_GOLDENS set and not empty, and CI not set.
bool blessing();

// check_with at 0.0005 of the pixels and a tolerance of 2 per channel.
void check(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// Against the repository's golden; throws CheckFailed with the message on a mismatch or an
// error, and when blessing is asked for under CI. A blessed render is announced on
// standard error.
void check_with(std::string_view name, std::span<const std::uint8_t> rgba, std::uint32_t width,
                std::uint32_t height, float allowed_fraction, std::uint8_t tolerance);
// True when blessed, false when the render matches, else the message; on a mismatch the
// render and (same size) the difference image are written as artifacts.
vlk_platform::Result<bool> check_at(const Dirs& dirs, std::string_view name, std::span<const std::uint8_t> rgba,
                                    std::uint32_t width, std::uint32_t height, float allowed_fraction,
                                    std::uint8_t tolerance, bool bless);
// A pixel differs when a channel, alpha included, is more than the tolerance away. None
// when at most allowed_fraction x width x height pixels differ. Throws CheckFailed
// ("expected size", "actual size") when the bytes do not hold width x height pixels.
std::optional<Difference> compare(std::span<const std::uint8_t> golden, std::span<const std::uint8_t> render,
                                  std::uint32_t width, std::uint32_t height, float allowed_fraction,
                                  std::uint8_t tolerance);
// Opaque red where a pixel differs, else the golden's colour at a third, opaque.
std::vector<std::uint8_t> diff_image(std::span<const std::uint8_t> golden, std::span<const std::uint8_t> render,
                                     std::uint32_t width, std::uint32_t height, std::uint8_t tolerance);
// An 8-bit RGBA PNG, its folder made first.
vlk_platform::Result<void> write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgba,
                                     std::uint32_t width, std::uint32_t height);

// Item sprites from the design kit's sprite files, one fill per art pixel, read anew on
// every call. Host pictures are not the kit's: host() draws nothing.
class KitSprites : public SpritePainter {
public:
    // The repository's kit: docs/design/client-draft/kit/sprites.
    KitSprites();
    // Another folder of the same files.
    explicit KitSprites(std::filesystem::path folder);

    void item(Renderer& renderer, ItemSprite sprite, const Rect& physical) override;
    void host(Renderer& renderer, std::uint32_t id, const Rect& physical) override;

    // The files tried for a sprite, in order.
    static std::vector<std::string> candidates(ItemSprite sprite);

private:
    std::filesystem::path folder_;
};

}  // namespace vlk_ui::golden
