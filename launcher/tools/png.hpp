#pragma once
// PNG files for the launcher's tools: screenshots of the window and the
// generated background picture.

#include <vlk_platform/png.hpp>

namespace launcher::tools {

using vlk_platform::write_png;

}  // namespace launcher::tools
