#!/usr/bin/env bash
# Builds the Windows program afresh in build/package and packs it for release:
# build/release/zorvak8-upgrade-<version>.zip with the exe, SHA256SUMS and a readme. Arguments go to
# CMake, e.g. -DZORVAK_IMAGE=other.hex -DZORVAK_IMAGE_VERSION=V2.008; they stay in build/package
# only until the next package, and never reach build/windows.
#
# Signing (docs/release.md): with ZORVAK_SIGN_PFX naming a .pfx file and ZORVAK_SIGN_PASSWORD
# holding its password, the exe is signed before the checksums are taken.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release --fresh "$@"
cmake --build --preset release -j 2
