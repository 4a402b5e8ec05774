// The launcher executable. Its window is not built yet; until it is, the program
// says so and fails rather than pretend to have done anything.

#include <cstdio>

#include "shortcuts.hpp"

int main() {
    const auto v = launcher::running_launcher_version();
    std::fprintf(stderr, "Error: Vorlix Launcher %llu.%llu.%llu: the launcher window is not built yet\n",
                 static_cast<unsigned long long>(v.major), static_cast<unsigned long long>(v.minor),
                 static_cast<unsigned long long>(v.patch));
    return 1;
}
