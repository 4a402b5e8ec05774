#pragma once

#include <string>

#include "release_manifest/format.hpp"

namespace release_manifest {

// The digest of what remains to be read from an open descriptor.
Result<Digest> digest_fd(int fd);
// The system's text for an errno value.
std::string errno_text(int code);

}  // namespace release_manifest
