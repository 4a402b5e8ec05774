// The launcher executable: one window, run until it closes.

#include <cstdio>
#include <cstdlib>

#include "app.hpp"
#include "shell.hpp"
#include "swap.hpp"

int main() {
    auto result = launcher::shell::run(launcher::shell::launcher_options(),
                                       [](ImGuiContext& context) { return launcher::LauncherApp::make(context); });
    const int status = result ? EXIT_SUCCESS : EXIT_FAILURE;
    if (!result) std::fprintf(stderr, "Error: %s\n", result.error().c_str());
    // Workers may still run (an install finishing its swap, a set-up copying the
    // launcher): a swap that runs ends first, one that would start does not, and
    // the process leaves without running static destructors under the rest.
    launcher::swap_gate().close_and_wait();
    std::fflush(nullptr);
    std::_Exit(status);
}
