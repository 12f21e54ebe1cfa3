#!/usr/bin/env bash
# Extraction time and peak memory of LHA.exe next to Debian's lhasa (liblhasa behind another
# front end), 7-Zip and bsdtar, on archives made here with jlha.
#
#   bench/lha/run.sh [MB_PER_FILE] [RUNS]
#
# Three sets of archives (LHA_BENCH_SETS picks some of "big many real"; all by default):
#   big   ten files of MB_PER_FILE MiB (default 4): four of text, four of low-entropy binary,
#         two of random bytes; -lh5- and -lh7-, at full size and at a quarter, so the table
#         shows whether peak memory grows with the archive.
#   many  500, 1,000, 2,000, 4,000 and 8,000 files of 2 KiB of text (-lh5-): the cost per
#         member must not grow with the members already extracted.
#   real  80 MiB of this machine's own files from /usr/share and /usr/lib (text, programs,
#         libraries, images...), copied under DOS names; -lh5-, -lh6- and -lh7-.
# Each tool extracts the whole archive into an empty directory; wall time and system time are
# the median of RUNS rounds (default 5), in each of which every tool runs once, and peak memory
# is the largest resident set seen. Every figure is also given as a ratio to LHA.exe's.
# Needs build/bin/LHA.exe (or LHA_EXE=...), jlha, lhasa, 7zz, bsdtar, openssl, GNU time.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup jlha-utils lhasa 7zip libarchive-tools openssl time >/dev/null
lha_exe=$(realpath "${LHA_EXE:-build/bin/LHA.exe}")
mb=${1:-4}
runs=${2:-5}
sets=${LHA_BENCH_SETS:-big many real}
work=$(mktemp -d "${TMPDIR:-/tmp}/lha-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC

# A deterministic byte stream: AES-CTR over zeros with a fixed key.
stream() { # seed bytes
  head -c "$2" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$(printf '%032x' "$1")" -iv "$(printf '%032x' 0)"
}

# Pseudo-English text from a fixed vocabulary, CR LF line ends as on DOS.
text() { # seed bytes
  awk -v seed="$1" -v n="$2" 'BEGIN {
    split("the of and to in is that for it as was with be by on not he this are or his from at which but have an they you were her she there one all we their can has more when will would no if so out what up about into than them some could only other time new these two may then do first any my now such like our over man me even most made after also did many before must through back years where much your way well down should because each just those people how too good very state long great own world still under last never us same another while know might off here old take part since against life right few work first", v, " ")
    x = seed; out = 0
    while (out < n) {
      line = ""
      for (w = 0; w < 12; w++) { x = (x * 1103515245 + 12345) % 2147483648; line = line v[1 + int(x / 65536) % 200] " " }
      line = line "\r\n"
      if (out + length(line) > n) line = substr(line, 1, n - out)
      printf "%s", line; out += length(line)
    }
  }'
}

make_big_sources() { # dir mib
  local dir=$1 bytes=$(($2 * 1048576)) i
  mkdir -p "$dir"
  for i in 1 2 3 4; do
    text "$i" "$bytes" > "$dir/TEXT$i.TXT"
    # 32 byte values only: Huffman-compressible, few long matches, like packed tables.
    stream "$((10 + i))" "$bytes" | tr '\000-\377' '\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037' > "$dir/LOW$i.DAT"
  done
  for i in 1 2; do stream "$((20 + i))" "$bytes" > "$dir/RAND$i.DAT"; done
}

make_many_sources() { # dir files
  mkdir -p "$1"
  text 7 "$(($2 * 2048))" | (cd "$1" && split -b 2048 -d -a 5 --additional-suffix=.TXT - F)
}

# Regular readable files of /usr/share and /usr/lib under 8 MiB, every third in byte order of
# their paths, until 80 MiB are reached; each copied as Fnnnnn.DAT.
make_real_sources() { # dir
  local dir=$1 total=0 n=0 size path limit=$((80 * 1048576))
  mkdir -p "$dir"
  while IFS= read -r path; do
    size=$(stat -c %s "$path")
    ((total + size <= limit)) || continue
    n=$((n + 1))
    cp "$path" "$(printf '%s/F%05d.DAT' "$dir" "$n")" 2>/dev/null || continue
    total=$((total + size))
    ((total < limit - 65536)) || break
  done < <(find /usr/share /usr/lib -type f -size +0 -size -8M -readable 2>/dev/null | sort | awk 'NR % 3 == 0')
}

make_archive() { # sources method archive
  local option=${2/lh/o}
  (cd "$1" && jlha "c1${option}q" "$3" *) > /dev/null
}

# Runs one extractor once: "wall_ms sys_ms peak_kib".
measure() { # out_dir command...
  local out=$1; shift
  rm -rf "$out"; mkdir "$out"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%S %M' -o "$work/usage" "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  read -r sys kib < <(tail -1 "$work/usage")
  echo "$(( (end - start) / 1000000 )) $(awk -v s="$sys" 'BEGIN { printf "%d", s * 1000 }') $kib"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_once() { # tool archive
  local out="$work/out"
  case $1 in
    LHA.exe) measure "$out" "$lha_exe" e "$2" "$out/" ;;
    lhasa) measure "$out" lhasa xqfw="$out" "$2" ;;
    7zz) measure "$out" 7zz x -tlzh -o"$out" -y "$2" ;;
    bsdtar) measure "$out" bsdtar -xf "$2" -C "$out" ;;
  esac
}

tools=(LHA.exe lhasa 7zz bsdtar)

# The tools take turns within each round, so that load from elsewhere on the machine falls on
# all of them alike. One line per tool: tool wall_ms sys_ms peak_kib.
run_tools() { # archive
  local i tool wall sys kib
  declare -A walls systems peak
  for ((i = 0; i < runs; i++)); do
    for tool in "${tools[@]}"; do
      read -r wall sys kib < <(run_once "$tool" "$1")
      walls[$tool]+="$wall"$'\n'
      systems[$tool]+="$sys"$'\n'
      peak[$tool]=$(( kib > ${peak[$tool]:-0} ? kib : ${peak[$tool]:-0} ))
    done
  done
  for tool in "${tools[@]}"; do
    echo "$tool $(printf '%s' "${walls[$tool]}" | median) $(printf '%s' "${systems[$tool]}" | median) ${peak[$tool]}"
  done
}

# Our output must be the sources, byte for byte, or the times mean nothing.
verify() { # sources archive
  rm -rf "$work/check"; mkdir "$work/check"
  "$lha_exe" e "$2" "$work/check/"
  diff -r "$1" "$work/check" > /dev/null || { echo "LHA.exe output differs from the sources" >&2; exit 1; }
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

row_format='%-30s %-8s %8s %8s %9s %7s %7s %7s\n'

bench() { # label sources archive
  verify "$2" "$3"
  local tool wall sys kib lha_wall lha_sys lha_kib
  while read -r tool wall sys kib; do
    if [ "$tool" = LHA.exe ]; then lha_wall=$wall lha_sys=$sys lha_kib=$kib; fi
    printf "$row_format" "$1" "$tool" "$wall" "$sys" "$kib" \
      "$(ratio "$wall" "$lha_wall")" "$(ratio "$sys" "$lha_sys")" "$(ratio "$kib" "$lha_kib")"
  done < <(run_tools "$3")
}

mib() { du -sb "$1" | awk '{ printf "%.1f", $1 / 1048576 }'; }

printf "$row_format" archive tool wall_ms sys_ms peak_kib wall/L sys/L peak/L
for set in $sets; do
  case $set in
    big)
      quarter=$(( mb / 4 > 0 ? mb / 4 : 1 ))
      make_big_sources "$work/full" "$mb"
      make_big_sources "$work/quarter" "$quarter"
      for method in lh5 lh7; do
        for size in full quarter; do
          archive="$work/$size-$method.lzh"
          make_archive "$work/$size" "$method" "$archive"
          bench "-$method- 10 files, $(mib "$work/$size") MiB" "$work/$size" "$archive"
        done
      done
      rm -rf "$work/full" "$work/quarter" "$work"/*.lzh ;;
    many)
      for files in 500 1000 2000 4000 8000; do
        make_many_sources "$work/many$files" "$files"
        make_archive "$work/many$files" lh5 "$work/many$files.lzh"
        bench "-lh5- $files files, $(mib "$work/many$files") MiB" "$work/many$files" "$work/many$files.lzh"
        rm -rf "$work/many$files" "$work/many$files.lzh"
      done ;;
    real)
      make_real_sources "$work/real"
      count=$(find "$work/real" -type f | wc -l)
      for method in lh5 lh6 lh7; do
        make_archive "$work/real" "$method" "$work/real-$method.lzh"
        bench "-$method- $count real files, $(mib "$work/real") MiB" "$work/real" "$work/real-$method.lzh"
        rm -f "$work/real-$method.lzh"
      done
      rm -rf "$work/real" ;;
  esac
done
