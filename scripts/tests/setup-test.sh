#!/usr/bin/env bash
# scripts/setup.sh on the host, beside stand-ins of apt and of the scripts it calls, on a machine that refuses
# 32-bit programs but gives them a namespace of their own, where only qemu-i386 is missing: it tries the Debian
# sources of the release's main among the machine's package sources in turn, whatever else is there and passing over
# an installation disc, and fetches the emulator from the first that serves it; where none does, it says why, goes
# on and ends with 0, and scripts/i686-runs.sh answers "none: " naming the emulator (which ./test.sh's closing line
# repeats). Usage: setup-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin"
cp "$src/scripts/setup.sh" "$src/scripts/i686-runs.sh" "$work/scripts/"
export KAVOR_SETUP_TEST_DIR=$work KAVOR_QEMU_I386=$work/libexec/qemu-i386
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# The kernel refuses 32-bit programs and gives the namespace; 32-bit Wine starts there once the emulator is there.
printf '#!/bin/sh\nexit 1\n' > "$work/scripts/runs-32bit.sh"
cat > "$work/scripts/i386-namespace.sh" <<'EOF'
#!/bin/sh
case "$1" in --can) exit 0 ;; --probe) [ -x "$KAVOR_QEMU_I386" ] ;; *) exit 2 ;; esac
EOF
# wine32 is installed.
printf '#!/bin/sh\nexit 0\n' > "$work/bin/wine"
printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
# apt's view of the machine's sources: the file "policy", or "policy.unfetched" until the machine's lists are fetched.
cat > "$work/bin/apt-cache" <<'EOF'
#!/bin/sh
dir=$KAVOR_SETUP_TEST_DIR
[ "$1" = policy ] || exit 100
if [ -e "$dir/policy.unfetched" ] && [ ! -e "$dir/machine-updated" ]; then cat "$dir/policy.unfetched"; else cat "$dir/policy"; fi
EOF
# apt-get on the machine's sources notes the call; on a source list of the set-up's own ("private") it notes what it
# does with the list. A source is a folder of this test (below), and apt reaches no other; its update or its download
# fails where the file "fails" has a line "FOLDER/update" or "FOLDER/download".
cat > "$work/bin/apt-get" <<'EOF'
#!/bin/bash
dir=$KAVOR_SETUP_TEST_DIR
list=""
verb=""
while [ $# -gt 0 ]; do
  case "$1" in
    -o) [[ $2 == Dir::Etc::SourceList=* ]] && list=${2#*=}; shift ;;
    -*) ;;
    *) [ -n "$verb" ] || verb=$1 ;;
  esac
  shift
done
if [ -z "$list" ]; then
  echo "machine $verb" >> "$dir/apt.log"
  [ "$verb" != update ] || touch "$dir/machine-updated"
  exit 0
fi
entry=$(cat "$list")
echo "private $verb: $entry" >> "$dir/apt.log"
read -r _ uri _ <<<"$entry"
folder=${uri#"file:$dir/sources/"}
if [ "$folder" = "$uri" ] || grep -qxF "$folder/$verb" "$dir/fails" 2>/dev/null; then
  echo "E: Failed to $verb from $uri" >&2
  exit 100
fi
[ "$verb" != download ] || : > qemu-user_10.0_amd64.deb
EOF
cat > "$work/bin/dpkg-deb" <<'EOF'
#!/bin/sh
[ "$1" = -x ] && [ -f "$2" ] || exit 2
mkdir -p "$3/usr/bin" && printf '#!/bin/sh\n' > "$3/usr/bin/qemu-i386"
EOF
chmod +x "$work"/scripts/*.sh "$work"/bin/*
export PATH="$work/bin:$PATH"

# A package list as apt-cache policy shows it: URI, suite/component and the fields of its release.
source_of() {
  printf ' 500 %s %s amd64 Packages\n     release %s\n     origin %s\n' "$1" "$2" "$3" "${1#file:}"
}
# The sources are folders of this test (file: URIs): the set-up needs no archive, only what apt names.
debian=file:$work/sources/debian
third=file:$work/sources/third-party
# A third party that names its suite after the release and sorts first, then Debian's security and updates
# suites, then the release's main.
third_party_first="Package files:
 100 /var/lib/dpkg/status
     release a=now
$(source_of "$third" "$codename/main" "v=1,o=Third Party,a=stable,n=$codename,l=Third Party Tools,c=main,b=amd64")
$(source_of "file:$work/sources/debian-security" "$codename-security/main" \
    "v=12,o=Debian,a=oldstable-security,n=$codename-security,l=Debian-Security,c=main,b=amd64")
$(source_of "file:$work/sources/debian-updates" "$codename-updates/main" \
    "v=12-updates,o=Debian,a=oldstable-updates,n=$codename-updates,l=Debian,c=main,b=amd64")
$(source_of "$debian" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=amd64")
Pinned packages:"
# A one-line entry in sources.list of a local mirror, the machine's only source (apt shows it as it shows a deb822
# entry: the set-up reads no source file itself).
one_line="Package files:
 100 /var/lib/dpkg/status
     release a=now
$(source_of "file:$work/sources/local-mirror" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=i386")
Pinned packages:"
unfetched="Package files:
 100 /var/lib/dpkg/status
     release a=now
Pinned packages:"
# Debian serves another release's main and this release's contrib only; the third party serves this release's main.
no_debian="Package files:
$(source_of "$third" "$codename/main" "v=1,o=Third Party,a=stable,n=$codename,l=Third Party Tools,c=main,b=amd64")
$(source_of "$debian" "other/main" "v=99,o=Debian,a=testing,n=other,l=Debian,c=main,b=amd64")
$(source_of "$debian" "$codename/contrib" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=contrib,b=amd64")
Pinned packages:"
# Two Debian sources, each shown for both architectures: first a local mirror of the release alone (whose backports
# suite is missing), then the archive. The folders' names sort the other way round.
mirror_first="Package files:
 100 /var/lib/dpkg/status
     release a=now
$(source_of "file:$work/sources/local-mirror" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=amd64")
$(source_of "$debian" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=amd64")
$(source_of "file:$work/sources/local-mirror" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=i386")
$(source_of "$debian" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=i386")
Pinned packages:"
# The installation disc first (its URI holds spaces, and it shows no origin), then the archive.
disc=" 500 cdrom:[Debian GNU/Linux 12.5.0 _${codename^}_ - Official amd64 DVD Binary-1 20240210-11:28]/ $codename/main amd64 Packages
     release v=12.5,o=Debian,a=stable,n=$codename,l=Debian,c=main,b=amd64"
disc_first="Package files:
 100 /var/lib/dpkg/status
     release a=now
$disc
$(source_of "$debian" "$codename/main" "v=12.15,o=Debian,a=oldstable,n=$codename,l=Debian,c=main,b=amd64")
Pinned packages:"
disc_only="Package files:
$disc
Pinned packages:"

fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
none="none: this machine refuses 32-bit programs and qemu-i386, the emulator that starts 32-bit Wine in a namespace, is not installed"
# Each case: its name | apt's view | apt's view before the machine's lists are fetched (variables' names) | what
# fails in which source's folder | the folders whose backports suite the set-up tries, in turn | the reason it gives
# for going on without the emulator, or nothing where the last folder it tries serves it.
cases=(
  "a third-party source that sorts first|third_party_first|||debian|"
  "a one-line entry of a local mirror|one_line|||local-mirror|"
  "package lists never fetched|third_party_first|unfetched||debian|"
  "no Debian source of the release's main|no_debian||||no Debian source of $codename main among the machine's package sources"
  "a download that fails|third_party_first||debian/download|debian|qemu-user of $codename-backports could not be downloaded from $debian"
  "a local mirror that serves the backports suite before the archive|mirror_first|||local-mirror|"
  "a local mirror without the backports suite before the archive|mirror_first||local-mirror/update|local-mirror debian|"
  "the installation disc before the archive|disc_first|||debian|"
  "the installation disc alone|disc_only||||no Debian source of $codename main among the machine's package sources that can serve $codename-backports (a cdrom: one cannot)"
  "every source failing|mirror_first||local-mirror/update debian/download|local-mirror debian|qemu-user of $codename-backports could not be downloaded from file:$work/sources/local-mirror or $debian"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name policy before fails tried why <<<"$c"
  policy=${!policy}
  [ -z "$before" ] || before=${!before}
  rm -rf "$work/libexec" "$work/apt.log" "$work/machine-updated" "$work/policy.unfetched" "$work/fails"
  printf '%s\n' "$policy" > "$work/policy"
  [ -z "$before" ] || printf '%s\n' "$before" > "$work/policy.unfetched"
  [ -z "$fails" ] || tr " " "\n" <<<"$fails" > "$work/fails"
  out=$("$work/scripts/setup.sh" 2>&1); code=$?
  log=$(cat "$work/apt.log" 2>/dev/null)
  runs=$("$work/scripts/i686-runs.sh")
  lists=$(grep '^private update: ' <<<"$log")
  want=""
  for folder in $tried; do
    want+="${want:+$'\n'}private update: deb file:$work/sources/$folder $codename-backports main"
  done
  check "$name: setup exits 0 (got $code): $out" '[ $code = 0 ]'
  check "$name: the backports suite is tried on ${tried:-no source}, in this order: $log" '[ "$lists" = "$want" ]'
  if [ -z "$why" ]; then
    check "$name: qemu-i386 is installed" '[ -x "$KAVOR_QEMU_I386" ]'
    check "$name: the i686 tests run in the namespace (i686-runs.sh: $runs)" '[ "$runs" = namespace ]'
  else
    check "$name: the set-up says why it goes on without qemu-i386: $out" \
      'grep -qxF "setup: qemu-i386 could not be had ($why): the i686 flavour'"'"'s tests cannot run here; only its binaries are checked" <<<"$out"'
    check "$name: qemu-i386 is not installed" '[ ! -e "$KAVOR_QEMU_I386" ]'
    check "$name: i686-runs.sh names the missing emulator: $runs" '[[ $runs == "$none"* ]]'
    [ -n "$tried" ] || check "$name: nothing is downloaded: $log" '! grep -q "^private" <<<"$log"'
  fi
  [ -z "$before" ] || check "$name: the machine's lists are fetched first: $log" \
    '[ "$(head -1 <<<"$log")" = "machine update" ]'
done
exit $fail
