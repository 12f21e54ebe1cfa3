#!/usr/bin/env bash
# A whole difference run over a release of 1,024 files of which a few changed, with the real
# LHA.exe and VDP.exe: wall time and peak memory of vorsa (its children not counted) and of
# the whole run.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORSA_BENCH=ON -DVORSA_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
bin=$PWD/build-bench/bin

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/PROG0101" "$dir/PROG0102" "$dir/tmp"
# Names that differ in their first four bytes keep their patterns apart.
for i in $(seq 0 1023); do
  name=$(printf '%04d.DAT' "$i")
  head -c $((4096 + i * 16)) /dev/urandom > "$dir/PROG0101/$name"
  cp -p "$dir/PROG0101/$name" "$dir/PROG0102/$name"
done
for i in 7 300 777; do
  name=$(printf '%04d.DAT' "$i")
  printf 'changed' | dd of="$dir/PROG0102/$name" bs=1 seek=100 conv=notrunc status=none
done
cd "$dir"
export PATH="$bin:$PATH" TMP="$dir/tmp" VORSA_CHARSET=UTF-8
vorsa PROG0101 >/dev/null 2>&1
/usr/bin/time -f '%e %M' -o times vorsa PROG0101 PROG0102 >/dev/null 2>&1
read -r wall peak < times
printf '%-36s %8s s %8s KB peak\n' "difference run, 1,024 files, 3 changed" "$wall" "$peak"
ls -l PROG0102.vdp | awk '{printf "difference file: %d bytes\n", $5}'
