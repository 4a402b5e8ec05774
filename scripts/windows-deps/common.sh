# Shared by scripts/setup-windows and scripts/windows-prefix: which Linux packages the
# Windows dependencies follow, and where the prefix built from them lives.

# The Linux -dev package whose source each Windows library is built from.
windows_dep_packages=(
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libarchive-dev libsodium-dev libssl-dev
  libcurl4-openssl-dev libglfw3-dev libimgui-dev libutf8proc-dev libfmt-dev libspdlog-dev
  libpng-dev libstb-dev libgtest-dev
)
windows_toolchain_packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
)

windows_deps_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
windows_repo_dir=$(cd "$windows_deps_dir/../.." && pwd)

# "<dev package> <source package> <source version>" for each dependency; "-" where the
# Linux package is not installed.
windows_dep_versions() {
  local p line
  for p in "${windows_dep_packages[@]}"; do
    line=$(dpkg-query -W -f='${source:Package} ${source:Version} ${Status}' "$p" 2>/dev/null || true)
    if [[ "$line" == *" install ok installed" ]]; then
      echo "$p ${line% install ok installed}"
    else
      echo "$p - -"
    fi
  done
}

windows_toolchain_versions() {
  local p
  for p in "${windows_toolchain_packages[@]}"; do
    echo "$p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo -)"
  done
}

# The prefix changes with the dependency versions, the cross compiler and the scripts
# and toolchain file that build it.
windows_prefix_key() {
  {
    windows_dep_versions
    windows_toolchain_versions
    cat "$windows_repo_dir/scripts/setup-windows" "$windows_deps_dir"/*.sh \
      "$windows_repo_dir/cmake/mingw-w64-x86_64.cmake"
  } | sha256sum | cut -c1-12
}

windows_deps_root() {
  echo "${VORLIX_WINDOWS_DEPS:-$HOME/.cache/vorlix-windows}"
}

windows_prefix_path() {
  echo "$(windows_deps_root)/$(windows_prefix_key)"
}
