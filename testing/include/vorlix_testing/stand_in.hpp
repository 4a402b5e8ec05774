#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vorlix_testing/scoped_env.hpp"
#include "vorlix_testing/temp_dir.hpp"

namespace vorlix_testing {

// Stand-ins for the programs that the code under test starts, for the life of the
// value put first on PATH and made the folder the system's tools are taken from
// (vlk_platform::use_tool_folder); the one made last counts. Every call of a stand-in appends its arguments,
// one a line, and a line "--" to the shared call record; keeps its environment
// (one "NAME=value" a line) and where its standard streams went; then does what
// its behaviour says.
//
// On Linux a stand-in is a shell script and its behaviour is shell lines. On
// Windows it is one small program copied as "<name>.exe", and its behaviour is
// lines of its own:
//   out TEXT               TEXT and a line feed on standard output
//   err TEXT               the same on standard error
//   exit N                 ends with status N
//   exit-if-arg I PREFIX N ends with status N when argument I (from 1) starts with PREFIX
//   touch PATH             makes an empty file; %NAME% in PATH is the variable's value
//   wait-for PATH          goes on once PATH exists (five minutes at most), as touch names it
// The status is 0 when no line ends it.
class StandIns {
public:
    StandIns();
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // A stand-in called `name` that ends with `behaviour`.
    void add(const std::string& name, const std::string& behaviour = "");

    // The folder the stand-ins are in.
    std::filesystem::path folder() const { return dir_ / "bin"; }
    // Every call of every stand-in so far, in order.
    std::string calls() const;
    // The environment of the last call of `name`, one "NAME=value" a line.
    std::string environment(const std::string& name) const;
    // The targets of standard output and standard error of the last call of `name`,
    // one a line: `discarded` when sent to the null device, a pipe's name matching
    // `captured` when captured.
    std::string streams(const std::string& name) const;
    // The same for standard input, one line.
    std::string input(const std::string& name) const;

#ifdef _WIN32
    // The stand-in program itself. Copied as "<folder>/<name>.exe" it records into
    // the folder above and follows "behaviour-<name>" there.
    static std::filesystem::path program();

    static constexpr const char* discarded = "NUL";
    static constexpr const char* captured = "pipe";
#else
    static constexpr const char* discarded = "/dev/null";
    static constexpr const char* captured = "pipe:\\[[0-9]+\\]";
#endif

private:
    TempDir dir_;
    ScopedEnv env_;
    std::optional<std::filesystem::path> previous_tools_;
};

}  // namespace vorlix_testing
