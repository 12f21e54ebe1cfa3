#!/usr/bin/env bash
# Extraction speed and peak memory of LHA.exe next to Debian's lhasa (the same liblhasa
# decoders behind a different front end), 7-Zip and bsdtar, on archives made here with jlha.
#
#   bench/lha/run.sh [MB_PER_FILE] [RUNS]
#
# Each archive holds ten files of MB_PER_FILE MiB (default 4, so 40 MiB): four of text, four of
# low-entropy binary, two of random bytes. It is made with -lh5- and with -lh7-, once at full
# size and once at a quarter, so the table shows whether peak memory grows with the archive.
# Times are the median of RUNS rounds (default 5) of a whole extraction into an empty
# directory; in each round every tool runs once.
# Needs build/bin/LHA.exe (or LHA_EXE=...), jlha, lhasa, 7zz, bsdtar, openssl, GNU time.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup jlha-utils lhasa 7zip libarchive-tools openssl time >/dev/null
lha_exe=$(realpath "${LHA_EXE:-build/bin/LHA.exe}")
mb=${1:-4}
runs=${2:-5}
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

make_sources() { # dir mib
  local dir=$1 bytes=$(($2 * 1048576)) i
  mkdir -p "$dir"
  for i in 1 2 3 4; do
    text "$i" "$bytes" > "$dir/TEXT$i.TXT"
    # 32 byte values only: Huffman-compressible, few long matches, like packed tables.
    stream "$((10 + i))" "$bytes" | tr '\000-\377' '\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037\000-\037' > "$dir/LOW$i.DAT"
  done
  for i in 1 2; do stream "$((20 + i))" "$bytes" > "$dir/RAND$i.DAT"; done
}

make_archive() { # sources method archive
  local option=${2/lh/o}
  (cd "$1" && jlha "c1${option}q" "$3" *) > /dev/null
}

# Runs one extractor once: wall seconds and peak RSS (KiB) on one line.
measure() { # out_dir command...
  local out=$1; shift
  rm -rf "$out"; mkdir "$out"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$work/rss")"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

run_once() { # tool archive -> "ms kib"
  local out="$work/out"
  case $1 in
    LHA.exe) measure "$out" "$lha_exe" e "$2" "$out/" ;;
    lhasa) measure "$out" lhasa xqfw="$out" "$2" ;;
    7zz) measure "$out" 7zz x -tlzh -o"$out" -y "$2" ;;
    bsdtar) measure "$out" bsdtar -xf "$2" -C "$out" ;;
  esac
}

tools=(lhasa LHA.exe 7zz bsdtar)

# The tools take turns within each round, so that load from elsewhere on the machine falls on
# all of them alike. Prints one line per tool: tool median_ms peak_kib.
run_tools() { # archive
  local i tool line
  declare -A times peak
  for ((i = 0; i < runs; i++)); do
    for tool in "${tools[@]}"; do
      line=$(run_once "$tool" "$1")
      times[$tool]+="${line% *}"$'\n'
      peak[$tool]=$(( ${line#* } > ${peak[$tool]:-0} ? ${line#* } : ${peak[$tool]:-0} ))
    done
  done
  for tool in "${tools[@]}"; do
    echo "$tool $(printf '%s' "${times[$tool]}" | median) ${peak[$tool]}"
  done
}

# Our output must be the sources, byte for byte, or the times mean nothing.
verify() { # sources archive
  rm -rf "$work/check"; mkdir "$work/check"
  "$lha_exe" e "$2" "$work/check/"
  diff -r "$1" "$work/check" > /dev/null || { echo "LHA.exe output differs from the sources" >&2; exit 1; }
}

quarter=$(( mb / 4 > 0 ? mb / 4 : 1 ))
make_sources "$work/full" "$mb"
make_sources "$work/quarter" "$quarter"

printf '%-22s %-8s %9s %12s %9s\n' 'archive (MiB)' tool wall_ms peak_rss_kib vs_lhasa
for method in lh5 lh7; do
  for size in full quarter; do
    archive="$work/$size-$method.lzh"
    make_archive "$work/$size" "$method" "$archive"
    verify "$work/$size" "$archive"
    content=$(( $(du -sb "$work/$size" | cut -f1) / 1048576 ))
    label="-$method- $content MiB in $(( $(stat -c %s "$archive") / 1048576 ))"
    lhasa_ms=""
    while read -r tool ms kib; do
      [ "$tool" = lhasa ] && lhasa_ms=$ms
      printf '%-22s %-8s %9s %12s %9s\n' "$label" "$tool" "$ms" "$kib" \
        "$(awk -v a="$ms" -v b="$lhasa_ms" 'BEGIN { printf "%.3f", a / b }')"
    done < <(run_tools "$archive")
  done
done
