#!/usr/bin/env bash
# Checks that includes run one way:
#   foundation <- comkit/idl/winkit/axkit <- dtm <- DeviceModel <- DeviceDescription <- kavor
# with offline beside, over foundation and the kits. The table below is the whole order, the exceptions below it
# the only files that step out of it, each with its reason. Runs on the host, not in Wine.
#
# Every include of every source (.h .hpp .inl .c .cpp .rc .idl) in a top folder that has a CMakeLists.txt is
# resolved to the file it names, as the compiler finds it: beside the including file, from the top of the tree,
# a header widl generates from an .idl of the tree (fdt100.h -> idl/fdt100.idl), or else through a component's
# own include folder (offline's "areas/X.h", a tests/ folder's "PersistenceFakes.h"): the one file of the tree
# whose path ends in the name, preferring the including file's folder. Names found nowhere in the tree (system
# headers, GoogleTest) are not checked.
# Usage: check-includes.sh [SOURCE_DIR]
set -uo pipefail
src=${1:-$(dirname "$0")/..}
cd "$src" || exit 2

kits="comkit idl winkit axkit"
# folder: the folders its files may include besides their own.
order=(
  "foundation:"
  "comkit: foundation $kits"
  "idl: foundation $kits"
  "winkit: foundation $kits"
  "axkit: foundation $kits"
  "dtm: foundation $kits"
  "DeviceModel: foundation $kits dtm"
  "DeviceDescription: foundation $kits dtm DeviceModel"
  "kavor: foundation $kits dtm DeviceModel DeviceDescription"
  # Beside the DTM layers: the control module stands on the kits and meets the DTM only through the FDT interfaces.
  "offline: foundation $kits"
  # The shared test main and waits of every test program.
  "testkit: foundation"
  # The support of the benchmarks.
  "bench: foundation"
  # The test bench plays the frame and the device: it uses product headers up to the device description (the
  # device model's packed-ASCII coding, the device identity); it meets Kavor.dll and KavorOffline.dll only
  # through their COM interfaces, as a frame does, so it includes nothing of kavor/ or offline/. Its waits keep the
  # tests' one limit (testkit/Wait.h).
  "testbench: foundation $kits dtm DeviceModel DeviceDescription testkit"
)
# Test code (a file in a tests/ or bench/ folder) may also include the test support: the shared test main and
# waits, the benchmarks' support, and the frame and device of the test bench. Product code includes none of them.
test_support="testkit bench testbench"

# including file: included file (as resolved): the reason it steps out of the order
exceptions=(
  "foundation/ProgressTicker.cpp: dtm/IDTMNotification.h: the progress ticker reports through the DTM's notification interface"
  "foundation/tests/ProgressTickerTests.cpp: dtm/IDTMNotification.h: the progress ticker's test receives its reports"
  "DeviceModel/tests/FrameHartPath.h: kavor/HartAccessAdapter.h: the device model's HART tests also run over the frame path, through the device DTM core's HART access"
)

folders=()
for d in */; do
  d=${d%/}
  [ -f "$d/CMakeLists.txt" ] && folders+=("$d")
done
if [ ${#folders[@]} -eq 0 ]; then
  echo "no sources found under $src"; exit 2
fi

sources=(-name '*.h' -o -name '*.hpp' -o -name '*.inl' -o -name '*.c' -o -name '*.cpp' -o -name '*.rc' -o -name '*.idl')
{
  printf '%s\n' "${order[@]}" | sed 's/^/ORDER /'
  echo "TESTSUPPORT $test_support"
  printf '%s\n' "${exceptions[@]}" | sed 's/^/EXCEPTION /'
  find "${folders[@]}" -type f | sed 's/^/FILE /'
  find "${folders[@]}" -type f \( "${sources[@]}" \) -print0 |
    xargs -0 grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' /dev/null | sed 's/^/INCLUDE /'
} | awk '
function norm(p,   n, a, out, i, k, s) {
  n = split(p, a, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (a[i] == "" || a[i] == ".") continue
    if (a[i] == "..") { if (k > 0) k--; continue }
    out[++k] = a[i]
  }
  s = ""
  for (i = 1; i <= k; i++) s = s (i > 1 ? "/" : "") out[i]
  return s
}
function top(p,   i) { i = index(p, "/"); return i ? substr(p, 1, i - 1) : p }
function dirof(p,   n, a, i, d) {
  n = split(p, a, "/"); d = ""
  for (i = 1; i < n; i++) d = d (i > 1 ? "/" : "") a[i]
  return d
}
function base(p,   n, a) { n = split(p, a, "/"); return a[n] }
function istest(p) { return p ~ /(^|\/)(tests|bench)\// }
# The file of the tree an include names, or "" when the tree has none.
function resolve(file, name,   c, b, m, cand, j, found, nf, same) {
  c = norm(dirof(file) "/" name); if (c in files) return c
  c = norm(name); if (c in files) return c
  if (name in generated) return generated[name]
  b = base(name)
  if (!(b in byBase)) return ""
  m = split(byBase[b], cand, SUBSEP); nf = 0; found = ""; same = ""
  for (j = 1; j <= m; j++) {
    c = cand[j]
    if (length(c) > length(name) && substr(c, length(c) - length(name)) == "/" name) {
      nf++; found = found " " c
      if (top(c) == top(file)) same = c
    }
  }
  if (same != "") return same
  if (nf == 1) return substr(found, 2)
  if (nf > 1) { printf "%s: includes %s, which could be any of:%s\n", where, name, found; failed = 1 }
  return ""
}
$1 == "ORDER" {
  f = $2; sub(/:$/, "", f); known[f] = 1
  for (i = 3; i <= NF; i++) may[f, $i] = 1
  next
}
$1 == "TESTSUPPORT" { for (i = 2; i <= NF; i++) support[$i] = 1; next }
$1 == "EXCEPTION" {
  line = substr($0, 11); i = index(line, ": "); from = substr(line, 1, i - 1)
  line = substr(line, i + 2); i = index(line, ": "); to = substr(line, 1, i - 1)
  excepted[from, to] = 1; exceptionList[from SUBSEP to] = 1
  next
}
$1 == "FILE" {
  f = substr($0, 6); files[f] = 1; b = base(f)
  byBase[b] = (b in byBase) ? byBase[b] SUBSEP f : f
  if (f ~ /\.idl$/) {
    x = b; sub(/\.idl$/, "", x)
    generated[x ".h"] = f; generated[x "_i.c"] = f; generated[x "_p.c"] = f; generated[x ".tlb"] = f
  }
  next
}
$1 == "INCLUDE" {
  line = substr($0, 9); i = index(line, ":"); file = substr(line, 1, i - 1)
  line = substr(line, i + 1); i = index(line, ":"); where = file ":" substr(line, 1, i - 1)
  text = substr(line, i + 1)
  if (!match(text, /include[ \t]*["<][^">]*[">]/)) next
  name = substr(text, RSTART, RLENGTH); sub(/^include[ \t]*["<]/, "", name); sub(/[">]$/, "", name)
  checked[file] = 1
  from = top(file)
  if (!(from in known)) { if (!(from in unplaced)) printf "%s/: a folder the order does not place (scripts/check-includes.sh)\n", from; unplaced[from] = 1; failed = 1; next }
  target = resolve(file, name)
  if (target == "") next
  to = top(target)
  if (to == from || (from, to) in may || (istest(file) && to in support)) next
  if ((file, target) in excepted) { used[file SUBSEP target] = 1; next }
  printf "%s: includes %s (%s), which %s/ may not include\n", where, name, target, from
  failed = 1
}
END {
  for (e in exceptionList)
    if (!(e in used)) { split(e, p, SUBSEP); printf "exception no longer needed: %s includes %s\n", p[1], p[2]; failed = 1 }
  n = 0; for (f in checked) n++
  if (!failed) printf "includes run one way (%d files checked)\n", n
  exit failed
}'
