#!/usr/bin/env bash
# ./test.sh on the host, beside stand-ins of the scripts it calls: how it builds and tests each flavour where the
# machine runs 32-bit programs, where they run only in a namespace of their own, and where neither; that both build
# trees are locked from before the builds to the end; that the flavour that ships is tested first; and that a
# failed flavour fails the run. Usage: test-sh-test.sh SOURCE_DIR
set -uo pipefail
src=${1:?source dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/bin"
cp "$src/test.sh" "$work/"
cp "$src/scripts/prefix-lock.sh" "$work/scripts/"
# Each stand-in notes its call, with whether the two trees are locked: "yes" when another run could not take the
# lock and the stand-in holds no descriptor of it (test.sh holds it), "inherited" when the stand-in has a descriptor
# of the lock file open (it would keep the lock if it outlived test.sh), "no" when the tree is free.
cat > "$work/scripts/note.sh" <<'EOF'
inherited() {
  local fd
  for fd in /proc/$$/fd/*; do [ "$fd" -ef "build/$1/wineprefix.lock" ] && return 0; done
  return 1
}
locked() {
  if inherited "$1"; then echo inherited; return; fi
  flock -n -E 75 "build/$1/wineprefix.lock" true 2>/dev/null; [ $? = 75 ] && echo yes || echo no
}
[ "${1:-}" = tee ] || echo "RAN $* locks=$(locked i686),$(locked x86_64)"
EOF
# Each flavour's output goes through tee, which must not hold the locks either: it notes only a descriptor it holds.
cat > "$work/bin/tee" <<'EOF'
#!/bin/bash
. scripts/note.sh tee
case "$(locked i686),$(locked x86_64)" in *inherited*) echo "RAN tee locks=$(locked i686),$(locked x86_64)" ;; esac
exec "$(PATH=${PATH#*:} command -v tee)" "$@"
EOF
printf '#!/bin/sh\nexit 0\n' > "$work/scripts/setup.sh"
printf '#!/bin/sh\ncat "%s/i686"\n' "$work" > "$work/scripts/i686-runs.sh"
printf '#!/bin/bash\n. scripts/note.sh i386-namespace.sh\nexec "$@"\n' > "$work/scripts/i386-namespace.sh"
printf '#!/bin/bash\n. scripts/note.sh build.sh "$@" "target=${KAVOR_TARGET:-all}"\n' > "$work/scripts/build.sh"
cat > "$work/scripts/run-tests.sh" <<EOF
#!/bin/bash
. scripts/note.sh run-tests.sh "\$@"
flavour=\${1#build/}
if grep -qx "\$flavour" "$work/failing" 2>/dev/null; then echo "flavour \$flavour: 9 programs passed, 1 failed"; exit 8; fi
echo "flavour \$flavour: 10 programs passed, 0 failed"
EOF
printf '#!/bin/bash\ncd ..; cd ..; . scripts/note.sh ctest "$@"\n' > "$work/bin/ctest"
printf '#!/bin/sh\nshift\nexec "$@"\n' > "$work/bin/xvfb-run"
chmod +x "$work"/scripts/*.sh "$work"/bin/*
export PATH="$work/bin:$PATH"
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1"; fail=1; fi; }
run() { echo "$1" > "$work/i686"; rm -rf "$work/build"; out=$("$work/test.sh" -R x 2>&1); code=$?; }
# The lines of the stand-ins' calls, in order, each with the state of the locks.
calls() { grep '^RAN ' <<<"$out" | tr '\n' '|'; }

run namespace
check "namespace: exits 0 (got $code)" '[ $code = 0 ]'
check "namespace: both flavours built whole, then the i686 tests in the namespace, then the x86_64 ones: $(calls)" \
  '[ "$(calls)" = "RAN build.sh i686 target=all locks=yes,yes|RAN build.sh x86_64 target=all locks=yes,yes|RAN i386-namespace.sh locks=yes,yes|RAN run-tests.sh build/i686 -R x locks=yes,yes|RAN run-tests.sh build/x86_64 -R x locks=yes,yes|" ]'
check "namespace: the closing line says how each flavour was tested" \
  '[ "$(tail -1 <<<"$out")" = "tested flavours: i686: every test (32-bit Wine in a namespace of its own, through qemu-i386); x86_64: every test" ]'
check "namespace: each flavour's summary is repeated at the end" \
  '[ "$(tail -3 <<<"$out" | head -2 | cut -d: -f1 | tr "\n" " ")" = "flavour i686 flavour x86_64 " ]'

run native
check "native: exits 0 (got $code)" '[ $code = 0 ]'
check "native: the i686 tests run without the namespace: $(calls)" \
  '[ "$(calls)" = "RAN build.sh i686 target=all locks=yes,yes|RAN build.sh x86_64 target=all locks=yes,yes|RAN run-tests.sh build/i686 -R x locks=yes,yes|RAN run-tests.sh build/x86_64 -R x locks=yes,yes|" ]'
check "native: the closing line" \
  '[ "$(tail -1 <<<"$out")" = "tested flavours: i686: every test (natively); x86_64: every test" ]'

run "none: an old kernel"
check "none: exits 0 (got $code)" '[ $code = 0 ]'
check "none: the i686 deliverables are built and checked, the x86_64 tests run: $(calls)" \
  '[ "$(calls)" = "RAN build.sh i686 target=kavor_deliverables locks=yes,yes|RAN build.sh x86_64 target=all locks=yes,yes|RAN ctest --output-on-failure -R ^binaries_are_pe$ locks=yes,yes|RAN run-tests.sh build/x86_64 -R x locks=yes,yes|" ]'
check "none: it says why" 'grep -q "^test.sh: an old kernel: " <<<"$out"'
check "none: the closing line" \
  '[ "$(tail -1 <<<"$out")" = "tested flavours: i686: binaries checked only (an old kernel); x86_64: every test" ]'

for flavour in i686 x86_64; do
  echo "$flavour" > "$work/failing"
  run namespace
  check "a failed $flavour run fails test.sh (got $code)" '[ $code != 0 ]'
  check "after a failed $flavour run the other flavour still runs" '[ "$(grep -c "^RAN run-tests.sh" <<<"$out")" = 2 ]'
done
exit $fail
