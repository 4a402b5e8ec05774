#pragma once

#include <string>
#include <string_view>

#include "release_manifest/build.hpp"
#include "release_manifest/format.hpp"
#include "release_manifest/sign.hpp"
#include "release_manifest/tree.hpp"

namespace release_manifest {

// The release verification key built into this program. An unusable built-in
// key stops the program: nothing could ever be trusted with it.
VerifyingKey release_key();
// The built-in key's PEM text, as configured at build time.
std::string_view release_key_pem();

std::string manifest_url(std::string_view bundle_url);
std::string signature_url(std::string_view bundle_url);

}  // namespace release_manifest
