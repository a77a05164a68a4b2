#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds both builds and runs every test: unit tests, asset checks,
# short fuzz runs, the Win32-level tests and the end-to-end upgrades under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
ctest --preset fuzz
ctest --preset native
