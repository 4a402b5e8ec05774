#pragma once
// Starting other programs, and the running program's own path.
//
// Programs are started from an argument vector, never through a shell, so every
// argument reaches the program exactly as given. On Windows the vector becomes one
// command line quoted by the rules the C runtime parses it with
// (`windows_command_line`), and the system's tools (reg, rundll32, powershell) are
// started by their full path in the system folder (`system_tool`); elsewhere a
// bare program name is looked up on PATH.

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
    bool no_window = false;           // Windows: CREATE_NO_WINDOW, no console for a console program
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

// The program a bare name stands for on PATH (a name holding "/" is taken as it is;
// on Windows also one holding "\\" or ":", and ".exe" is added to a bare name
// without an extension).
Result<std::filesystem::path> find_program(std::string_view program);

// The `Command::program` for one of the system's tools, named without extension
// ("reg", "rundll32", "powershell"): on Windows its full path in the system folder
// (PowerShell's in "WindowsPowerShell\v1.0" below it), so that no folder on PATH
// can stand in for it; elsewhere the bare name, looked up on PATH.
std::string system_tool(std::string_view name);

// For tests: takes the system's tools from this folder from now on ("<name>.exe"
// on Windows, "<name>" elsewhere), until called with none. Nothing in the program
// calls it.
void use_tool_folder(std::optional<std::filesystem::path> folder);

// The one command line that Windows hands a program for this argument vector,
// quoted so that the C runtime's parsing (CommandLineToArgvW's rules) gives the
// vector back: an argument that is empty or holds a blank, tab, line break or
// double quote is put between double quotes, a double quote in it becomes \",
// and backslashes are doubled where a double quote follows them. The first
// element, the program, is always put between double quotes as it is (a
// Windows path holds no double quote). UTF-8 in and out.
std::string windows_command_line(const std::vector<std::string>& argv);

// Windows starts a program only from a path of at most `longest_program_path`
// characters (UTF-16 units) in a working folder of at most
// `longest_working_folder`, unless the machine has long paths turned on: the
// file functions take longer paths (files.hpp), a program start does not.
inline constexpr std::size_t longest_program_path = 259;
inline constexpr std::size_t longest_working_folder = 258;
// True on Windows when the command's program path or working folder, made
// absolute, is longer than that; always false elsewhere.
bool too_long_to_start(const Command& command);

// The path of the running executable.
Result<std::filesystem::path> current_exe();

}  // namespace vlk_platform
