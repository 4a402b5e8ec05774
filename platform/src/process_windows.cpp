// The Windows half; process_posix.cpp is the POSIX one. CreateProcessW with one
// quoted command line.
#include "vlk_platform/process.hpp"

#include <exception>
#include <thread>
#include <vector>

#include "vlk_platform/env.hpp"
#include "vlk_platform/files.hpp"
#include "search.hpp"
#include "win32.hpp"

namespace vlk_platform {
namespace fs = std::filesystem;
using win32::Handle;
using win32::last_error;
using win32::wide;

namespace {

// For a code already at hand, where last_error could pick up a later one.
Error code_error(DWORD code) { return err(win32::error_text(code)); }

// The colon covers drive forms such as C:tool, which hold no slash.
bool names_a_place(std::string_view program) { return program.find_first_of("/\\:") != std::string_view::npos; }

// An ordinal comparison that ignores case and does not depend on the user's locale.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// This process's environment with the changes applied in order. Names are
// compared as Windows compares them, without regard to case.
std::wstring environment_block(const std::vector<EnvChange>& changes) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated strings closed by an empty one. Each step skips the
        // text and its NUL: "A=1" advances 4 characters.
        for (const wchar_t* e = block; *e != L'\0'; e += std::wstring_view(e).size() + 1) entries.emplace_back(e);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& change : changes) {
        // The "=" belongs to the prefix, so a change to PATH removes Path=... but not PATHEXT=...
        const std::wstring prefix = wide(change.name) + L"=";
        std::erase_if(entries, [&](const std::wstring& entry) {
            return entry.size() >= prefix.size() &&
                   same_name(std::wstring_view(entry).substr(0, prefix.size()), prefix);
        });
        if (change.value) entries.push_back(prefix + wide(*change.value));
    }
    std::wstring out;
    for (const auto& e : entries) {
        out += e;
        out += L'\0';
    }
    // CreateProcessW wants an extra NUL after the last entry. With no entries, one NUL alone would
    // be too short, so a second follows.
    out += L'\0';
    if (entries.empty()) out += L'\0';
    return out;
}

Result<Handle> inheritable_null(DWORD access) {
    // TRUE makes the handle inheritable, which the child's standard streams need.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return last_error();
    return h;
}

// An inheritable copy of one of this process's own standard handles, or none
// when it has none (a program without a console).
Handle inherited(DWORD which) {
    HANDLE own = GetStdHandle(which);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
    HANDLE copy = nullptr;
    // A copy is made so that the inherit flag of the process's own handle stays as it was, and so
    // that the copy can be closed after the start.
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Handle();
    }
    return Handle(copy);
}

// An empty handle means that the stream has nothing to pass on or was not captured. spawn closes
// the child's ends; the reading ends stay open for read_all.
struct Streams {
    Handle child_in, child_out, child_err;  // what the child gets, inheritable
    Handle out_read, err_read;              // our ends of captured streams
};

// Sets up one output stream of the child. `ours` is filled only for Capture, and `child` may stay
// empty for Inherit when this process has no such handle.
Result<void> route(Output how, DWORD which, Handle& child, Handle& ours) {
    switch (how) {
        case Output::Inherit:
            child = inherited(which);
            return {};
        case Output::Discard: {
            auto null = inheritable_null(GENERIC_WRITE);
            if (!null) return std::move(null).take_error();
            child = std::move(*null);
            return {};
        }
        case Output::Capture: {
            // Only the child's end is inheritable; ours must not reach any child.
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
            HANDLE read = nullptr;
            HANDLE write = nullptr;
            if (!CreatePipe(&read, &write, &sa, 0)) return last_error();
            // Both ends get an owner before the next call can fail, so the error return closes
            // them.
            ours = Handle(read);
            child = Handle(write);
            if (!SetHandleInformation(child.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
            return {};
        }
    }
    return code_error(ERROR_INVALID_PARAMETER);
}

// The list of handles a child may inherit: only these, so that a pipe made for
// one child on another thread at the same moment never leaks into this one.
class InheritList {
public:
    // Keeps its own copy of the handles because the attribute list stores a pointer to the array,
    // which has to stay valid until the list is deleted. The object must therefore outlive
    // CreateProcessW.
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    ~InheritList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> make() {
        SIZE_T size = 0;
        // This call is expected to fail: it only reports how many bytes the list needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return last_error();
        // Recorded before the update, so that the destructor deletes the list even if the update
        // fails.
        list_ = list;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return last_error();
        }
        return list;
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the child; gives its process handle.
Result<Handle> spawn(const Command& command, Streams& s) {
    auto found = search::program_path(command);
    if (!found) return std::move(found).take_error();
    const fs::path& path = *found;

    if (command.no_input) {
        auto null = inheritable_null(GENERIC_READ);
        if (!null) return std::move(null).take_error();
        s.child_in = std::move(*null);
    } else {
        s.child_in = inherited(STD_INPUT_HANDLE);
    }
    if (auto r = route(command.out, STD_OUTPUT_HANDLE, s.child_out, s.out_read); !r) return std::move(r).take_error();
    if (auto r = route(command.err, STD_ERROR_HANDLE, s.child_err, s.err_read); !r) return std::move(r).take_error();

    std::vector<HANDLE> handles;
    for (const Handle* h : {&s.child_in, &s.child_out, &s.child_err}) {
        // Only real handles may go into the list; an empty one would make the start fail.
        if (h->valid()) handles.push_back(h->get());
    }

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (command.no_window) flags |= CREATE_NO_WINDOW;
    InheritList inherit(handles);
    if (!handles.empty()) {
        // With this flag the child takes its three streams from the fields below, and a stream
        // without a handle is passed as null.
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = s.child_in.valid() ? s.child_in.get() : nullptr;
        info.StartupInfo.hStdOutput = s.child_out.valid() ? s.child_out.get() : nullptr;
        info.StartupInfo.hStdError = s.child_err.valid() ? s.child_err.get() : nullptr;
        auto list = inherit.make();
        if (!list) return std::move(list).take_error();
        info.lpAttributeList = *list;
        // The size and EXTENDED_STARTUPINFO_PRESENT go together: they tell Windows that the
        // attribute list follows the plain structure. Without handles there is no list, so the
        // branch below gives the plain size.
        info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        info.StartupInfo.cb = sizeof(STARTUPINFOW);
    }

    std::vector<std::string> argv;
    argv.push_back(command.program);
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    // Windows passes one string, so the arguments are quoted and joined. It must be a modifiable
    // buffer, because CreateProcessW may write into it.
    std::wstring line = wide(windows_command_line(argv));
    std::wstring env = environment_block(command.env);
    const std::wstring cwd = command.cwd ? command.cwd->native() : std::wstring();

    PROCESS_INFORMATION started{};
    // Inheritance has to be on for the handle list to work; the list then narrows it to the chosen
    // handles.
    const BOOL ok = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, handles.empty() ? FALSE : TRUE, flags,
                                   env.data(), command.cwd ? cwd.c_str() : nullptr, &info.StartupInfo, &started);
    // Read at once, because closing the handles below could overwrite the error code.
    const DWORD code = GetLastError();
    // The child has its copies now; ours would keep its pipes open.
    s.child_in.reset();
    s.child_out.reset();
    s.child_err.reset();
    if (!ok) return code_error(code);
    // Only the process handle is needed for waiting. An open thread handle would leak.
    CloseHandle(started.hThread);
    return Handle(started.hProcess);
}

// Reads until the pipe ends, then closes our end. ReadFile fails once the last writer has closed,
// so a failure is the normal end here and is not reported. A stream that was not captured returns
// at once.
void read_all(Handle& pipe, std::string& text) {
    if (!pipe.valid()) return;
    std::vector<char> buf(65536);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(pipe.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) || n == 0) break;
        text.append(buf.data(), n);
    }
    pipe.reset();
}

}  // namespace

Result<fs::path> find_program(std::string_view program) {
    if (program.empty()) return code_error(ERROR_FILE_NOT_FOUND);
    if (names_a_place(program)) return path_from_utf8(program);
    std::string name(program);
    // Only a name without a dot gets the ending: tool becomes tool.exe, while tool.cmd and my.tool
    // are searched for as given.
    if (name.find('.') == std::string::npos) name += ".exe";
    auto found = search::each_folder(env_var("PATH").value_or(""), ';', [&](std::string_view dir) {
        std::optional<fs::path> candidate;
        // Empty PATH entries are skipped here, where the POSIX half takes them as the current
        // folder.
        if (!dir.empty()) candidate = path_from_utf8(dir) / path_from_utf8(name);
        if (candidate && !is_file(*candidate)) candidate.reset();
        return candidate;
    });
    if (found) return *found;
    return code_error(ERROR_FILE_NOT_FOUND);
}

Result<Finished> run_wait(const Command& command) {
    Streams s;
    auto process = spawn(command, s);
    if (!process) return std::move(process).take_error();
    Finished done;
    // Both pipes are read at once, so that a child filling one never blocks
    // while we wait on the other.
    std::thread err_reader;
    try {
        if (s.err_read.valid()) err_reader = std::thread([&] { read_all(s.err_read, done.err); });
    } catch (const std::exception&) {
        // Without the reader the child could block for good on a full error pipe, so it is ended.
        TerminateProcess(process->get(), 1);
        return code_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    read_all(s.out_read, done.out);
    // The thread writes into done.err, so it must finish before done is returned.
    if (err_reader.joinable()) err_reader.join();
    if (WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process->get(), &code)) return last_error();
    // Windows exit codes are unsigned 32-bit values, so large ones turn negative: 0xC0000005
    // becomes -1073741819.
    done.code = static_cast<int>(code);
    return done;
}

Result<void> start_detached(const Command& command) {
    const Command c = search::detached(command);
    Streams s;
    auto process = spawn(c, s);
    if (!process) return std::move(process).take_error();
    return {};  // the handle closes here: the process is let go
}

Result<fs::path> current_exe() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return last_error();
        // A path that does not fit is cut off and the full buffer size returned, so only a smaller
        // n proves that it is complete. Otherwise the buffer doubles, from 260 to 520 to 1040
        // characters, and the call is repeated.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vlk_platform
