#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit Linux programs (and so 32-bit Wine). Some machines refuse them with
# "Exec format error"; there only the x86_64 flavour's tests can run. The probe is a tiny i386 program that exits
# with 0, assembled here with the host's binutils.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '.globl _start\n_start: mov $1,%%eax\n xor %%ebx,%%ebx\n int $0x80\n' > "$dir/p.s"
as --32 -o "$dir/p.o" "$dir/p.s" 2>/dev/null && ld -m elf_i386 -o "$dir/p" "$dir/p.o" 2>/dev/null || exit 1
"$dir/p" 2>/dev/null
