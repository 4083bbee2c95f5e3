#include "testing/FormReferences.h"

#include "testing/Tools.h"

namespace qz::testing {

std::string FormReferenceFacts(const std::filesystem::path& pdf) {
    static constexpr const char* kScript =
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "form = pdf.Root.AcroForm\n"
        "bad = []\n"
        "def check(where, array, depth=0):\n"
        "    for entry in array:\n"
        "        if not isinstance(entry, pikepdf.Dictionary): bad.append(where)\n"
        "        elif '/Kids' in entry and depth < 64: check('kids', entry.Kids, depth + 1)\n"
        "check('fields', form.Fields)\n"
        "check('co', form.get('/CO', pikepdf.Array()))\n"
        "for page in pdf.pages: check('annots', page.get('/Annots', pikepdf.Array()))\n"
        "print(bad, len(form.Fields))\n";
    const RunResult result = RunProgram({"/usr/bin/python3", "-c", kScript, pdf.string()});
    if (!result.Succeeded()) throw ToolError("pikepdf form check: " + result.Describe());
    return result.out;
}

}  // namespace qz::testing
