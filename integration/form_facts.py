#!/usr/bin/python3
"""Prints the terminal form fields of a PDF file as another reader sees them,
one field a line:

  FULLNAME<TAB>TYPE<TAB>VALUE

  form_facts.py pypdf FILE   pypdf's PdfReader.get_fields()
  form_facts.py pdftk FILE   pdftk FILE dump_data_fields_utf8

TYPE is Tx, Btn, Ch or Sig ("-" when the reader gives none). VALUE is the
field's value as text: a name without its slash, a list's entries joined
with "|", "-" for none. Bytes outside printable ASCII are written \\xNN of
their UTF-8 form, and a tab or backslash likewise, so that a line is one
field. Terminal fields are those without named kids (pypdf), or those whose
name no other field's name continues with "." (pdftk, which lists parents
too). Used by the integration tests as outside readers of filled and merged
forms.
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


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pypdf", "pdftk"):
        sys.stderr.write("usage: form_facts.py pypdf|pdftk FILE\n")
        sys.exit(2)
    rows = pypdf_fields(sys.argv[2]) if sys.argv[1] == "pypdf" else pdftk_fields(sys.argv[2])
    for name, kind, value in rows:
        print("%s\t%s\t%s" % (escape(name), kind, escape(value)))


main()
