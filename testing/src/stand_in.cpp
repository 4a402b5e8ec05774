#include "vorlix_testing/stand_in.hpp"

#include <gtest/gtest.h>

namespace vorlix_testing {
namespace fs = std::filesystem;

namespace {
std::string read_if_there(const fs::path& path) { return fs::exists(path) ? read_file(path) : std::string(); }

std::string shell_quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

StandIns::StandIns() {
    fs::create_directory(dir_ / "bin");
    env_.prepend_path(dir_ / "bin");
}

void StandIns::add(const std::string& name, const std::string& behaviour) {
    // The record of a call is complete once its "--" line is there, so the
    // environment and streams are written first.
    const std::string script = "#!/bin/sh\n"
                               "env > " + shell_quoted(dir_ / ("env-" + name)) + "\n"
                               "r=$(readlink /proc/$$/fd/1 /proc/$$/fd/2)\n"
                               "printf '%s\\n' \"$r\" > " + shell_quoted(dir_ / ("streams-" + name)) + "\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + shell_quoted(dir_ / "calls") + "\n"
                               "echo -- >> " + shell_quoted(dir_ / "calls") + "\n" + behaviour + "\n";
    write_script(dir_ / "bin" / name, script);
}

std::string StandIns::calls() const { return read_if_there(dir_ / "calls"); }

std::string StandIns::environment(const std::string& name) const { return read_if_there(dir_ / ("env-" + name)); }

std::string StandIns::streams(const std::string& name) const { return read_if_there(dir_ / ("streams-" + name)); }

}  // namespace vorlix_testing
