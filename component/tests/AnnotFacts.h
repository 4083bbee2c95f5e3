#pragma once
// What pikepdf reads of a file's annotations, for the tests of the
// component's annotation operations: one record per /Annots entry of every
// page, in page order.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/Tools.h"

namespace qz::component {

// One /Annots entry. Numbers are as pikepdf prints them; `values` holds the
// entries the script reports by key (see kAnnotFactsScript).
struct AnnotFact {
    int32_t page = 0;  // 1-based
    std::string subtype;
    std::vector<double> rect;
    std::map<std::string, std::string> values;

    std::string Value(const std::string& key) const {
        auto it = values.find(key);
        return it != values.end() ? it->second : std::string();
    }
};

// Prints one line per annotation: "annot PAGE SUBTYPE x0 y0 x1 y1" then
// tab-separated key=value pairs:
//   obj     the annotation's object number (0 when direct)
//   ap      "stream" when /AP /N is a stream, "missing" or "other"
//   apbbox  /AP /N /BBox as four numbers, when there is one
//   popup   the object number of /Popup (0 when direct); parent likewise
//   goto    0-based page index of a link's /A /D (or /Dest) first element
//   uri     a link's /A /URI
//   ic, c   /IC and /C as numbers
//   ca      /CA;  contents  /Contents;  t  /T;  nm  /NM
//   fs      /FS's /UF, else its /F
//   l       a line's /L
// and one line "fields N" with the length of /AcroForm /Fields (0 without).
inline constexpr const char* kAnnotFactsScript = R"PY(
import sys
import pikepdf

pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i for i, p in enumerate(pdf.pages)}

def num(v):
    return ('%g' % float(v))

def nums(a):
    return ' '.join(num(x) for x in a)

def text(v):
    raw = bytes(v)
    if raw.startswith(b'\xfe\xff'):
        return raw[2:].decode('utf-16-be', 'replace')
    return raw.decode('latin-1')

def objnum(o):
    return str(o.objgen[0]) if o.is_indirect else '0'

def target(dest):
    if isinstance(dest, pikepdf.Array) and len(dest) > 0:
        first = dest[0]
        if isinstance(first, pikepdf.Dictionary):
            return str(pages.get(first.objgen, 'none'))
        return 'int' + num(first)
    return 'none'

for index, page in enumerate(pdf.pages):
    annots = page.obj.get('/Annots')
    if annots is None:
        continue
    for a in annots:
        if not isinstance(a, pikepdf.Dictionary):
            print('annot %d NOTDICT' % (index + 1))
            continue
        rect = a.get('/Rect')
        r = nums(rect) if isinstance(rect, pikepdf.Array) else '0 0 0 0'
        kv = {'obj': objnum(a)}
        ap = a.get('/AP')
        n = ap.get('/N') if isinstance(ap, pikepdf.Dictionary) else None
        kv['ap'] = 'missing' if n is None else ('stream' if isinstance(n, pikepdf.Stream) else 'other')
        if isinstance(n, pikepdf.Stream) and '/BBox' in n:
            kv['apbbox'] = nums(n.BBox)
        if '/Popup' in a:
            kv['popup'] = objnum(a.Popup)
        if '/Parent' in a and isinstance(a.Parent, pikepdf.Dictionary):
            kv['parent'] = objnum(a.Parent)
        act = a.get('/A')
        if isinstance(act, pikepdf.Dictionary):
            if act.get('/S') == '/GoTo':
                kv['goto'] = target(act.get('/D'))
            if '/URI' in act:
                kv['uri'] = text(act.URI)
        elif '/Dest' in a:
            kv['goto'] = target(a.Dest)
        for key, name in (('/IC', 'ic'), ('/C', 'c'), ('/L', 'l')):
            if isinstance(a.get(key), pikepdf.Array):
                kv[name] = nums(a.get(key))
        if '/CA' in a:
            kv['ca'] = num(a.CA)
        for key, name in (('/Contents', 'contents'), ('/T', 't'), ('/NM', 'nm')):
            if isinstance(a.get(key), pikepdf.String):
                kv[name] = text(a.get(key))
        fs = a.get('/FS')
        if isinstance(fs, pikepdf.Dictionary):
            name = fs.get('/UF', fs.get('/F'))
            if name is not None:
                kv['fs'] = text(name)
        print('annot %d %s %s\t%s' % (index + 1, str(a.get('/Subtype', '/None'))[1:], r,
                                      '\t'.join('%s=%s' % (k, v.replace('\t', ' ').replace('\n', ' '))
                                                for k, v in kv.items())))
acro = pdf.Root.get('/AcroForm')
fields = acro.get('/Fields') if isinstance(acro, pikepdf.Dictionary) else None
print('fields %d' % (len(fields) if isinstance(fields, pikepdf.Array) else 0))
)PY";

struct AnnotFacts {
    std::vector<AnnotFact> annots;
    int32_t fields = 0;

    // The annotations of `page` whose subtype is `subtype` (any subtype for
    // an empty one).
    std::vector<AnnotFact> Of(int32_t page, const std::string& subtype = "") const {
        std::vector<AnnotFact> result;
        for (const auto& a : annots)
            if (a.page == page && (subtype.empty() || a.subtype == subtype)) result.push_back(a);
        return result;
    }
};

// The facts of `pdf`; ToolError when pikepdf cannot read it.
inline AnnotFacts ReadAnnotFacts(const std::filesystem::path& pdf) {
    const testing::RunResult run = testing::RunProgram({"/usr/bin/python3", "-c", kAnnotFactsScript, pdf.string()});
    if (!run.Succeeded()) throw testing::ToolError("pikepdf annotation facts: " + run.Describe());
    AnnotFacts facts;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("fields ", 0) == 0) {
            facts.fields = std::stoi(line.substr(7));
            continue;
        }
        if (line.rfind("annot ", 0) != 0) continue;
        const auto tab = line.find('\t');
        std::istringstream head(line.substr(6, tab == std::string::npos ? std::string::npos : tab - 6));
        AnnotFact fact;
        head >> fact.page >> fact.subtype;
        double value = 0;
        while (head >> value) fact.rect.push_back(value);
        std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
        std::istringstream pairs(rest);
        std::string pair;
        while (std::getline(pairs, pair, '\t')) {
            const auto eq = pair.find('=');
            if (eq != std::string::npos) fact.values[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        facts.annots.push_back(fact);
    }
    return facts;
}

}  // namespace qz::component
