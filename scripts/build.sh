#!/usr/bin/env bash
# Builds both: the Windows program and its Win32 test programs (build/windows), and the native
# core, unit tests and handset simulator (build/native), whose test list includes the Wine runs;
# and the fuzz targets, built with clang (build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/windows -j "$jobs"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug -DZORVAK_WINDOWS_BUILD_DIR="$PWD/build/windows"
cmake --build build/native -j "$jobs"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DZORVAK_FUZZ=ON
cmake --build build/fuzz -j "$jobs"
echo "Windows program: $PWD/build/windows/zorvak8-upgrade.exe"
echo "SHA-256: $(sha256sum build/windows/zorvak8-upgrade.exe | cut -d' ' -f1)"
