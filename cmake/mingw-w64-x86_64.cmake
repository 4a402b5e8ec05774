# Cross-builds for Windows x64 with Debian's mingw-w64 (posix threads), against the
# static dependency prefix that scripts/setup-windows builds:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVORLIX_WINDOWS_PREFIX="$(scripts/windows-prefix)" ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vorlix_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vorlix_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vorlix_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_vorlix_triple}-windres)
set(CMAKE_AR ${_vorlix_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_vorlix_triple}-ranlib CACHE FILEPATH "")

# try_compile projects get a copy of this file but not the cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLIX_WINDOWS_PREFIX VORLIX_WINDOWS_PREFIX_FILLING)
if(NOT VORLIX_WINDOWS_PREFIX AND DEFINED ENV{VORLIX_WINDOWS_PREFIX})
  set(VORLIX_WINDOWS_PREFIX "$ENV{VORLIX_WINDOWS_PREFIX}")
endif()
if(NOT VORLIX_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set VORLIX_WINDOWS_PREFIX to the dependency prefix (scripts/windows-prefix prints it)")
endif()
# scripts/setup-windows builds the dependencies themselves with this file while the
# prefix is still being filled.
if(NOT EXISTS "${VORLIX_WINDOWS_PREFIX}/.complete" AND NOT VORLIX_WINDOWS_PREFIX_FILLING)
  message(FATAL_ERROR "No finished dependency prefix at ${VORLIX_WINDOWS_PREFIX}: run scripts/setup-windows")
endif()
set(VORLIX_WINDOWS_PREFIX "${VORLIX_WINDOWS_PREFIX}" CACHE PATH "Windows dependency prefix")

# A new prefix (other dependency versions) in an existing build folder: forget what was
# found in the old one, so nothing links against it any more.
if(DEFINED CACHE{_VORLIX_WINDOWS_PREFIX_FOUND_IN}
   AND NOT "$CACHE{_VORLIX_WINDOWS_PREFIX_FOUND_IN}" STREQUAL "${VORLIX_WINDOWS_PREFIX}")
  get_cmake_property(_vorlix_cached CACHE_VARIABLES)
  foreach(_var IN LISTS _vorlix_cached)
    string(FIND "$CACHE{${_var}}" "$CACHE{_VORLIX_WINDOWS_PREFIX_FOUND_IN}" _at)
    # pkg-config's results are checked again only when its markers are gone.
    if(_at GREATER -1 OR _var MATCHES "^__pkg_config_checked_")
      unset(${_var} CACHE)
    endif()
  endforeach()
endif()
set(_VORLIX_WINDOWS_PREFIX_FOUND_IN "${VORLIX_WINDOWS_PREFIX}" CACHE INTERNAL "")

# Libraries, headers and package files come from the prefix alone, never from the
# Linux system; programs (pkg-config, wine) from the host.
set(CMAKE_FIND_ROOT_PATH "${VORLIX_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH "${VORLIX_WINDOWS_PREFIX}")

# pkg-config reads only the prefix's package files; its paths already hold the
# prefix, so no sysroot is prepended.
set(ENV{PKG_CONFIG_LIBDIR} "${VORLIX_WINDOWS_PREFIX}/lib/pkgconfig:${VORLIX_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Every dependency is a static library: pkg-config must hand over their private
# dependencies too.
set(PKG_CONFIG_ARGN --static)

# Only static libraries exist in the prefix; prefer them over any import library.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

# The executables carry the compiler's runtime, so they run under Wine without
# copying its DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# CTest and gtest_discover_tests run the test executables through Wine.
find_program(VORLIX_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VORLIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VORLIX_WINE}")
endif()
