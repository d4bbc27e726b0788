#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine. Idempotent: does nothing when all is there.
# Both flavours are always built, so both mingw-w64 compilers are needed; 64-bit Wine runs the x86_64 flavour's
# tests everywhere. The flavour that ships, i686, runs under 32-bit Wine: the i386 architecture and wine32 (a large
# download) come where the kernel runs 32-bit programs, and where it refuses them but gives a user namespace with a
# binfmt_misc of its own (scripts/i386-namespace.sh). There also an i386 user-mode emulator that starts Wine:
# qemu-i386 of the qemu-user package of the release's backports suite, taken from its .deb into
# /usr/local/libexec/kavor/ (Debian 12's own qemu-i386 cannot start Wine). The .deb is fetched with a source list of
# its own, on each Debian source among the machine's own package sources in turn; the machine's own sources stay as
# they are, and nothing is registered for the machine: 32-bit programs still run only inside such a namespace. Where
# the emulator cannot be had, the set-up says why and goes on: the i686 flavour's binaries are then only checked.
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
qemu=${KAVOR_QEMU_I386:-/usr/local/libexec/kavor/qemu-i386}
# The Debian sources among the machine's own package sources: those that serve the release's main, as apt sees them
# (one-line and deb822 sources alike; a third-party source is passed over, whatever its name or place). One URI a
# line, each once, in apt's order.
debian_source() {
  # Each package list is a line "PRIORITY URI SUITE/COMPONENT ARCH Packages" and then "release FIELD=VALUE,...". The
  # URI is all between the priority and the suite: a cdrom: source's URI holds spaces.
  apt-cache policy 2>/dev/null | awk -v codename="$1" '
    $1 ~ /^-?[0-9]+$/ && NF >= 4 {
      uri = $0
      sub(/^ *-?[0-9]+ /, "", uri)
      sub(/ [^ ]+ [^ ]+ Packages$/, "", uri)
      next
    }
    $1 == "release" && uri != "" {
      fields = $0
      sub(/^ *release /, "", fields)
      n = split(fields, field, ",")
      debian = 0; release = 0; main = 0
      for (i = 1; i <= n; i++) {
        if (field[i] == "o=Debian") debian = 1
        if (field[i] == "n=" codename) release = 1
        if (field[i] == "c=main") main = 1
      }
      if (debian && release && main && !(uri in seen)) { seen[uri] = 1; print uri }
      uri = ""
    }'
}
# Fetches qemu-i386 from qemu-user of the release's backports suite into $qemu, trying the machine's Debian sources
# in turn until one serves it (a local mirror may lack the suite; an installation disc, cdrom:, never has it).
# Where none does, `why` says why; the rest of the set-up goes on.
why=""
fetch_qemu() {
  local codename suite listed mirror dir try=0 tried="" got=""
  local -a mirrors apt_private
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  suite=$codename-backports
  listed=$(debian_source "$codename")
  # A machine whose package lists were never fetched shows apt no source at all yet.
  if [ -z "$listed" ] && [ $updated = 0 ]; then
    $SUDO apt-get update -qq || true
    updated=1
    listed=$(debian_source "$codename")
  fi
  if [ -z "$listed" ]; then
    why="no Debian source of $codename main among the machine's package sources"
    return 1
  fi
  mapfile -t mirrors <<<"$listed"
  have_cmd dpkg-deb || install dpkg
  qemu_work=$(mktemp -d)
  trap 'rm -rf "$qemu_work"' EXIT
  for mirror in "${mirrors[@]}"; do
    [[ $mirror != cdrom:* ]] || continue
    try=$((try + 1))
    tried=${tried:+$tried, }$mirror
    dir=$qemu_work/$try
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
    echo "deb $mirror $suite main" > "$dir/sources.list"
    apt_private=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                 -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" -o APT::Sandbox::User="$(id -un)")
    if apt-get "${apt_private[@]}" -qq update &&
       (cd "$dir" && apt-get "${apt_private[@]}" -qq download "qemu-user/$suite"); then
      got=$dir
      break
    fi
  done
  if [ $try = 0 ]; then
    why="no Debian source of $codename main among the machine's package sources that can serve $suite"
    why+=" (a cdrom: one cannot)"
    return 1
  fi
  if [ -z "$got" ]; then
    [[ $tried != *", "* ]] || tried="${tried%, *} or ${tried##*, }"
    why="qemu-user of $suite could not be downloaded from $tried"
    return 1
  fi
  if ! dpkg-deb -x "$got"/qemu-user_*.deb "$qemu_work/unpacked" ||
     [ ! -f "$qemu_work/unpacked/usr/bin/qemu-i386" ]; then
    why="the downloaded qemu-user of $suite holds no usr/bin/qemu-i386"
    return 1
  fi
  if ! $SUDO env install -D -m 755 "$qemu_work/unpacked/usr/bin/qemu-i386" "$qemu"; then
    why="it could not be installed into ${qemu%/*}"
    return 1
  fi
}
if [ "$i686" = namespace ] && [ ! -x "$qemu" ]; then
  if [ $list = 1 ]; then
    missing+=("qemu-i386 (from qemu-user of the backports suite)")
  else
    echo "setup: installing qemu-i386 (from qemu-user of the backports suite) into ${qemu%/*}"
    if fetch_qemu; then
      updated=1
    else
      echo "setup: qemu-i386 could not be had ($why): the i686 flavour's tests cannot run here; only its" \
           "binaries are checked"
    fi
  fi
fi
if [ $list = 1 ]; then echo "${missing[*]:-}"; exit 0; fi
[ $updated = 0 ] || echo "setup: done"
