/*
 * Prepares a command for starting: quotes an argument list into one Windows command line, resolves
 * the program to a path, drops output capture, and finds the system's own tools. The folder given
 * to use_tool_folder sits in one mutex-guarded object, which system_tool consults before its usual
 * lookup. too_long_to_start measures the path that search::program_path resolves, so both work
 * from the same lookup.
 */
#include <mutex>
#include <optional>

#include "search.hpp"
#include "vlk_platform/path_text.hpp"
#include "vlk_platform/process.hpp"

#ifdef _WIN32
#include "win32.hpp"
#endif

namespace vlk_platform {
namespace fs = std::filesystem;

namespace {

void append_argument(std::string& line, std::string_view arg) {
    // An empty argument takes the quoted route below, since unquoted it would vanish from the
    // line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only right before a double quote.
        if (c == '"') {
            // For a\"b the single backslash becomes three: two stand for the backslash itself and
            // the third escapes the quote.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows: the last backslashes must not escape it.
    line.append(backslashes * 2, '\\');
    line += '"';
}

struct ToolFolder {
    std::mutex lock;
    std::optional<fs::path> folder;
};

// The function-local static is built on first use, once even when several threads arrive together.
ToolFolder& tool_folder() {
    static ToolFolder t;
    return t;
}

}  // namespace

namespace search {

// Stops at the first folder for which found returns a path. Empty pieces are passed on too: with
// ':' the list "a::b" gives "a", "" and "b", and an empty list gives one call with "".
std::optional<fs::path> each_folder(std::string_view list, char separator,
                                    const std::function<std::optional<fs::path>(std::string_view folder)>& found) {
    for (;;) {
        const auto end = list.find(separator);
        if (auto path = found(list.substr(0, end))) return path;
        if (end == std::string_view::npos) return std::nullopt;
        list.remove_prefix(end + 1);
    }
}

Result<fs::path> program_path(const Command& command) {
    auto program = find_program(command.program);
    if (!program) return std::move(program).take_error();
    fs::path path = *program;
    // Made absolute against this process's folder, so that a child started in command.cwd cannot
    // take the path to mean another file.
    if (command.cwd && path.is_relative()) {
        std::error_code ec;
        path = fs::absolute(path, ec);
        if (ec) return err(ec.message());
    }
    return path;
}

Command detached(const Command& command) {
    Command c = command;
    if (c.out == Output::Capture) c.out = Output::Discard;
    if (c.err == Output::Capture) c.err = Output::Discard;
    return c;
}

}  // namespace search

std::string windows_command_line(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        // The program name is quoted without escapes: Windows parsing takes backslashes in it
        // literally, and a path there cannot hold a double quote.
        if (i == 0) {
            line += '"';
            line += argv[0];
            line += '"';
            continue;
        }
        line += ' ';
        append_argument(line, argv[i]);
    }
    return line;
}

bool too_long_to_start(const Command& command) {
#ifdef _WIN32
    std::error_code ec;
    // A program that is not found does not count as too long.
    if (auto program = search::program_path(command)) {
        const fs::path full = fs::absolute(*program, ec);
        if (!ec && full.native().size() > longest_program_path) return true;
    }
    if (command.cwd) {
        std::wstring folder = fs::absolute(*command.cwd, ec).native();
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
        if (!ec && folder.size() > longest_working_folder) return true;
    }
#else
    (void)command;
#endif
    return false;
}

void use_tool_folder(std::optional<fs::path> folder) {
    auto& t = tool_folder();
    const std::lock_guard hold(t.lock);
    t.folder = std::move(folder);
}

std::string system_tool(std::string_view name) {
#ifdef _WIN32
    const std::string file = std::string(name) + ".exe";
#else
    const std::string file(name);
#endif
    {
        auto& t = tool_folder();
        const std::lock_guard hold(t.lock);
        // An override folder holds its tools directly: the powershell subfolder below applies only
        // to the system folder.
        if (t.folder) return utf8_of(*t.folder / path_from_utf8(file));
    }
#ifdef _WIN32
    std::wstring system(MAX_PATH, L'\0');
    UINT n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    // When the buffer is too small the call returns the size needed, terminator included;
    // otherwise the length without it.
    if (n >= system.size()) {
        system.resize(n);
        n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    }
    system.resize(n < system.size() ? n : 0);
    // Without the system folder the tool cannot start, and says so when it is run.
    fs::path folder = system.empty() ? fs::path(L"C:\\Windows\\System32") : fs::path(system);
    if (name == "powershell") folder = folder / L"WindowsPowerShell" / L"v1.0";
    return utf8_of(folder / path_from_utf8(file));
#else
    return file;
#endif
}

}  // namespace vlk_platform
