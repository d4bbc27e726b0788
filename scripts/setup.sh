#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Idempotent: does nothing when all is there.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
have_cmd cmake   || need+=(cmake)
have_cmd ninja   || need+=(ninja-build)
have_cmd widl    || need+=(wine64-tools)
have_cmd xvfb-run || need+=(xvfb xauth)
have_cmd file    || need+=(file)
have_pkg wine    || need+=(wine)
have_pkg wine32:i386 || need+=(wine32)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
echo "setup: installing ${need[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -q "${need[@]}" >/dev/null
echo "setup: done"
