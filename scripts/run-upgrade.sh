#!/usr/bin/env bash
# Builds the program and upgrades a simulated handset with it under Wine, start to finish,
# in a virtual display; screenshots of each screen land in build/screens/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
python3 tools/demo_upgrade.py "$@"
