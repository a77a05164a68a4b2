#!/usr/bin/env bash
# Builds the Windows program and packs it for release: build/release/zorvak8-upgrade-<version>.zip
# with the exe, SHA256SUMS and a readme. Arguments go to CMake, e.g. -DZORVAK_IMAGE_VERSION=V2.007.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build/windows -j 2 --target release
