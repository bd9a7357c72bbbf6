#!/usr/bin/env bash
# tamzu-convert against glibc iconv and nkf, as whole processes on one large Japanese text, side by
# side in one run: for each direction every tool runs in turn, several times, and the median wall
# time is kept. Also prints each tool's peak memory and checks that the outputs agree, so that a
# fast wrong answer shows. Installs nothing: without nkf its column is left out.
#
#   bench/convert-vs-iconv.sh [-n RUNS] [-s MIB] [-t TAMZU_CONVERT] [UTF8_TEXT]
#
# The text is UTF-8_TEXT, or bench/data/sample-ja.txt repeated to MIB MiB (28 by default), with
# CR LF line ends: Tamzu writes Shift_JIS with CR LF, so with them its output can equal iconv's
# byte for byte. The other encodings are made from it with iconv.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
runs=5
mib=28
tool=${TAMZU_CONVERT:-$here/../build/bin/tamzu-convert}
while getopts 'n:s:t:' option; do
  case $option in
    n) runs=$OPTARG ;;
    s) mib=$OPTARG ;;
    t) tool=$OPTARG ;;
    *) sed -n '7p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
source_text=${1:-}

[ -x "$tool" ] || { echo "no tamzu-convert at $tool (build it, or give -t)" >&2; exit 1; }
command -v iconv > /dev/null || { echo "iconv is missing" >&2; exit 1; }
have_nkf=1
if ! command -v nkf > /dev/null; then
  have_nkf=0
  echo "nkf is not installed (tools/install-deps.sh installs it): its column is left out"
fi
have_time=1
[ -x /usr/bin/time ] || { have_time=0; echo "/usr/bin/time is missing: no peak memory"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/convert-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- The text in each encoding -----------------------------------------------------------------
if [ -n "$source_text" ]; then
  cp "$source_text" "$work/utf8.txt"
else
  sample=$here/data/sample-ja.txt
  sed 's/\r*$/\r/' "$sample" > "$work/piece.txt"
  # The JIS text is about 3/4 of the UTF-8 one: make the UTF-8 text large enough for that.
  want=$((mib * 1024 * 1024 * 4 / 3))
  # Double until large enough, then cut back to whole lines.
  cp "$work/piece.txt" "$work/double.txt"
  while [ "$(stat -c %s "$work/double.txt")" -lt "$want" ]; do
    cat "$work/double.txt" "$work/double.txt" > "$work/next.txt"
    mv "$work/next.txt" "$work/double.txt"
  done
  head -c "$want" "$work/double.txt" | sed '$d' > "$work/utf8.txt"
  rm "$work/double.txt"
fi
iconv -f UTF-8 -t ISO-2022-JP "$work/utf8.txt" > "$work/jis.txt"
iconv -f UTF-8 -t CP932 "$work/utf8.txt" > "$work/sjis.txt"
iconv -f UTF-8 -t EUC-JP "$work/utf8.txt" > "$work/euc.txt"
echo "text: $(stat -c %s "$work/jis.txt") bytes in JIS, $(grep -c '' "$work/jis.txt") lines;" \
  "$runs runs each, median wall time in seconds; peak RSS in MiB"
echo "tamzu-convert: $tool"

# ---- The directions: input, tamzu-convert's options, iconv's encodings, nkf's options ----------
directions=(
  "JIS->SJIS|jis.txt|--to sjis|ISO-2022-JP|CP932|-J -s -x"
  "SJIS->JIS|sjis.txt|--to jis|CP932|ISO-2022-JP|-S -j -x"
  "JIS->EUC|jis.txt|--to euc|ISO-2022-JP|EUC-JP|-J -e -x"
  "EUC->JIS|euc.txt|--to jis|EUC-JP|ISO-2022-JP|-E -j -x"
  "SJIS->EUC|sjis.txt|--to euc|CP932|EUC-JP|-S -e -x"
  "EUC->SJIS|euc.txt|--to sjis|EUC-JP|CP932|-E -s -x"
  "SJIS->UTF8|sjis.txt|--to utf8|CP932|UTF-8|-S -w -x"
  "UTF8->SJIS|utf8.txt|--from utf8 --to sjis|UTF-8|CP932|-W -s -x"
  "JIS->UTF8|jis.txt|--to utf8|ISO-2022-JP|UTF-8|-J -w -x"
  "UTF8->JIS|utf8.txt|--from utf8 --to jis|UTF-8|ISO-2022-JP|-W -j -x"
)

# Runs a command with its output to a file; prints the wall time in seconds.
wall() {
  local out=$1 TIMEFORMAT=%3R
  shift
  { time "$@" > "$out" 2> /dev/null; } 2>&1
}

# Peak resident memory of one more run, in MiB.
peak() {
  if [ "$have_time" = 1 ]; then
    /usr/bin/time -f %M -o "$work/rss" "$@" > /dev/null 2>&1
    awk '{printf "%.1f", $1 / 1024}' "$work/rss"
  else
    echo "-"
  fi
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}'; }

# Where two outputs part: "same", or cmp's first difference.
agree() {
  if cmp -s "$1" "$2"; then echo same; else cmp "$1" "$2" 2>&1 | sed 's/.* differ: /differs at /' | head -1; fi
}

printf '%-11s %7s %7s %7s %12s %10s  %-20s %s\n' direction tamzu iconv nkf tamzu/iconv tamzu/nkf \
  'peak MiB t/i/n' 'tamzu vs iconv; vs nkf'
mismatch=0
for entry in "${directions[@]}"; do
  IFS='|' read -r name input options from to nkf_options <<< "$entry"
  in=$work/$input
  read -ra tamzu_args <<< "$options"
  read -ra nkf_args <<< "$nkf_options"
  : > "$work/t.times"
  : > "$work/i.times"
  : > "$work/n.times"
  for ((run = 0; run < runs; ++run)); do
    wall "$work/t.out" "$tool" "${tamzu_args[@]}" "$in" >> "$work/t.times"
    wall "$work/i.out" iconv -f "$from" -t "$to" "$in" >> "$work/i.times"
    if [ "$have_nkf" = 1 ]; then
      wall "$work/n.out" nkf "${nkf_args[@]}" "$in" >> "$work/n.times"
    fi
  done
  t=$(median < "$work/t.times")
  i=$(median < "$work/i.times")
  n=-
  nkf_ratio=-
  nkf_peak=-
  nkf_check=-
  if [ "$have_nkf" = 1 ]; then
    n=$(median < "$work/n.times")
    nkf_ratio=$(ratio "$t" "$n")
    nkf_peak=$(peak nkf "${nkf_args[@]}" "$in")
    nkf_check=$(agree "$work/t.out" "$work/n.out")
  fi
  iconv_check=$(agree "$work/t.out" "$work/i.out")
  [ "$iconv_check" = same ] || mismatch=1
  memory="$(peak "$tool" "${tamzu_args[@]}" "$in")/$(peak iconv -f "$from" -t "$to" "$in")/$nkf_peak"
  printf '%-11s %7s %7s %7s %12s %10s  %-20s %s\n' "$name" "$t" "$i" "$n" "$(ratio "$t" "$i")" \
    "$nkf_ratio" "$memory" "$iconv_check; $nkf_check"
done
if [ "$mismatch" = 1 ]; then
  echo "tamzu-convert's output differs from iconv's in a direction above" >&2
  exit 1
fi
