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

KIND follows /FT and /Ff: text, checkbox, radio, button, signature, listbox,
combobox. VALUE is /V: a name's text, a text string as pypdf decodes it;
strings pypdf leaves as bytes are read as UTF-16BE after FE FF, else as
Windows-1252; an array gives its names as they are and its strings each
followed by CR. FLAGS is /Ff (0 without one). OPTIONS and EXPORTS are the
display texts and export values of /Opt joined by "|". BG and BC are /MK /BG
and /MK /BC of the field, else of its first kid with /MK: "-" without one,
else the numbers with three decimals joined by ",". Text is UTF-8 with
backslash, TAB, CR and LF written \\\\, \\t, \\r, \\n; fields with named kids are
left out.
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
        ff = int(field.get("/Ff", 0))
        if ff >= 1 << 31:
            ff -= 1 << 32
        shown, exported = options_of(node.get("/Opt"))
        print("\t".join([details_escape(name), kind_of(field.get("/FT"), ff), details_escape(value_of(node.get("/V"))), str(ff),
                         shown, exported, colour(node, "/BG"), colour(node, "/BC")]))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pypdf", "pdftk", "details"):
        sys.stderr.write("usage: form_facts.py pypdf|pdftk|details FILE\n")
        sys.exit(2)
    if sys.argv[1] == "details":
        details(sys.argv[2])
        return
    rows = pypdf_fields(sys.argv[2]) if sys.argv[1] == "pypdf" else pdftk_fields(sys.argv[2])
    for name, kind, value in rows:
        print("%s\t%s\t%s" % (escape(name), kind, escape(value)))


main()
