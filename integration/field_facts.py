#!/usr/bin/python3
"""Form-field facts read with pypdf.

  field_facts.py facts FILE    prints every terminal field of FILE

One field a line, in the order of PdfReader.get_fields(), fields separated by
tabs:

  NAME KIND VALUE FLAGS OPTIONS EXPORTS BG BC

NAME is the fully qualified name get_fields() gives. KIND follows /FT and
/Ff: text, checkbox, radio, button, signature, listbox, combobox. VALUE is
/V: a name's text, a text string as pypdf decodes it; strings pypdf leaves
as bytes are read as UTF-16BE after FE FF, else as Windows-1252; an array
gives its names as they are and its strings each followed by CR. FLAGS is
/Ff (0 without one). OPTIONS and EXPORTS are the display texts and export
values of /Opt joined by "|". BG and BC are /MK /BG and /MK /BC of the field,
else of its first kid with /MK: "-" without one, else the numbers with three
decimals joined by ",". Text is written in UTF-8 with backslash, TAB, CR and
LF as \\\\, \\t, \\r, \\n. Fields whose kids are fields themselves are left out.
"""

import sys

import pypdf
from pypdf.generic import ArrayObject, DictionaryObject, NameObject

PUSH, RADIO, COMBO = 1 << 16, 1 << 15, 1 << 17


def escape(text):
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
    return "|".join(map(escape, shown)), "|".join(map(escape, exported))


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


def facts(path):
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
        print("\t".join([escape(name), kind_of(field.get("/FT"), ff), escape(value_of(node.get("/V"))), str(ff),
                         shown, exported, colour(node, "/BG"), colour(node, "/BC")]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "facts":
        facts(sys.argv[2])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
