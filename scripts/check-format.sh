#!/usr/bin/env bash
# Fails, naming the files, when any committed C or C++ source differs from what clang-format
# makes of it with the committed .clang-format. With --fix it reformats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
    clang-format -i "${sources[@]}"
    exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
    clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if ((${#unformatted[@]})); then
    printf 'not formatted: %s\n' "${unformatted[@]}"
    echo "run scripts/check-format.sh --fix"
    exit 1
fi
echo "formatting: ${#sources[@]} files as .clang-format says"
