#!/usr/bin/python3
"""Annotation fixtures and facts, read and written with pikepdf.

  annot_facts.py facts FILE      prints every annotation of every page
  annot_facts.py fixture OUT     writes a file with the kinds LaTeX does not
                                 make (stamp, caret, ink, sound, movie,
                                 screen, pop-ups) and odd entries

facts prints one annotation a line, fields separated by tabs:

  PAGE KIND FLAGS BORDER WIDTH COLOUR RECT CONTENTS TITLE NAME AP EXTRA

PAGE is 1-based. Entries of /Annots that are not dictionaries, widgets and
kinds the model does not read are left out, as the model leaves them out.
FLAGS is /F masked with 0x3FF. BORDER the /BS /S letter (S without one),
WIDTH /BS /W (0 without one). COLOUR /C: "-" without one (or empty), "G v"
for grey, "CMYK c m y k", else the first three (RGB). RECT the four /Rect numbers, lower-left corner first. CONTENTS, TITLE and NAME
(/Contents, /T, /NM) are text: FEFF (UTF-16) and EFBBBF (UTF-8) strings turned into
Windows-1252, others as their bytes (TITLE "!" when /T is not a string).
Bytes outside printable ASCII are written \\xNN. AP is "ap" when the normal
appearance is a form the model can draw, else "-". EXTRA holds the kind's own
entries, "key=value" separated by ";". Numbers are written with three
decimals.
"""

import sys
import zlib

import pikepdf

KINDS = {"Text", "Link", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine", "Highlight",
         "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret", "Ink", "Popup", "FileAttachment", "Sound",
         "Movie", "Screen"}
BORDER_STYLES = {"S", "D", "B", "I", "U"}


def num(value):
    text = "%.3f" % float(value)
    return "0.000" if text == "-0.000" else text


def is_number(value):
    return isinstance(value, (int, float)) or type(value).__name__ == "Decimal"


def escape(raw):
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in raw)


def decoded(value):
    raw = bytes(value)
    if raw[:2] == b"\xfe\xff":
        return raw[2:].decode("utf-16-be", "replace").encode("cp1252", "replace")
    if raw[:3] == b"\xef\xbb\xbf":
        return raw[3:].decode("utf-8", "replace").encode("cp1252", "replace")
    return raw


def text_entry(annot, key):
    value = annot.get(key)
    if key == "/T" and value is not None and not isinstance(value, pikepdf.String):
        return "!"
    if not isinstance(value, pikepdf.String):
        return ""
    return escape(decoded(value))


def name_of(value):
    return str(value)[1:] if isinstance(value, pikepdf.Name) else None


def numbers(array, count=None):
    if not isinstance(array, pikepdf.Array):
        return "-"
    items = list(array)[:count] if count else list(array)
    return ",".join(num(v) if is_number(v) else "?" for v in items)


def rect(array):
    """The rectangle lower-left corner first, whichever corners /Rect gives."""
    if not isinstance(array, pikepdf.Array) or len(array) < 4 or not all(is_number(v) for v in list(array)[:4]):
        return numbers(array, 4)
    x1, y1, x2, y2 = (float(v) for v in list(array)[:4])
    return ",".join(num(v) for v in (min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)))


def colour(array):
    """The entry count names the colour space: none, grey, RGB (any other
    count, its first three), CMYK."""
    if not isinstance(array, pikepdf.Array) or len(array) == 0:
        return "-"

    def component(i):
        return num(array[i]) if i < len(array) and is_number(array[i]) else num(0)

    if len(array) == 1:
        return "G " + component(0)
    if len(array) == 4:
        return "CMYK " + " ".join(component(i) for i in range(4))
    return " ".join(component(i) for i in range(3))


def has_appearance(annot):
    ap = annot.get("/AP")
    if not isinstance(ap, pikepdf.Dictionary):
        return False
    normal = ap.get("/N")
    if isinstance(normal, pikepdf.Dictionary) and not isinstance(normal, pikepdf.Stream):
        state = name_of(annot.get("/AS"))
        entry = normal.get("/" + state) if state is not None else None
        if entry is None:
            entry = normal.get("/Off")
        normal = entry
    return isinstance(normal, pikepdf.Stream) and normal.get("/Subtype") == "/Form"


def extra(pdf, pages, annot, kind):
    facts = []
    if kind in ("Square", "Circle", "Polygon", "PolyLine", "Line"):
        facts.append("ic=" + colour(annot.get("/IC")))
    if kind == "Line":
        facts.append("l=" + numbers(annot.get("/L"), 4))
    if kind in ("Polygon", "PolyLine"):
        facts.append("vertices=" + numbers(annot.get("/Vertices")))
    if kind in ("Highlight", "Underline", "Squiggly", "StrikeOut"):
        facts.append("quads=" + numbers(annot.get("/QuadPoints")))
    if kind in ("Stamp", "FileAttachment", "Sound"):
        facts.append("icon=" + (name_of(annot.get("/Name")) or "-"))
    if kind == "Caret":
        facts.append("symbol=" + ("P" if name_of(annot.get("/Sy")) == "P" else "None"))
    if kind == "FileAttachment":
        spec = annot.get("/FS")
        file_name = b""
        if isinstance(spec, pikepdf.String):
            file_name = bytes(spec)
        elif isinstance(spec, pikepdf.Dictionary):
            value = spec.get("/UF", spec.get("/F"))
            file_name = decoded(value) if isinstance(value, pikepdf.String) else b""
        facts.append("file=" + escape(file_name))
    if kind == "Link":
        facts.append("target=" + link_target(pdf, pages, annot))
    if kind == "Popup":
        facts.append("open=" + ("true" if annot.get("/Open") is True else "false"))
    return ";".join(facts)


def link_target(pdf, pages, annot):
    action = annot.get("/A")
    if not isinstance(action, pikepdf.Dictionary):
        return "-"
    kind = name_of(action.get("/S")) or "-"
    if kind == "URI":
        value = action.get("/URI")
        return "URI " + (escape(bytes(value)) if isinstance(value, pikepdf.String) else "")
    if kind == "GoTo":
        dest = action.get("/D")
        if isinstance(dest, pikepdf.Array) and len(dest) > 0 and isinstance(dest[0], pikepdf.Dictionary):
            return "GoTo %s" % pages.get(dest[0].objgen, "none")
        return "GoTo named"
    return kind


def facts(path):
    with pikepdf.open(path) as pdf:
        pages = {page.obj.objgen: str(i + 1) for i, page in enumerate(pdf.pages)}
        for number, page in enumerate(pdf.pages, start=1):
            annots = page.obj.get("/Annots")
            if not isinstance(annots, pikepdf.Array):
                continue
            height = float(page.mediabox[3]) - float(page.mediabox[1])
            for annot in annots:
                if not isinstance(annot, pikepdf.Dictionary):
                    continue
                kind = name_of(annot.get("/Subtype"))
                if kind not in KINDS:
                    continue
                flags = int(annot.get("/F")) & 0x3FF if isinstance(annot.get("/F"), int) else 0
                bs = annot.get("/BS")
                style, width = "S", num(0)
                if isinstance(bs, pikepdf.Dictionary):
                    if name_of(bs.get("/S")) in BORDER_STYLES:
                        style = name_of(bs.get("/S"))
                    if is_number(bs.get("/W")):
                        width = num(bs.get("/W"))
                print("\t".join([str(number), kind, str(flags), style, width, colour(annot.get("/C")),
                                 rect(annot.get("/Rect")), text_entry(annot, "/Contents"),
                                 text_entry(annot, "/T"), text_entry(annot, "/NM"),
                                 "ap" if has_appearance(annot) else "-", extra(pdf, pages, annot, kind)]))


def form(pdf, content, bbox):
    return pdf.make_stream(content, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                           BBox=pikepdf.Array(bbox))


def fixture(out):
    pdf = pikepdf.new()
    for _ in range(2):
        pdf.add_blank_page(page_size=(612, 792))
    Name, Array, Dictionary, String = pikepdf.Name, pikepdf.Array, pikepdf.Dictionary, pikepdf.String

    def annot(page, subtype, rect, **entries):
        d = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name("/" + subtype), Rect=Array(rect), **entries))
        page_dict = pdf.pages[page].obj
        if "/Annots" not in page_dict:
            page_dict.Annots = Array()
        page_dict.Annots.append(d)
        return d

    square_ap = form(pdf, b"0 0 1 rg 0 0 50 30 re f", [0, 0, 50, 30])
    annot(0, "Stamp", [100, 600, 220, 650], Name=Name.Approved, F=4, C=Array([1, 0, 0]),
          Contents=String("Approved stamp"), T=String("Reviewer"), NM=String("stamp-1"),
          AP=Dictionary(N=square_ap))
    annot(0, "Stamp", [300, 600, 420, 650], Name=Name("/CompanyLogo"), F=1028)
    annot(0, "Caret", [100, 500, 120, 520], Sy=Name.P, C=Array([0, 0, 1]),
          BS=Dictionary(S=Name.D, W=2, D=Array([3, 2])), RD=Array([1, 1, 1, 1]))
    annot(0, "Caret", [130, 500, 150, 520], Sy=Name("/None"), C=Array([0.5]))
    annot(0, "Ink", [200, 450, 300, 550], InkList=Array([Array([210, 460, 250, 540, 290, 460])]),
          C=Array([0, 0.5, 0]), BS=Dictionary(W=3), AP=Dictionary(N=form(pdf, b"210 460 m 290 460 l S", [200, 450, 300, 550])))
    sound = pdf.make_stream(b"\x00\x01" * 64, Type=Name.Sound, R=8000, C=1, B=8, E=Name.Raw)
    annot(0, "Sound", [400, 450, 420, 470], Sound=sound, Name=Name.Mic, Contents=String("Sound clip"),
          C=Array([0.1, 0.2, 0.3, 0.4]))
    annot(0, "Movie", [400, 300, 560, 420], T=String("Clip title"),
          Movie=Dictionary(F=String("clip.mp4"), Aspect=Array([160, 120])), A=True)
    annot(0, "Screen", [100, 300, 260, 420], T=String("Screen"), MK=Dictionary(R=0),
          AP=Dictionary(N=Dictionary(On=form(pdf, b"", [0, 0, 1, 1]))), AS=Name.On)
    note = annot(1, "Text", [50, 700, 70, 720], Contents=String(b"\xfe\xff\x00H\x00\xe9\x00!"),
                 T=String("Ann"), C=Array([1, 1, 0]), Name=Name.Comment, Open=False)
    popup = annot(1, "Popup", [80, 600, 280, 700], Open=True, F=28)
    popup.Parent = note
    note.Popup = popup
    self_popup = annot(1, "Popup", [300, 600, 500, 700])
    self_popup.Parent = self_popup
    annot(1, "FreeText", [50, 500, 250, 560], Contents=String("Typed text"), DA=String("/Helv 12 Tf 0 g"),
          Q=1, C=Array([0.2, 0.4]), BS=Dictionary(S=Name.I, W=1.5), NM=String(b"\xfe\xff\x00N\x00M"))
    annot(1, "Square", [300, 400, 400, 480], IC=Array([0, 1, 0]), BS=Dictionary(S=Name("/Wavy"), W=0),
          AP=Dictionary(N=Dictionary(Off=square_ap)))
    annot(1, "Line", [50, 100, 250, 200], L=Array([60, 110, 240, 190]), C=Array([0, 0, 0]),
          LE=Array([Name.Circle, Name.OpenArrow]))
    annot(1, "Link", [50, 50, 150, 80], A=Dictionary(S=Name.GoTo, D=Array([pdf.pages[0].obj, Name.Fit])),
          Border=Array([0, 0, 0]))
    annot(1, "Link", [160, 50, 260, 80], A=Dictionary(S=Name.URI, URI=String("https://example.org/p")),
          F=Name.Nonsense, C=String("red"))
    annot(1, "Circle", [400, 50, 500, 150], T=Name.NotAString, IC=Array([1, 0.5, 0.25]))
    annot(1, "Circle", [500, 50, 600, 150], IC=Array([0.75]), C=Array([]), T=String(b"\xef\xbb\xbfUTF-8 \xc3\xa9"))
    # What the model leaves out: no dictionary, a widget, a kind it does not read.
    pdf.pages[1].obj.Annots.append(5)
    annot(1, "Widget", [0, 0, 10, 10], FT=Name.Btn)
    annot(1, "Watermark", [0, 0, 10, 10])
    pdf.save(out)


if __name__ == "__main__":
    {"facts": facts, "fixture": fixture}[sys.argv[1]](sys.argv[2])
