#!/usr/bin/python3
"""Prints what pikepdf reads of each PDF file named, one fact a line, each
line starting with the file's index among the arguments (from 0):

  N signature NAME   a signature field that holds a signature
  N title TEXT       the information dictionary's /Title
  N pages COUNT      the pages
  N operators COUNT  the content operators of page 1 (none without pages)
  N error MESSAGE    pikepdf could not read the file

Used by the integration tests as an outside reader of saved files.
"""

import sys

import pikepdf


def facts(pdf):
    form = pdf.Root.get("/AcroForm")
    for field in form.get("/Fields", []) if isinstance(form, pikepdf.Dictionary) else []:
        if field.get("/FT") == "/Sig" and isinstance(field.get("/V"), pikepdf.Dictionary):
            yield "signature", str(field.get("/T", ""))
    info = pdf.trailer.get("/Info")
    if isinstance(info, pikepdf.Dictionary) and "/Title" in info:
        yield "title", str(info.Title)
    yield "pages", str(len(pdf.pages))
    if len(pdf.pages) > 0:
        yield "operators", str(len(pikepdf.parse_content_stream(pdf.pages[0])))


def main(paths):
    for index, path in enumerate(paths):
        try:
            with pikepdf.open(path) as pdf:
                for kind, value in facts(pdf):
                    print(index, kind, value)
        except Exception as error:  # any failure is a fact about the file
            print(index, "error", str(error).replace("\n", " "))


if __name__ == "__main__":
    main(sys.argv[1:])
