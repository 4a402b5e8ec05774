#pragma once

#include "release_manifest/format.hpp"
#include "vlk_platform/files.hpp"

namespace release_manifest {

// The digest of what remains to be read from an open file.
Result<Digest> digest_open_file(vlk_platform::File& file);

}  // namespace release_manifest
