#pragma once

#include <string>

namespace vorlix_testing {

// What went wrong in the file system, named by what happened: Linux and Windows
// report the same event under different codes.
enum class OsError {
    missing,          // no file or folder of that name
    denied,           // the system refuses access
    file_in_the_way,  // a file stands where a folder must go
    through_a_file,   // a path leads on from a file as if it were a folder
    folder_in_the_way,  // a folder stands where a file must go
};

// The system's text for it, as the platform layer ends its messages with it.
std::string os_text(OsError what);

}  // namespace vorlix_testing
