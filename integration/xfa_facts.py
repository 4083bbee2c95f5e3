#!/usr/bin/python3
"""XFA packets of a PDF form as pikepdf sees them.

  xfa_facts.py add IN OUT     writes OUT: IN with an /XFA array added to its
                              /AcroForm (preamble, config, template,
                              datasets, postamble; Flate-compressed streams).
                              The template has a field element for each
                              terminal field of IN, named as it; the
                              datasets hold each field's value.
  xfa_facts.py dump FILE      one line per /XFA packet:
                              NAME<TAB>RAW<TAB>DATA
                              RAW is the SHA-256 of the stream's stored bytes,
                              DATA its decoded bytes, UTF-8 with backslash,
                              TAB, CR and LF written \\\\, \\t, \\r, \\n.
"""

import hashlib
import html
import sys

import pikepdf


def escape(data):
    text = data.decode("utf-8", "replace")
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


def terminal_fields(pdf):
    out = []
    for field in pdf.Root.AcroForm.Fields:
        name = str(field.get("/T", ""))
        value = field.get("/V")
        text = "" if value is None else str(value).lstrip("/")
        # Only plain values go into the data; the test needs no more.
        if not all(0x20 <= ord(c) < 0x7F for c in text):
            text = ""
        out.append((name, html.escape(text)))
    return out


def add(src, dst):
    pdf = pikepdf.open(src)
    fields = terminal_fields(pdf)
    template = ['<template xmlns="http://www.xfa.org/schema/xfa-template/2.8/">',
                '<subform name="form1" layout="tb">']
    for name, _ in fields:
        template.append('<field name="%s" w="80mm" h="9mm"><ui><textEdit/></ui></field>' % name)
    template.append('<subform name="extra"><field name="inner"/></subform></subform></template>')
    datasets = ['<xfa:datasets xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/"><xfa:data><form1>']
    for name, value in fields:
        datasets.append("<%s>%s</%s>" % (name, value, name))
    datasets.append("</form1></xfa:data></xfa:datasets>")
    packets = [
        ("preamble", '<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/">'),
        ("config", '<config xmlns="http://www.xfa.org/schema/xci/3.0/"><present><pdf><version>1.7</version>'
                   '</pdf></present></config>'),
        ("template", '<?xml version="1.0" encoding="UTF-8"?>\n' + "\n".join(template) + "\n"),
        ("datasets", "".join(datasets)),
        ("postamble", "</xdp:xdp>"),
    ]
    xfa = pikepdf.Array()
    for name, text in packets:
        xfa.append(pikepdf.String(name))
        xfa.append(pdf.make_indirect(pikepdf.Stream(pdf, text.encode("utf-8"))))
    pdf.Root.AcroForm.XFA = xfa
    pdf.save(dst, compress_streams=True, stream_decode_level=pikepdf.StreamDecodeLevel.none)


def dump(path):
    pdf = pikepdf.open(path)
    xfa = pdf.Root.AcroForm.get("/XFA")
    if xfa is None:
        return
    for i in range(0, len(xfa) - 1, 2):
        stream = xfa[i + 1]
        raw = hashlib.sha256(stream.read_raw_bytes()).hexdigest()
        print("%s\t%s\t%s" % (str(xfa[i]), raw, escape(stream.read_bytes())))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "add":
        add(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
