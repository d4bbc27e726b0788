#!/usr/bin/env bash
# Says how this machine runs the i686 flavour's programs (32-bit Wine), on one line:
#   native      the kernel runs 32-bit programs
#   namespace   it refuses them, but 32-bit Wine starts in a namespace of its own (scripts/i386-namespace.sh)
#   none: WHY   neither
# Usage: scripts/i686-runs.sh [--can]   (--can: whether the namespace could be had, before anything is installed;
#                                        then "namespace" means the kernel gives one with its own binfmt_misc)
set -u
cd "$(dirname "$0")/.."
if scripts/runs-32bit.sh; then echo native; exit 0; fi
if [ "${1:-}" = --can ]; then
  if scripts/i386-namespace.sh --can; then echo namespace; exit 0; fi
  echo "none: this machine refuses 32-bit programs and gives no user namespace with a binfmt_misc of its own (Linux 6.7 or later)"
  exit 0
fi
if scripts/i386-namespace.sh --probe >/dev/null 2>&1; then echo namespace; exit 0; fi
if ! scripts/i386-namespace.sh --can; then
  echo "none: this machine refuses 32-bit programs and gives no user namespace with a binfmt_misc of its own (Linux 6.7 or later)"
elif [ ! -x "${KAVOR_QEMU_I386:-/usr/local/libexec/kavor/qemu-i386}" ]; then
  echo "none: this machine refuses 32-bit programs and qemu-i386, the emulator that starts 32-bit Wine in a namespace, is not installed (scripts/setup.sh fetches it, or says why it could not)"
elif [ ! -x /usr/lib/wine/wine ]; then
  echo "none: this machine refuses 32-bit programs and 32-bit Wine (wine32:i386) is not installed"
else
  echo "none: this machine refuses 32-bit programs and 32-bit Wine did not start in a namespace (scripts/i386-namespace.sh --probe)"
fi
