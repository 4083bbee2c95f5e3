#!/usr/bin/env bash
# Merges every PDF below the given folders with a one-page file, as the window
# merges, in both orders (the file after the page, and the file first, where
# its trailer and catalog become the output's), and checks each output with
# outside readers: qpdf --check no worse than on the source, pdfinfo's page
# count (one plus the source's) without a syntax error the source does not
# give, and renders of the source's first pages in their new place. For every
# output that fails, and every file we refuse, qpdf's own merge of the same
# pair (qpdf --empty --pages A B --) is checked the same way, so that each
# line says whether qpdf does better. Prints one line per failing merge and a
# summary per order. Run on demand against a corpus of real files, not in CI:
#
#   bench/check_corpus.sh /usr/share/doc /usr/share/texlive /usr/share/texmf
#
# Environment:
#   QZ_CORPUS_PAGES    pages rendered and compared per file (3)
#   QZ_CORPUS_JOBS     files checked at once (3)
#   QZ_BENCH_BUILD_DIR where the release preset is built (build/release)
#   QZ_BENCH_MERGE     a merge_files program to use instead of the build's
set -euo pipefail

pages_checked=${QZ_CORPUS_PAGES:-3}

# Mean grey difference of two PGM files, 0..255; 255 when the sizes differ.
write_diff_program() {
  cat >"$1" <<'EOF'
import sys
def pgm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace(): pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace(): end += 1
        fields.append(data[pos:end]); pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]
wa, ha, a = pgm(sys.argv[1]); wb, hb, b = pgm(sys.argv[2])
print(255 if (wa, ha) != (wb, hb) else sum(abs(x - y) for x, y in zip(a, b)) / max(len(a), 1))
EOF
}

syntax_errors() { pdfinfo "$1" 2>&1 >/dev/null | grep -c 'Syntax Error' || true; }

# Checks the merged file $1 against the source $2 ($3 pages, first shown at
# page $4 of the merge; qpdf's exit on the source $5, pdfinfo's syntax errors
# on it $6). Prints the problems found, nothing when it passes.
check_output() {
  local out=$1 pdf=$2 src_pages=$3 at=$4 src_check=$5 src_syntax=$6
  local problems=() out_check=0
  qpdf --check "$out" >/dev/null 2>&1 || out_check=$?
  # Warnings the source itself gives (duplicated keys, say) are carried.
  [ "$out_check" -eq 0 ] || [ "$src_check" -ne 0 ] || problems+=("qpdf --check exit $out_check")
  [ "$out_check" -ne 2 ] || [ "$src_check" -eq 2 ] || problems+=("qpdf --check errors")
  local out_pages
  out_pages=$(pdfinfo "$out" 2>/dev/null | awk '/^Pages:/ {print $2}') || true
  [ "${out_pages:-0}" = $((src_pages + 1)) ] || problems+=("pages ${out_pages:-?} for 1+$src_pages")
  local out_syntax
  out_syntax=$(syntax_errors "$out")
  [ "$out_syntax" -le "$src_syntax" ] || problems+=("pdfinfo syntax errors $out_syntax, source $src_syntax")
  local last=$((src_pages < pages_checked ? src_pages : pages_checked)) p a b d
  for p in $(seq 1 "$last"); do
    pdftoppm -gray -r 20 -f "$p" -l "$p" "$pdf" "$work/a" 2>/dev/null || true
    pdftoppm -gray -r 20 -f $((p + at - 1)) -l $((p + at - 1)) "$out" "$work/b" 2>/dev/null || true
    a=$(ls "$work"/a*.pgm 2>/dev/null | head -1) || true
    b=$(ls "$work"/b*.pgm 2>/dev/null | head -1) || true
    if [ -n "$a" ] && [ -n "$b" ]; then
      d=$(/usr/bin/python3 "$work/diff.py" "$a" "$b")
      awk -v d="$d" 'BEGIN { exit !(d > 1.0) }' && problems+=("page $p renders apart ($d)")
    elif [ -n "$a" ]; then
      problems+=("page $p does not render")
    fi
    rm -f "$work"/a*.pgm "$work"/b*.pgm
  done
  if [ ${#problems[@]} -gt 0 ]; then echo "${problems[*]}"; fi
}

# qpdf's own merge of the pair $1 $2 into $3, checked as ours is; prints
# "passes" or what fails.
qpdf_verdict() {
  local first=$1 second=$2 pdf=$3 src_pages=$4 at=$5 src_check=$6 src_syntax=$7
  local qout="$work/qpdf-out.pdf" found exit=0
  rm -f "$qout"
  timeout 120 qpdf --empty --pages "$first" "$second" -- "$qout" >/dev/null 2>&1 || exit=$?
  if [ "$exit" -ne 0 ] && [ "$exit" -ne 3 ]; then echo "qpdf's merge fails too (exit $exit)"; return; fi
  found=$(check_output "$qout" "$pdf" "$src_pages" "$at" "$src_check" "$src_syntax")
  if [ -z "$found" ]; then echo "qpdf's merge passes"; else echo "qpdf's merge fails too: $found"; fi
}

# One source file, both orders. Prints tab-separated result lines:
# order, status (passed, failed, refused, skipped), file, details.
check_one() {
  local pdf=$1 src_pages src_check=0 src_syntax order out message found verdict
  if ! src_pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}') || [ -z "$src_pages" ]; then
    # poppler cannot read the source: nothing to compare with.
    printf 'after\tskipped\t%s\t\nbefore\tskipped\t%s\t\n' "$pdf" "$pdf"
    return
  fi
  qpdf --check "$pdf" >/dev/null 2>&1 || src_check=$?
  src_syntax=$(syntax_errors "$pdf")
  out="$work/out.pdf"
  for order in after before; do
    local pair=("$work/one.pdf" "$pdf") at=2
    [ "$order" = after ] || { pair=("$pdf" "$work/one.pdf"); at=1; }
    rm -f "$out"
    if ! message=$(timeout 120 "$merge_files" "$out" "${pair[@]}" 2>&1); then
      verdict=$(qpdf_verdict "${pair[@]}" "$pdf" "$src_pages" "$at" "$src_check" "$src_syntax")
      printf '%s\trefused\t%s\t%s (%s)\n' "$order" "$pdf" "${message//$'\n'/ }" "$verdict"
      continue
    fi
    found=$(check_output "$out" "$pdf" "$src_pages" "$at" "$src_check" "$src_syntax")
    if [ -z "$found" ]; then
      printf '%s\tpassed\t%s\t\n' "$order" "$pdf"
    else
      verdict=$(qpdf_verdict "${pair[@]}" "$pdf" "$src_pages" "$at" "$src_check" "$src_syntax")
      printf '%s\tfailed\t%s\t%s (%s)\n' "$order" "$pdf" "$found" "$verdict"
    fi
  done
}

if [ "${1:-}" = --one ]; then
  # A worker: $2 the merge program, $3 the shared folder, then files.
  merge_files=$2 shared=$3
  shift 3
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$shared/one.pdf" "$shared/diff.py" "$work/"
  for pdf in "$@"; do
    check_one "$pdf" || printf 'after\terror\t%s\tthe check itself failed\n' "$pdf"
  done
  exit 0
fi

[ $# -gt 0 ] || { echo "usage: bench/check_corpus.sh FOLDER..." >&2; exit 2; }
folders=()
for folder in "$@"; do folders+=("$(realpath "$folder")"); done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${QZ_CORPUS_JOBS:-3}
build=${QZ_BENCH_BUILD_DIR:-build/release}
cd "$root"
if [ -z "${QZ_BENCH_MERGE:-}" ]; then
  cmake --preset release -B "$build" -DQZ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target merge_files --parallel "$jobs" >/dev/null
  merge_files=$(realpath "$build")/bench/merge_files
else
  merge_files=$(realpath "$QZ_BENCH_MERGE")
fi

shared=$(mktemp -d)
trap 'rm -rf "$shared"' EXIT
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (FIRST) show showpage\n' >"$shared/one.ps"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$shared/one.pdf" "$shared/one.ps"
write_diff_program "$shared/diff.py"

# Each file once, however many links or folders lead to it.
find "${folders[@]}" -type f -iname '*.pdf' -print0 | sort -zu |
  xargs -0 -n 4 -P "$jobs" bash "$root/bench/check_corpus.sh" --one "$merge_files" "$shared" \
  >"$shared/results"

awk -F '\t' '
  $2 == "failed" || $2 == "refused" || $2 == "error" { printf "%s %s (%s): %s\n", toupper($2), $3, $1, $4 }
  $2 == "skipped" && $1 == "after" { printf "SKIPPED %s: pdfinfo cannot read it\n", $3 }
  { count[$1, $2]++; files[$3] = 1 }
  END {
    n = 0; for (f in files) n++
    printf "files %d\n", n
    split("after before", orders, " ")
    for (i = 1; i <= 2; i++) {
      o = orders[i]
      merged = count[o, "passed"] + count[o, "failed"]
      printf "%s the one-page file: merged %d (%d passing every check, %d failing one), refused %d, not readable by poppler %d\n",
        (o == "after" ? "after" : "before"), merged, count[o, "passed"], count[o, "failed"],
        count[o, "refused"], count[o, "skipped"]
    }
  }' "$shared/results"
