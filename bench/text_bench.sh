#!/usr/bin/env bash
# Times our text export (bench/text) side by side with pdftotext -raw and
# mutool draw -F txt on two made files (a 100-page two-column pdfLaTeX
# document and a 100-page Ghostscript document of standard fonts), and prints
# each tool's median wall time and our time over each other tool's. Our words
# are checked against pdftotext's once per file, so that no figure comes from
# text left out. Run on demand, not in CI.
#
# Environment:
#   QZ_BENCH_RUNS       timed runs per tool and file, after one warm-up (5)
#   QZ_BENCH_BUILD_DIR  where the release preset is built (build/release)
#   QZ_BENCH_TEXT       a text program to time instead of the build's
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
runs=${QZ_BENCH_RUNS:-5}
build=${QZ_BENCH_BUILD_DIR:-build/release}
cache=$root/build/bench-cache/text
mkdir -p "$cache"

if [ -z "${QZ_BENCH_TEXT:-}" ]; then
  cmake --preset release -B "$build" >/dev/null
  cmake --build "$build" --target text >/dev/null
  text=$(realpath "$build")/bench/text
else
  text=$(realpath "$QZ_BENCH_TEXT")
fi

words="river stone garden window paper silver morning letter harbour journey lantern meadow winter
orchard kitchen village thunder mirror candle forest bridge pocket shadow compass basket feather the and of"
prose() {  # $1 words, $2 seed
  awk -v n="$1" -v seed="$2" -v list="$words" 'BEGIN { srand(seed); k = split(list, w, /[ \n]+/);
    for (i = 0; i < n; i++) printf "%s ", w[int(rand() * k) + 1]; }'
}

latex=$cache/latex-100.pdf
if [ ! -f "$latex" ]; then
  work=$(mktemp -d)
  {
    printf '\\documentclass[twocolumn]{article}\n\\usepackage[T1]{fontenc}\n\\usepackage{lmodern}\n\\begin{document}\n'
    for p in $(seq 1 470); do prose 150 "$p"; printf '\n\n'; done
    printf '\\end{document}\n'
  } > "$work/doc.tex"
  pdflatex -interaction=batchmode -output-directory="$work" "$work/doc.tex" >/dev/null
  mv "$work/doc.pdf" "$latex"
  rm -rf "$work"
fi

ghost=$cache/gs-100.pdf
if [ ! -f "$ghost" ]; then
  work=$(mktemp -d)
  {
    echo '%!PS'
    for p in $(seq 1 100); do
      for l in $(seq 0 44); do
        echo "/$( [ $((l % 2)) = 0 ] && echo Helvetica || echo Times-Roman ) findfont 10 scalefont setfont"
        echo "50 $((760 - l * 16)) moveto ($(prose 14 $((p * 100 + l)))) show"
      done
      echo showpage
    done
  } > "$work/doc.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$ghost" "$work/doc.ps"
  rm -rf "$work"
fi

median() {  # seconds of the middle run of "$@"
  local times=()
  "$@" >/dev/null 2>&1
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-14s %10s %10s %10s %12s %12s\n' file ours pdftotext mutool ours/poppler ours/mutool
for file in "$latex" "$ghost"; do
  if ! diff -q <("$text" "$file" | tr -s ' \n\f' '\n') <(pdftotext -raw "$file" - | tr -s ' \n\f' '\n') >/dev/null; then
    echo "$(basename "$file"): our words differ from pdftotext's" >&2
  fi
  ours=$(median "$text" "$file")
  poppler=$(median pdftotext -raw "$file" -)
  mupdf=$(median mutool draw -q -F txt -o /dev/null "$file")
  printf '%-14s %10.3f %10.3f %10.3f %12.2f %12.2f\n' "$(basename "$file" .pdf)" "$ours" "$poppler" "$mupdf" \
    "$(echo "$ours / $poppler" | bc -l)" "$(echo "$ours / $mupdf" | bc -l)"
done
