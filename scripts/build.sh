#!/usr/bin/env bash
# Builds both: the Windows program and its Win32 test programs (build/windows), and the native
# core, unit tests and handset simulator (build/native), whose test list includes the Wine runs;
# and the fuzz targets, built with clang (build/fuzz). The folders and options are the presets'
# (CMakePresets.json).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

for preset in windows native fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
done
echo "Windows program: $PWD/build/windows/zorvak8-upgrade.exe"
echo "SHA-256: $(sha256sum build/windows/zorvak8-upgrade.exe | cut -d' ' -f1)"
