#!/usr/bin/env bash
# Installs every package the builds, tests, robustness checks, sample run and
# benchmark need on a Debian machine: the native toolchain, GoogleTest's
# sources, the MinGW-w64 cross compiler (posix threads), Wine to run the
# Windows test program, clang with compiler-rt and LLVM's OpenMP runtime for
# the fuzz targets and the ThreadSanitizer run, and GNU time for the
# benchmark. The one list of packages of the project. Skips the install when
# all is there; as root it runs apt-get itself, otherwise through sudo.
set -euo pipefail

packages=(cmake ninja-build g++ googletest libgtest-dev g++-mingw-w64-x86-64-posix wine wine64
  clang libclang-rt-14-dev libomp-14-dev time)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
