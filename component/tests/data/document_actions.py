#!/usr/bin/python3
"""Prints a PDF file's document and page actions as pikepdf reads them, one
a line:

  open ACTION                  the catalog's /OpenAction
  doc KEY ACTION               an entry of the catalog's /AA
  page N KEY ACTION            an entry of page N's /AA (1-based)

ACTION is "GoTo PAGE VIEW NUMBERS" (PAGE the 0-based index of the target
page, "none" when it is no page of the file), "GoToR FILE PAGE VIEW
NUMBERS", "URI TEXT", "JavaScript TEXT", "dest PAGE VIEW NUMBERS" for a bare
destination array, or "other S".
"""

import os
import sys

import pikepdf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "integration"))
from pdf_facts import text  # noqa: E402


def number(value):
    try:
        return "%g" % float(value)
    except (TypeError, ValueError):
        return "null"


def destination(pdf, pages, dest):
    if not isinstance(dest, pikepdf.Array) or len(dest) == 0:
        return "none -"
    target = dest[0]
    if isinstance(target, int):
        page = str(int(target))
    else:
        page = pages.get(target.objgen, "none") if isinstance(target, pikepdf.Dictionary) else "none"
    view = text(dest[1]) if len(dest) > 1 else "-"
    return " ".join([str(page), view] + [number(v) for v in list(dest)[2:]])


def action(pdf, pages, value):
    if isinstance(value, pikepdf.Array):
        return "dest " + destination(pdf, pages, value)
    if not isinstance(value, pikepdf.Dictionary):
        return "other -"
    kind = text(value.get("/S", pikepdf.Name("/None")))
    if kind == "GoTo":
        return "GoTo " + destination(pdf, pages, value.get("/D"))
    if kind == "GoToR":
        return "GoToR %s %s" % (text(value.get("/F", "")), destination(pdf, pages, value.get("/D")))
    if kind == "URI":
        return "URI " + text(value.get("/URI", ""))
    if kind == "JavaScript":
        return "JavaScript " + text(value.get("/JS", ""))
    return "other " + kind


def main():
    pdf = pikepdf.open(sys.argv[1])
    pages = {page.obj.objgen: str(index) for index, page in enumerate(pdf.pages)}
    root = pdf.Root
    if "/OpenAction" in root:
        print("open " + action(pdf, pages, root.OpenAction))
    aa = root.get("/AA")
    if isinstance(aa, pikepdf.Dictionary):
        for key in sorted(aa.keys()):
            print("doc %s %s" % (key[1:], action(pdf, pages, aa[key])))
    for index, page in enumerate(pdf.pages):
        aa = page.obj.get("/AA")
        if isinstance(aa, pikepdf.Dictionary):
            for key in sorted(aa.keys()):
                print("page %d %s %s" % (index + 1, key[1:], action(pdf, pages, aa[key])))


main()
