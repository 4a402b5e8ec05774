# Windows builds link every dependency statically from the prefix scripts/setup-windows
# makes. CMake's find modules describe shared libraries: here the imported targets get
# what a static library needs besides itself (its own dependencies, the system
# libraries, and the defines that stop its headers from declaring DLL imports).
# Included from the top level before the subfolders, so their find_package calls reuse
# these targets.
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(zstd CONFIG REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
find_package(CURL REQUIRED)
find_package(LibArchive REQUIRED)

set_property(TARGET LibLZMA::LibLZMA APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)

# FindOpenSSL adds ws2_32 and crypt32 for static libraries; libcrypto also uses gdi32.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES gdi32)

set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  LibLZMA::LibLZMA zstd::libzstd_static BZip2::BZip2 ZLIB::ZLIB bcrypt)

set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB ws2_32 crypt32 bcrypt advapi32)
