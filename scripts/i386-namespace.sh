#!/usr/bin/env bash
# Runs a command where 32-bit programs run, on a machine whose kernel refuses them ("Exec format error").
# Usage: scripts/i386-namespace.sh COMMAND ARGS...
#        scripts/i386-namespace.sh --probe   exits 0 when 32-bit Wine starts in such a namespace here
#        scripts/i386-namespace.sh --can     exits 0 when this machine gives such a namespace (nothing installed yet)
#
# The command runs in a user and mount namespace of its own, whose binfmt_misc (Linux 6.7 and later give every user
# namespace its own) hands i386 ELF programs to qemu's user-mode emulator. Only the namespace's processes see that
# registration; outside it the machine refuses 32-bit programs as before, and the registration ends with the
# namespace's last process. The emulator must start Wine: Debian 12's own qemu-i386 (7.2) ignores
# MAP_FIXED_NOREPLACE and Wine cannot map its shared user data; scripts/setup.sh installs a newer one, whose path
# KAVOR_QEMU_I386 can also give. The command's processes run as the namespace's root, which is the caller's own
# user outside it: files they write belong to the caller.
set -euo pipefail
qemu=${KAVOR_QEMU_I386:-/usr/local/libexec/kavor/qemu-i386}

if [ "${1:-}" = --inside ]; then
  # Inside the namespace: mount its binfmt_misc, register the emulator for i386 ELF programs and run the command.
  # Flags: F opens the emulator now (the command may change its root), P passes the program's name as given.
  shift
  # Entered from a chroot (below): the emulator's path is the chroot's, seen through its root's descriptor.
  from=${KAVOR_NS_ROOT_FD:+/proc/self/fd/$KAVOR_NS_ROOT_FD}
  if [ "$1" = --can ]; then mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; exit; fi
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # The programs may ask whether they run on an emulated processor (its faults differ: testkit's crash test).
  export KAVOR_I386_EMULATED=qemu-i386
  printf ':kavor-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:%s:FP\n' \
    "$from$qemu" > /proc/sys/fs/binfmt_misc/register
  if [ -n "$from" ]; then
    dir=$KAVOR_NS_DIR
    unset KAVOR_NS_ROOT_FD KAVOR_NS_DIR
    exec chroot "$from" /bin/bash -c 'cd "$1" && shift && exec "$@"' - "$dir" "$@"
  fi
  exec "$@"
fi

quiet=0
case "${1:-}" in
  --probe) quiet=1; set -- /usr/lib/wine/wine --version ;;
  --can) quiet=1 ;;
  "") echo "usage: $0 COMMAND ARGS... | --probe | --can" >&2; exit 2 ;;
esac
self=$(readlink -f "$0")
if [ "$1" != --can ] && [ ! -x "$qemu" ]; then
  [ $quiet = 1 ] || echo "i386 namespace: no qemu-i386 at $qemu (scripts/setup.sh installs it)" >&2
  exit 1
fi

# A process in a chroot may not make a user namespace. A chrooted root (a clean build root, say) makes it from its
# mount namespace's root, the machine's (entering one's own mount namespace leaves the chroot), and goes back into
# its chroot inside: the chroot's root stays open as a descriptor across the hop.
hop=(nsenter --mount=/proc/self/ns/mnt)
status=0
if unshare --user --map-root-user true 2>/dev/null; then
  unshare --user --map-root-user --mount --fork "$self" --inside "$@" || status=$?
elif [ "$(id -u)" = 0 ] && "${hop[@]}" unshare --user --map-root-user true 2>/dev/null; then
  exec {root_fd}</
  export KAVOR_NS_ROOT_FD=$root_fd KAVOR_NS_DIR=$PWD
  "${hop[@]}" unshare --user --map-root-user --mount --fork "/proc/self/fd/$root_fd$self" --inside "$@" \
    || status=$?
else
  [ $quiet = 1 ] || echo "i386 namespace: this machine gives this process no user namespace" >&2
  exit 1
fi
exit $status
