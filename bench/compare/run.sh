#!/usr/bin/env bash
# vorsa's content comparison against GNU cmp on two equal 200 MB files in the page cache.
# Goal: at least 1.4x cmp's throughput. Prints wall times (best of 5) and the ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORSA_BENCH=ON -DVORSA_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target compare_bench >/dev/null

size_mb=${SIZE_MB:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c "${size_mb}M" /dev/urandom > "$dir/a"
cp "$dir/a" "$dir/b"
touch -r "$dir/a" "$dir/b"
cat "$dir/a" "$dir/b" > /dev/null

best_cmp=999
for _ in 1 2 3 4 5; do
  t=$( { /usr/bin/time -f %e cmp "$dir/a" "$dir/b" >/dev/null; } 2>&1 )
  best_cmp=$(echo "$t $best_cmp" | awk '{print ($1 < $2) ? $1 : $2}')
done
ours=$(build-bench/bin/compare_bench "$dir/a" "$dir/b" 5)

awk -v mb="$size_mb" -v c="$best_cmp" -v o="$ours" 'BEGIN {
  printf "%-22s %10s %10s\n", "tool", "seconds", "GB/s"
  printf "%-22s %10.3f %10.2f\n", "cmp", c, mb / 1024 / c
  printf "%-22s %10.3f %10.2f\n", "vorsa compare_files", o, mb / 1024 / o
  printf "throughput ratio vorsa/cmp: %.2f (goal >= 1.40)\n", c / o
}'
