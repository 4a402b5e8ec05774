// A second program for the platform tests: what a started program sees of its
// command line, and a second process that takes or holds a folder lock.
//
//   args                 writes each argument after the first two as UTF-8, each followed by a NUL
//   env NAME...          writes "NAME=value" or "NAME unset" for each, one a line
//   cwd                  writes the working folder as UTF-8
//   loud ERR OUT         writes ERR bytes to standard error, then OUT bytes to standard output
//   after GO DONE        waits until the file GO exists, then writes the working folder into DONE
//   lock FOLDER          writes "taken" or "refused" (or the error) and ends
//   hold FOLDER READY GO takes the lock, writes the file READY, waits until the file GO
//                        exists and ends without letting the lock go itself

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "vlk_platform/env.hpp"
#include "vlk_platform/files.hpp"
#include "vlk_platform/path_text.hpp"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The arguments as the C runtime's rules split the command line, as UTF-8.
std::vector<std::string> arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> out;
#ifdef _WIN32
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    for (int i = 0; i < n; ++i) out.push_back(vlk_platform::utf8_of(std::filesystem::path(wide[i])));
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i) out.emplace_back(argv[i]);
#endif
    return out;
}

void say(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const auto args = arguments(argc, argv);
    if (args.size() < 2) return 2;
    const std::string& what = args[1];
    if (what == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) say(args[i] + std::string(1, '\0'));
        return 0;
    }
    if (what == "env") {
        for (std::size_t i = 2; i < args.size(); ++i) {
            const auto value = vlk_platform::env_var(args[i]);
            say(value ? args[i] + "=" + *value + "\n" : args[i] + " unset\n");
        }
        return 0;
    }
    if (what == "cwd") {
        say(vlk_platform::utf8_of(std::filesystem::current_path()));
        return 0;
    }
    if (what == "loud" && args.size() == 4) {
        const std::string err(std::stoul(args[2]), 'e');
        std::fwrite(err.data(), 1, err.size(), stderr);
        std::fflush(stderr);
        say(std::string(std::stoul(args[3]), 'o'));
        return 0;
    }
    if (what == "after" && args.size() == 4) {
        while (!vlk_platform::exists(vlk_platform::path_from_utf8(args[2]))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto done = vlk_platform::path_from_utf8(args[3]);
        auto part = done;
        part += ".part";
        if (!vlk_platform::write_file(part, vlk_platform::utf8_of(std::filesystem::current_path()))) return 1;
        return vlk_platform::rename_replace(part, done) ? 0 : 1;
    }
    if (what == "lock" && args.size() == 3) {
        auto lock = vlk_platform::FolderLock::try_take(vlk_platform::path_from_utf8(args[2]));
        say(!lock ? lock.error() : lock->has_value() ? "taken" : "refused");
        return 0;
    }
    if (what == "hold" && args.size() == 5) {
        auto lock = vlk_platform::FolderLock::try_take(vlk_platform::path_from_utf8(args[2]));
        if (!lock || !lock->has_value()) return 1;
        if (!vlk_platform::write_file(vlk_platform::path_from_utf8(args[3]), "held")) return 1;
        while (!vlk_platform::exists(vlk_platform::path_from_utf8(args[4]))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // No destructor runs: only the end of the process can let the lock go.
        std::_Exit(0);
    }
    return 2;
}
