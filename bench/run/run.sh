#!/usr/bin/env bash
# A whole difference run with the real vorsa, LHA.exe and VDP.exe over a release of 1,000
# files of mixed kinds and sizes of which 20 changed (bench/run/make_release.py), against
# HDiffPatch's directory diff on the same pair: difference bytes, create time and peak memory
# (vorsa's with its children), apply time and peak memory, the applied tree compared with the
# new release. hdiffz/hpatchz come from $HDIFF_BIN or ../shared/peers/bin beside the clone
# and are skipped when missing. Times are medians of N runs (default 3), one thread for
# hdiffz and for the row "vorsa x1" (VDP_THREADS=1), every core for "vorsa". --no-sync makes
# fsync, fdatasync and sync_file_range return at once in every tool (LD_PRELOAD): nothing is
# durable then, and the difference to a normal run is what the syncs cost.
#
#   bench/run/run.sh [--repeat N] [--no-sync]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
repeat=3
no_sync=0
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --no-sync) no_sync=1; shift ;;
    *) echo "usage: $0 [--repeat N] [--no-sync]" >&2; exit 2 ;;
  esac
done
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORSA_BENCH=ON -DVORSA_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null
bin=$root/build-bench/bin
hdiff_bin=${HDIFF_BIN:-$root/../shared/peers/bin}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 bench/run/make_release.py "$dir/PROG0101" "$dir/PROG0102"
mkdir -p "$dir/tmp"
cd "$dir"
export PATH="$bin:$PATH" TMP="$dir/tmp" VORSA_CHARSET=UTF-8 USER=bench TZ=UTC
vorsa PROG0101 >/dev/null 2>&1
cp PROG.vrs PROG.vrs.first

# Runs a command; appends "seconds peak_kb" to the file $1.
timed() {
  local out=$1 start end
  shift
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o one "$@" >/dev/null 2>err || { echo "failed: $*" >&2; cat err >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 ))e-3 $(cat one)" >> "$out"
}
median() { cut -d' ' -f1 "$1" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
largest() { cut -d' ' -f2 "$1" | sort -n | tail -1; }

vorsa_make() { # threads
  cp PROG.vrs.first PROG.vrs
  rm -f PROG0102.vdp PROG0102.doc
  VDP_THREADS=$1 timed "t.make.$1" vorsa PROG0101 PROG0102
}
vorsa_apply() {
  rm -rf applied && cp -r PROG0101 applied
  timed t.apply VDP.exe -a PROG0102.vdp applied
  diff -r applied PROG0102 >/dev/null || { echo "vorsa: applied tree differs" >&2; exit 1; }
}
hdiff_make() { timed t.hmake "$hdiff_bin/hdiffz" -m-6 -SD -c-lzma2-9-16m -p-1 -d -f PROG0101 PROG0102 h.diff; }
hdiff_apply() {
  rm -rf happlied
  timed t.happly "$hdiff_bin/hpatchz" -f PROG0101 h.diff happlied
  diff -r happlied PROG0102 >/dev/null || { echo "hpatchz: applied tree differs" >&2; exit 1; }
}

if [ "$no_sync" = 1 ]; then
  echo "syncs off in every tool: fsync, fdatasync and sync_file_range return at once; nothing is durable"
  export LD_PRELOAD=$bin/libvorsa_nosync.so
fi
have_hdiff=0
[ -x "$hdiff_bin/hdiffz" ] && [ -x "$hdiff_bin/hpatchz" ] && have_hdiff=1
: > t.make.1; : > "t.make.$(nproc)"; : > t.apply; : > t.hmake; : > t.happly
for ((r = 0; r < repeat; r++)); do
  vorsa_make 1
  vorsa_make "$(nproc)"
  [ "$have_hdiff" = 1 ] && hdiff_make
done
for ((r = 0; r < repeat; r++)); do
  vorsa_apply
  [ "$have_hdiff" = 1 ] && hdiff_apply
done

echo "release: $(ls PROG0101 | wc -l) files, $(du -sb PROG0101 | cut -f1) bytes; 20 changed;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $repeat run(s), median time"
printf '%-12s %10s %9s %9s %8s %9s\n' tool "diff B" "create s" "create MB" "apply s" "apply MB"
row() { # label bytes make-file apply-file
  awk -v t="$1" -v b="$2" -v cs="$(median "$3")" -v ck="$(largest "$3")" \
    -v as="${5:-0}" -v ak="${6:-0}" \
    'BEGIN { printf "%-12s %10d %9.3f %9.1f %8.3f %9.1f\n", t, b, cs, ck / 1024, as, ak / 1024 }'
}
vdp_bytes=$(stat -c %s PROG0102.vdp)
row "vorsa x1" "$vdp_bytes" t.make.1 "" "$(median t.apply)" "$(largest t.apply)"
row "vorsa" "$vdp_bytes" "t.make.$(nproc)" "" "$(median t.apply)" "$(largest t.apply)"
if [ "$have_hdiff" = 1 ]; then
  row "hdiffz" "$(stat -c %s h.diff)" t.hmake "" "$(median t.happly)" "$(largest t.happly)"
  awk -v v1="$(median t.make.1)" -v h="$(median t.hmake)" -v va="$(median t.apply)" \
    -v ha="$(median t.happly)" -v vb="$vdp_bytes" -v hb="$(stat -c %s h.diff)" \
    'BEGIN { printf "ratios to hdiffz: bytes %.2f, create (one thread) %.2f, apply %.2f\n",
      vb / hb, v1 / h, va / ha }'
else
  echo "skipped: hdiffz (not in $hdiff_bin; set HDIFF_BIN)"
fi
