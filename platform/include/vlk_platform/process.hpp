#pragma once
// Starting other programs, and the running program's own path.
//
// Programs are started from an argument vector, never through a shell, so every
// argument reaches the program exactly as given. The Windows build starts the
// system's tools (reg, rundll32, powershell) by their full path in the system
// folder and passes its creation flags (CREATE_NO_WINDOW) at the call site; here a
// bare program name is looked up on PATH, which is also how tests put stand-ins
// of those tools in front of the real ones.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vlk_platform/result.hpp"

namespace vlk_platform {

// What becomes of a child's standard output or standard error.
enum class Output { Inherit, Discard, Capture };

// One change to the child's environment: set to `value`, or removed when it is absent.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

struct Command {
    std::string program;              // a path, or a bare name looked up on PATH
    std::vector<std::string> args;    // the arguments after the program itself
    std::optional<std::filesystem::path> cwd;  // working folder; the caller's when absent
    std::vector<EnvChange> env;       // applied in order to a copy of this process's environment
    bool no_input = false;            // standard input from the null device instead of inherited
    Output out = Output::Inherit;
    Output err = Output::Inherit;
};

struct Finished {
    std::optional<int> code;  // the exit status; absent when the program was killed by a signal
    std::string out;          // captured standard output (empty unless captured)
    std::string err;          // captured standard error (empty unless captured)
};

// Runs the command and waits for it to end.
Result<Finished> run_wait(const Command& command);

// Starts the command and lets it go: nobody waits for it and it outlives nothing
// of ours. `Capture` counts as `Discard` here.
Result<void> start_detached(const Command& command);

// The program a bare name stands for on PATH (a name holding "/" is taken as it is).
Result<std::filesystem::path> find_program(std::string_view program);

// The path of the running executable.
Result<std::filesystem::path> current_exe();

}  // namespace vlk_platform
