#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Idempotent: does nothing when all is there.
# Both flavours are always built, so both mingw-w64 compilers are needed; 64-bit Wine runs the x86_64 flavour's
# tests everywhere. The i386 architecture and wine32 (a large download) come only where the kernel runs 32-bit
# programs.
# Usage: scripts/setup.sh [--list]   (--list prints what it would install, one line, and installs nothing)
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
updated=0
list=0
[ "${1:-}" = --list ] && list=1
missing=()
install() {
  [ $# -gt 0 ] || return 0
  if [ $list = 1 ]; then missing+=("$@"); return 0; fi
  echo "setup: installing $*"
  if [ $updated = 0 ]; then $SUDO apt-get update -qq; updated=1; fi
  $SUDO apt-get install -y -q "$@" >/dev/null
}

# The 32-bit probe assembles a tiny program with the host's binutils.
have_cmd as || install binutils

need=()
have_cmd i686-w64-mingw32-g++-posix   || need+=(g++-mingw-w64-i686)
have_cmd x86_64-w64-mingw32-g++-posix || need+=(g++-mingw-w64-x86-64)
have_cmd cmake    || need+=(cmake)
have_cmd ninja    || need+=(ninja-build)
have_cmd widl     || need+=(wine64-tools)
have_cmd xvfb-run || need+=(xvfb xauth)
have_cmd file     || need+=(file)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
# widl's type libraries import stdole2.tlb of the flavour.
[ -f /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/stdole2.tlb ] || need+=(libwine)
install "${need[@]}"

if scripts/runs-32bit.sh; then
  if ! have_pkg wine32:i386 || ! have_cmd wine; then
    if [ $list = 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    install wine wine32:i386
  fi
fi
if [ $list = 1 ]; then echo "${missing[*]:-}"; exit 0; fi
[ $updated = 0 ] || echo "setup: done"
