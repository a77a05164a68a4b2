#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, if any is missing. Run as root.
set -euo pipefail

packages=(
    cmake make g++ libgtest-dev python3                       # native build and unit tests
    clang clang-format                                        # the fuzz targets, the format check
    libclang-rt-dev                                           # libFuzzer and the sanitizers' runtimes, as clang's
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64      # cross build for Windows
    mingw-w64-x86-64-dev
    wine wine64 xvfb x11-utils xauth imagemagick              # running and looking at the program
    fonts-wine                                                # Wine's Marlett (the close box) and Tahoma
    fonts-liberation                                          # Arial's metric twin, for the program's labels
    osslsigncode openssl                                      # signing a release, and the signing test
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || true  # a stale list is still worth a try
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
