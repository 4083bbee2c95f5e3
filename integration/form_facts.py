#!/usr/bin/python3
"""Prints the terminal form fields of a PDF file as another reader sees them,
one field a line:

  FULLNAME<TAB>TYPE<TAB>VALUE

  form_facts.py pypdf FILE   pypdf's PdfReader.get_fields()
  form_facts.py pdftk FILE   pdftk FILE dump_data_fields_utf8
  form_facts.py details FILE pypdf's fields with their flags, options, colours

TYPE is Tx, Btn, Ch or Sig ("-" when the reader gives none). VALUE is the
field's value as text: a name without its slash, a list's entries joined
with "|", "-" for none. Bytes outside printable ASCII are written \\xNN of
their UTF-8 form, and a tab or backslash likewise, so that a line is one
field. Terminal fields are those without named kids (pypdf), or those whose
name no other field's name continues with "." (pdftk, which lists parents
too). Used by the integration tests as outside readers of filled and merged
forms.

details prints, in the order of get_fields(), tab-separated:

  NAME KIND VALUE FLAGS OPTIONS EXPORTS BG BC

KIND follows /FT and /Ff (the field's own, else its nearest /Parent's):
text, checkbox, radio, button, signature, listbox, combobox. VALUE is /V
(inherited alike): a name's text, a text string as pypdf decodes it;
strings pypdf leaves as bytes are read as UTF-16BE after FE FF, else as
Windows-1252; an array gives its names as they are and its strings each
followed by CR. FLAGS is /Ff, inherited alike (0 without one). OPTIONS and EXPORTS are the
display texts and export values of /Opt joined by "|". BG and BC are /MK /BG
and /MK /BC of the field, else of its first kid with /MK: "-" without one,
else the numbers with three decimals joined by ",". Text is UTF-8 with
backslash, TAB, CR and LF written \\\\, \\t, \\r, \\n; fields with named kids are
left out.

inherited prints, in the same order and for the same fields, the values a
field takes from itself or its nearest /Parent, tab-separated:

  NAME DA V DV FF FONT

DA is /DA (else the form's /DA) as its bytes, DV is /DV as Windows-1252 text
(UTF-16 and UTF-8 strings converted, a name's text), each with bytes outside
printable ASCII and backslash written \\xNN, empty for none. V is written as in details, FF is /Ff (0 without one).
FONT is the font the /DA string sets with Tf: the /BaseFont of its resource
in /DR /Font (the field's, else the form's), else the resource name, a blank
and the size as Python writes a float; "-" when the string sets none.
"""

import subprocess
import sys

PDFTK_TYPES = {"Text": "Tx", "Button": "Btn", "Choice": "Ch", "Signature": "Sig"}


def escape(text):
    out = []
    for b in text.encode("utf-8"):
        out.append(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b)
    return "".join(out)


def value_text(value):
    if value is None:
        return "-"
    if isinstance(value, (list, tuple)):
        return "|".join(value_text(v) for v in value)
    text = str(value)
    # pypdf gives names with their slash.
    if type(value).__name__ == "NameObject" and text.startswith("/"):
        text = text[1:]
    return text


def pypdf_fields(path):
    from pypdf import PdfReader

    reader = PdfReader(path)
    fields = reader.get_fields() or {}
    rows = []
    for name, field in fields.items():
        kids = field.get("/Kids") or []
        named_kid = False
        for kid in kids:
            try:
                if "/T" in kid.get_object():
                    named_kid = True
            except Exception:
                pass
        if named_kid:
            continue
        kind = field.get("/FT")
        rows.append((name, value_text(kind) if kind is not None else "-", value_text(field.get("/V"))))
    return rows


def pdftk_fields(path):
    run = subprocess.run(["pdftk", path, "dump_data_fields_utf8"], capture_output=True, timeout=120)
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode("utf-8", "replace"))
        sys.exit(1)
    records = []
    current = None
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line == "---":
            current = {"values": []}
            records.append(current)
            continue
        if current is None or ": " not in line:
            continue
        key, _, value = line.partition(": ")
        if key == "FieldValue":
            current["values"].append(value)
        elif key in ("FieldName", "FieldType"):
            current[key] = value
    names = [r.get("FieldName", "") for r in records]
    rows = []
    for r in records:
        name = r.get("FieldName", "")
        if any(other.startswith(name + ".") for other in names):
            continue
        values = r["values"]
        rows.append((name, PDFTK_TYPES.get(r.get("FieldType"), "-"), "|".join(values) if values else "-"))
    return rows


PUSH, RADIO, COMBO = 1 << 16, 1 << 15, 1 << 17


def details_escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def text_of(value):
    if isinstance(value, NameObject):
        return str(value)[1:]
    if isinstance(value, (bytes, bytearray)) or hasattr(value, "original_bytes") and not isinstance(value, str):
        raw = bytes(value.original_bytes if hasattr(value, "original_bytes") else value)
        if raw[:2] == b"\xfe\xff":
            body = raw[2:]
            return body[: len(body) // 2 * 2].decode("utf-16-be", "replace")
        return raw.decode("cp1252", "replace")
    return str(value)


def value_of(value):
    if value is None:
        return ""
    value = value.get_object() if hasattr(value, "get_object") else value
    if isinstance(value, ArrayObject):
        out = ""
        for entry in value:
            entry = entry.get_object()
            if isinstance(entry, NameObject):
                out += text_of(entry)
            elif isinstance(entry, (str, bytes)):
                out += text_of(entry) + "\r"
        return out
    if isinstance(value, (NameObject, str, bytes)):
        return text_of(value)
    return ""


def kind_of(ft, ff):
    if ft == "/Btn":
        if ff == -1:
            return "checkbox"
        if ff & PUSH:
            return "button"
        return "radio" if ff & RADIO else "checkbox"
    if ft == "/Ch":
        return "combobox" if ff & COMBO else "listbox"
    return {"/Tx": "text", "/Sig": "signature"}.get(ft, "unknown")


def options_of(opt):
    shown, exported = [], []
    for entry in opt or []:
        entry = entry.get_object()
        if isinstance(entry, ArrayObject):
            if not entry:
                continue
            exported.append(text_of(entry[0].get_object()))
            shown.append(text_of(entry[1].get_object()) if len(entry) > 1 else exported[-1])
        elif isinstance(entry, (str, bytes)):
            shown.append(text_of(entry))
            exported.append(shown[-1])
    return "|".join(map(details_escape, shown)), "|".join(map(details_escape, exported))


def colour(field, key):
    mk = field.get("/MK")
    if mk is None:
        for kid in field.get("/Kids", []):
            kid = kid.get_object()
            if isinstance(kid, DictionaryObject) and "/MK" in kid:
                mk = kid["/MK"]
                break
    if mk is None:
        return "-"
    value = mk.get_object().get(key)
    if value is None or len(value) not in (1, 3, 4):
        return "-"
    return ",".join("%.3f" % min(1.0, max(0.0, float(v))) for v in value)


def field_dicts(reader):
    """Full name -> field dictionary, walking /AcroForm /Fields."""
    found = {}
    form = reader.trailer["/Root"].get("/AcroForm")
    if form is None:
        return found
    pending = [(f, "") for f in reversed(form.get_object().get("/Fields", []))]
    seen = set()
    while pending:
        node, parent = pending.pop()
        ref = getattr(node, "idnum", None)
        node = node.get_object()
        if ref is not None:
            if ref in seen:
                continue
            seen.add(ref)
        if not isinstance(node, DictionaryObject):
            continue
        name = parent
        if "/T" in node:
            name = (parent + "." if parent else "") + str(node["/T"])
        found.setdefault(name, node)
        for kid in reversed(node.get("/Kids", [])):
            pending.append((kid, name))
    return found


def details(path):
    global ArrayObject, DictionaryObject, NameObject
    import pypdf
    from pypdf.generic import ArrayObject, DictionaryObject, NameObject

    reader = pypdf.PdfReader(path)
    dicts = field_dicts(reader)
    for name, field in (reader.get_fields() or {}).items():
        node = dicts.get(name, field)
        kids = [k.get_object() for k in node.get("/Kids", [])]
        if any(isinstance(k, DictionaryObject) and "/T" in k for k in kids):
            continue
        ff = int(inherited(node, "/Ff") or 0)
        if ff >= 1 << 31:
            ff -= 1 << 32
        shown, exported = options_of(node.get("/Opt"))
        print("\t".join([details_escape(name), kind_of(inherited(node, "/FT"), ff),
                         details_escape(value_of(inherited(node, "/V"))), str(ff),
                         shown, exported, colour(node, "/BG"), colour(node, "/BC")]))


def raw_escape(data):
    """Bytes as printable ASCII, others (and backslash) as \\xNN."""
    return "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in data)


def raw_bytes(value):
    """A string's bytes as the file holds them; a name's text as UTF-8."""
    if isinstance(value, NameObject):
        return str(value)[1:].encode("utf-8")
    if hasattr(value, "original_bytes"):
        return bytes(value.original_bytes)
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        return value.encode("latin-1", "replace")
    return None


def text_bytes(value):
    """A string as Windows-1252 text: UTF-16BE after FE FF and UTF-8 after
    EF BB BF converted (what the code page lacks as "?"), other strings as
    their bytes; a name's text."""
    data = raw_bytes(value)
    if isinstance(value, NameObject) or data is None:
        return data
    if data[:2] == b"\xfe\xff":
        body = data[2:]
        return body[: len(body) // 2 * 2].decode("utf-16-be", "replace").encode("cp1252", "replace")
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8", "replace").encode("cp1252", "replace")
    return data


# A /Parent chain longer than this is a loop or damage, not a form.
MAX_PARENTS = 1000


def inherited(node, key):
    """The entry of the node or, when it has none, of its nearest /Parent."""
    seen = set()
    while isinstance(node, DictionaryObject) and len(seen) < MAX_PARENTS:
        if key in node:
            return node[key].get_object()
        if id(node) in seen or "/Parent" not in node:
            return None
        seen.add(id(node))
        node = node["/Parent"].get_object()
    return None


def da_font(da, fonts):
    """The font a /DA names: the /BaseFont of its resource in /DR /Font (else
    the resource name) and the size before Tf."""
    tokens = da.split()
    for i in range(len(tokens) - 1, 1, -1):
        if tokens[i] == "Tf" and tokens[i - 2].startswith("/"):
            tag = tokens[i - 2][1:]
            try:
                size = float(tokens[i - 1])
            except ValueError:
                continue
            name = tag
            resource = fonts.get("/" + tag) if fonts is not None else None
            if resource is not None:
                base = resource.get_object().get("/BaseFont")
                if base is not None:
                    name = str(base)[1:]
            return name, size
    return None, None


def inherited_facts(path):
    global ArrayObject, DictionaryObject, NameObject
    import pypdf
    from pypdf.generic import ArrayObject, DictionaryObject, NameObject

    reader = pypdf.PdfReader(path)
    dicts = field_dicts(reader)
    form = reader.trailer["/Root"].get("/AcroForm")
    form = form.get_object() if form is not None else DictionaryObject()
    form_fonts = form.get("/DR", DictionaryObject()).get_object().get("/Font")
    for name, field in (reader.get_fields() or {}).items():
        node = dicts.get(name, field)
        kids = [k.get_object() for k in node.get("/Kids", [])]
        if any(isinstance(k, DictionaryObject) and "/T" in k for k in kids):
            continue
        da = inherited(node, "/DA")
        if da is None:
            da = form.get("/DA")
        da_bytes = raw_bytes(da) if da is not None else None
        dv = inherited(node, "/DV")
        dv_bytes = text_bytes(dv) if isinstance(dv, (NameObject, str, bytes)) else None
        ff = int(inherited(node, "/Ff") or 0)
        if ff >= 1 << 31:
            ff -= 1 << 32
        dr = inherited(node, "/DR")
        fonts = dr.get("/Font") if isinstance(dr, DictionaryObject) and "/Font" in dr else form_fonts
        fonts = fonts.get_object() if fonts is not None else None
        font, size = da_font(da_bytes.decode("latin-1") if da_bytes is not None else "", fonts)
        print("\t".join([details_escape(name),
                         raw_escape(da_bytes) if da_bytes is not None else "",
                         details_escape(value_of(inherited(node, "/V"))),
                         raw_escape(dv_bytes) if dv_bytes is not None else "",
                         str(ff),
                         "%s %s" % (font, repr(size)) if font is not None else "-"]))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pypdf", "pdftk", "details", "inherited"):
        sys.stderr.write("usage: form_facts.py pypdf|pdftk|details|inherited FILE\n")
        sys.exit(2)
    if sys.argv[1] == "details":
        details(sys.argv[2])
        return
    if sys.argv[1] == "inherited":
        inherited_facts(sys.argv[2])
        return
    rows = pypdf_fields(sys.argv[2]) if sys.argv[1] == "pypdf" else pdftk_fields(sys.argv[2])
    for name, kind, value in rows:
        print("%s\t%s\t%s" % (escape(name), kind, escape(value)))


main()
