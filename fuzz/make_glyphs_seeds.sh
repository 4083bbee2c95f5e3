#!/usr/bin/env bash
# Makes the seed corpus of the glyphs fuzz target into fuzz/corpus/glyphs/:
# the subset font programs pdflatex (Type 1), lualatex (CID-keyed CFF and
# CID TrueType), Ghostscript (Type1C) and cairo (TrueType and CFF subsets)
# embed, each behind the target's one-line header, plus substitutes by name;
# the TrueType ones also go bare into fuzz/corpus/truetype_cmap/.
# Run by hand when the seeds should change; the result is committed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/fuzz/corpus/glyphs"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '\\documentclass{article}\\begin{document}Fuzz AVAfi $\\sum x^2$\\end{document}\n' >latex.tex
pdflatex -interaction=batchmode latex.tex >/dev/null
printf '\\documentclass{article}\\usepackage{fontspec}\\setmainfont{Liberation Serif}\\begin{document}Fuzz AVA \\fontspec{Latin Modern Roman}Mod\\end{document}\n' >lua.tex
lualatex -interaction=batchmode lua.tex >/dev/null || true
printf '%%!PS\n/NimbusRoman-Regular findfont 12 scalefont setfont 72 700 moveto (Fuzz AVA) show showpage\n' >gs.ps
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o gs.pdf gs.ps
pdftocairo -pdf lua.pdf cairo.pdf 2>/dev/null || true

/usr/bin/python3 - "$out" latex.pdf lua.pdf gs.pdf cairo.pdf <<'PY'
import hashlib, os, sys, pikepdf
out = sys.argv[1]
# TrueType programs also seed the truetype_cmap target, bare.
cmaps = os.path.join(os.path.dirname(out), "truetype_cmap")
os.makedirs(cmaps, exist_ok=True)
def save(kind, flags, data):
    body = f"{kind}{flags}\n".encode() + data
    with open(os.path.join(out, hashlib.sha1(body).hexdigest()[:16]), "wb") as f:
        f.write(body)
    if kind in ("T", "2"):
        with open(os.path.join(cmaps, "glyphs-" + hashlib.sha1(body).hexdigest()[:16]), "wb") as f:
            f.write(data)
seen = set()
for path in sys.argv[2:]:
    if not os.path.exists(path):
        continue
    pdf = pikepdf.open(path)
    for page in pdf.pages:
        fonts = page.obj.get("/Resources", {}).get("/Font", {})
        for name in fonts.keys():
            font = fonts[name]
            composite = font.get("/Subtype") == "/Type0"
            leaf = font["/DescendantFonts"][0] if composite else font
            desc = leaf.get("/FontDescriptor")
            if desc is None:
                continue
            for key in ("/FontFile", "/FontFile2", "/FontFile3"):
                if key not in desc:
                    continue
                stream = desc[key]
                data = stream.read_bytes()
                if data in seen or len(data) > 60000:
                    continue
                seen.add(data)
                sub = str(stream.get("/Subtype", ""))
                if key == "/FontFile":
                    kind = "1"
                elif key == "/FontFile2":
                    kind = "2" if composite else "T"
                elif sub == "/OpenType":
                    kind = "O"
                elif sub == "/CIDFontType0C":
                    kind = "0"
                else:
                    kind = "C"
                save(kind, int(desc.get("/Flags", 32)), data)
for name, flags in (("Helvetica-Bold", 32), ("Times-Italic", 98), ("Symbol", 4), ("ZapfDingbats", 4), ("Unknown", 1)):
    save("S", flags, name.encode())
for name, flags in (("MS-Gothic", 39), ("Ryumin-Light", 6), ("Arial", 32)):
    save("V", flags, name.encode())
PY
ls "$out" | wc -l
