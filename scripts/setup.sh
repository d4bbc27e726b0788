#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Idempotent: does nothing when all is there.
# Both flavours are always built, so both mingw-w64 compilers are needed; 64-bit Wine runs the x86_64 flavour's
# tests everywhere. The flavour that ships, i686, runs under 32-bit Wine: the i386 architecture and wine32 (a large
# download) come where the kernel runs 32-bit programs, and where it refuses them but gives a user namespace with a
# binfmt_misc of its own (scripts/i386-namespace.sh). There also an i386 user-mode emulator that starts Wine:
# qemu-i386 of the qemu-user package of the release's backports suite, taken from its .deb into
# /usr/local/libexec/kavor/ (Debian 12's own qemu-i386 cannot start Wine). The .deb is fetched with a source list of
# its own, on the mirror the machine already uses; the machine's own sources stay as they are, and nothing is
# registered for the machine: 32-bit programs still run only inside such a namespace.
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

# How the i686 flavour can run here: natively, in a namespace of its own, or not at all.
i686=$(scripts/i686-runs.sh --can)
if [ "$i686" != "${i686#none}" ] && [ $list = 0 ]; then
  echo "setup: the i686 flavour's tests cannot run here (${i686#none: }); only its binaries are checked"
fi
if [ "$i686" = native ] || [ "$i686" = namespace ]; then
  if ! have_pkg wine32:i386 || ! have_cmd wine; then
    if [ $list = 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      updated=0
    fi
    install wine wine32:i386
  fi
fi
qemu=/usr/local/libexec/kavor/qemu-i386
if [ "$i686" = namespace ] && [ ! -x "$qemu" ]; then
  if [ $list = 1 ]; then
    missing+=("qemu-i386 (from qemu-user of the backports suite)")
  else
    echo "setup: installing qemu-i386 (from qemu-user of the backports suite) into ${qemu%/*}"
    have_cmd dpkg-deb || install dpkg
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")-backports"
    mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 !~ /^\[/ {print $2; exit} $1 == "deb" && $2 ~ /^\[/ {print $3; exit}' \
                                  /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
    echo "deb $mirror $suite main" > "$work/sources.list"
    apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User="$(id -un)")
    apt-get "${apt_private[@]}" -qq update
    (cd "$work" && apt-get "${apt_private[@]}" -qq download "qemu-user/$suite")
    dpkg-deb -x "$work"/qemu-user_*.deb "$work/unpacked"
    $SUDO env install -D -m 755 "$work/unpacked/usr/bin/qemu-i386" "$qemu"
    updated=1
  fi
fi
if [ $list = 1 ]; then echo "${missing[*]:-}"; exit 0; fi
[ $updated = 0 ] || echo "setup: done"
