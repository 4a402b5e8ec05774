// The Windows stand-in for a system tool (see vorlix_testing/stand_in.hpp): copied
// as "<name>.exe" into "<record>/bin", it records its call into "<record>" and
// then follows "<record>/behaviour-<name>".
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts UTF-16 to UTF-8 in two calls: the first only measures, the second fills the string.
// Since the length is passed explicitly, no terminating NUL is needed, counted or written. Zero is
// handled first because the API treats it as an error.
std::string narrow(const wchar_t* s, std::size_t n) {
    if (n == 0) return {};
    const int len = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int len = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), len);
    return out;
}

// What a standard handle leads to.
std::string stream_kind(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    // A process started without this stream gets null, a failed query the invalid value.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_PIPE: return "pipe";
        case FILE_TYPE_DISK: return "file";
        case FILE_TYPE_CHAR: {
            // GetConsoleMode succeeds only on a console, which tells it apart from the other
            // character devices, all reported as "NUL".
            DWORD mode = 0;
            return GetConsoleMode(h, &mode) ? "console" : "NUL";
        }
        default: return "unknown";
    }
}

void write_all(const std::filesystem::path& path, const std::string& text, bool append) {
    // Binary mode keeps each "\n" a single byte instead of CR LF.
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

void put(DWORD which, const std::string& text) {
    const HANDLE h = GetStdHandle(which);
    DWORD done = 0;
    if (h && h != INVALID_HANDLE_VALUE) WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

}  // namespace

int main() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        // A truncated path returns the full buffer size, so only a smaller count proves that the
        // whole path fitted.
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    // For C:\t\bin\git.exe, bin is C:\t\bin, name becomes git and record is C:\t.
    const auto slash = self.find_last_of(L"\\/");
    const std::wstring bin = self.substr(0, slash);
    std::wstring name = self.substr(slash + 1);
    if (name.size() > 4) name.resize(name.size() - 4);  // ".exe"
    const std::wstring record = bin.substr(0, bin.find_last_of(L"\\/"));

    std::string env;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings closed by an empty one.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            if (*p == L'=') continue;  // the per-drive working folders
            env += narrow(p, wcslen(p)) + "\n";
        }
        FreeEnvironmentStringsW(block);
    }
    write_all(record + L"\\env-" + name, env, false);
    write_all(record + L"\\streams-" + name, stream_kind(STD_OUTPUT_HANDLE) + "\n" + stream_kind(STD_ERROR_HANDLE) + "\n",
              false);
    write_all(record + L"\\input-" + name, stream_kind(STD_INPUT_HANDLE) + "\n", false);

    // The arguments as the system's own rules split the command line.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    // Index 0 is the program itself and is left out.
    for (int i = 1; argv && i < argc; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
    std::string call;
    for (const auto& a : args) call += a + "\n";
    // This file has no name suffix, so all tools of one record folder append to it. Arguments a
    // and b add the lines "a", "b" and "--". Writing before the behaviour is followed records
    // calls that later wait or fail.
    write_all(record + L"\\calls", call + "--\n", true);

    std::ifstream behaviour(std::filesystem::path(record + L"\\behaviour-" + name), std::ios::binary);
    // Without a behaviour file the loop never runs and the result is 0.
    for (std::string line; std::getline(behaviour, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // These two verbs are matched on the raw line, so their paths may contain spaces.
        const bool touch = line.rfind("touch ", 0) == 0;
        if (touch || line.rfind("wait-for ", 0) == 0) {
            // The path names variables of the environment as %NAME%.
            const std::wstring pattern = wide(line.substr(touch ? 6 : 9));
            std::wstring path(32768, L'\0');
            // With TMP as C:\t, "%TMP%\go" becomes seven characters and the call returns 8.
            path.resize(ExpandEnvironmentStringsW(pattern.c_str(), path.data(), static_cast<DWORD>(path.size())));
            if (!path.empty()) path.pop_back();  // the count includes the terminating NUL
            if (!touch) {
                // Runs until the test makes the file, five minutes at most.
                for (int i = 0; i < 3000 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
                // A timeout also arrives here and continues with the next line.
                continue;
            }
            std::ofstream made{std::filesystem::path(path), std::ios::binary};
            if (!made) {
                put(STD_ERROR_HANDLE, "stand-in: cannot make " + narrow(path.data(), path.size()) + "\n");
                return 125;
            }
            continue;
        }
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "out" || verb == "err") {
            // Cut from the raw line to keep inner spaces; a bare "out" prints an empty line.
            const std::string text = line.size() > 4 ? line.substr(4) : std::string();
            put(verb == "out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, text + "\n");
        } else if (verb == "exit") {
            // A missing or unreadable number leaves 0.
            int code = 0;
            words >> code;
            return code;
        } else if (verb == "exit-if-arg") {
            std::size_t index = 0;
            std::string prefix;
            int code = 0;
            words >> index >> prefix >> code;
            // Arguments count from 1: "exit-if-arg 1 clone 3" returns 3 when the first begins with
            // "clone"; otherwise the next line is followed.
            if (index >= 1 && index <= args.size() && args[index - 1].rfind(prefix, 0) == 0) return code;
        } else if (!verb.empty()) {
            put(STD_ERROR_HANDLE, "stand-in: unknown behaviour line: " + line + "\n");
            return 125;
        }
    }
    return 0;
}
