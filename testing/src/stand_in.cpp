#include "vorlix_testing/stand_in.hpp"

#include <gtest/gtest.h>

#include "vlk_platform/path_text.hpp"
#include "vlk_platform/process.hpp"

namespace vorlix_testing {
namespace fs = std::filesystem;

namespace {
// The tool folder in use, to be given back when the stand-ins that took it go.
std::optional<fs::path> tool_folder;

std::string read_if_there(const fs::path& path) { return fs::exists(path) ? read_file(path) : std::string(); }

[[maybe_unused]] std::string shell_quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : vlk_platform::utf8_of(path)) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

StandIns::StandIns() : previous_tools_(tool_folder) {
    fs::create_directory(dir_ / "bin");
    env_.prepend_path(dir_ / "bin");
    tool_folder = dir_ / "bin";
    vlk_platform::use_tool_folder(tool_folder);
}

StandIns::~StandIns() {
    tool_folder = previous_tools_;
    vlk_platform::use_tool_folder(tool_folder);
}

void StandIns::add(const std::string& name, const std::string& behaviour) {
#ifdef _WIN32
    // The program finds its record folder and behaviour from its own path.
    std::error_code ec;
    fs::copy_file(program(), dir_ / "bin" / (name + ".exe"), fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << "cannot copy the stand-in program: " << ec.message();
    write_file(dir_ / ("behaviour-" + name), behaviour);
#else
    // The record of a call is complete once its "--" line is there, so the
    // environment and streams are written first.
    const std::string script = "#!/bin/sh\n"
                               "env > " + shell_quoted(dir_ / ("env-" + name)) + "\n"
                               "r=$(readlink /proc/$$/fd/1 /proc/$$/fd/2)\n"
                               "printf '%s\\n' \"$r\" > " + shell_quoted(dir_ / ("streams-" + name)) + "\n"
                               "readlink /proc/$$/fd/0 > " + shell_quoted(dir_ / ("input-" + name)) + "\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + shell_quoted(dir_ / "calls") + "\n"
                               "echo -- >> " + shell_quoted(dir_ / "calls") + "\n" + behaviour + "\n";
    write_script(dir_ / "bin" / name, script);
#endif
}

#ifdef _WIN32
fs::path StandIns::program() { return VORLIX_STAND_IN_EXE; }
#endif

std::string StandIns::calls() const { return read_if_there(dir_ / "calls"); }

std::string StandIns::environment(const std::string& name) const { return read_if_there(dir_ / ("env-" + name)); }

std::string StandIns::streams(const std::string& name) const { return read_if_there(dir_ / ("streams-" + name)); }

std::string StandIns::input(const std::string& name) const { return read_if_there(dir_ / ("input-" + name)); }

}  // namespace vorlix_testing
