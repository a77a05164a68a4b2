#!/usr/bin/env bash
# Builds the Windows program afresh in build/package and packs it for release:
# build/release/zorvak8-upgrade-<version>.zip with the exe, README.txt, NOTICES.txt and
# SHA256SUMS.txt. Arguments go to CMake, e.g. -DZORVAK_IMAGE=other.hex -DZORVAK_IMAGE_VERSION=V2.008
# or -DZORVAK_PROGRAM_REVISION=1 (the zip is then ...-V2.007-r1.zip); they stay in build/package
# only until the next package, and never reach build/windows.
#
# The tree must be committed (ZORVAK_ALLOW_DIRTY=1 packs it anyway, as ...-dirty.zip): the check
# comes first, so a refusal costs no build.
#
# Signing (docs/release.md): with ZORVAK_SIGN_PFX naming a .pfx file and ZORVAK_SIGN_PASSWORD
# holding its password, the exe is signed before the checksums are taken.
set -euo pipefail
cd "$(dirname "$0")/.."
# build/release holds the last run's package only: a run that fails at any step, the configure and
# the build included, leaves no earlier zip there to be published as its result.
rm -f build/release/zorvak8-upgrade-*.zip build/release/zorvak8-upgrade-*.zip.part
python3 scripts/make_release.py --check-tree
cmake --preset release --fresh "$@"
cmake --build --preset release -j 2
