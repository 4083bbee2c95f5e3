// signatures FILE.pdf [PASSWORD]: every signature of FILE.pdf as our check
// judges it, one line each, page by page: field name TAB /SubFilter TAB
// digest algorithm TAB verdict TAB coverage TAB reason. Verdicts: valid,
// digest mismatch, not valid; coverage: "whole file" when every byte but
// the /Contents string is signed, else "part of file" (bytes added after
// signing, or left out of the /ByteRange beside the /Contents string). The
// digest algorithm and the reason are empty where there are none. Outside checks compare it with pdfsig.
// Exits 1 with a message naming the file when it cannot be read, 2 on
// wrong usage.

#include <cstdio>
#include <exception>
#include <string>

#include "bench/ToolInput.h"
#include "core/PDDictionary.h"
#include "document/PDDocument.h"
#include "forms/FormsSetup.h"
#include "forms/signatures/DocumentSignature.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/CodePage.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.pdf [PASSWORD]\n", argc > 0 ? argv[0] : "signatures");
        return 2;
    }
    try {
        qz::forms::RegisterFormsFactories();
        qz::document::TqzPDDocument doc;
        if (argc == 3) doc.SetPassword(argv[2]);
        qz::bench::LoadInput(argv[1], [&] { doc.LoadDocument(argv[1]); });
        const qz::forms::TqzPDSignatureFields fields = qz::forms::GetSigFields(doc);
        for (int32_t i = 0; i < fields.GetCount(); ++i) {
            qz::forms::TqzPDSignatureField& field = *fields.GetItem(i);
            const qz::core::TqzPDDictionary* dict = field.GetDict();
            const qz::core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp("V") : nullptr;
            // A field not signed yet has nothing to judge.
            if (value == nullptr || !value->IsDict()) continue;
            const qz::forms::TqzSignatureCheck check = field.CheckSignature();
            const std::string line = qz::platform::CodePageToUtf8(field.GetFullQualifiedName()) + "\t" +
                                     field.GetSignature().GetSubfilterName() + "\t" + check.DigestAlgorithm + "\t" +
                                     qz::forms::SignatureVerdictName(check.Verdict) + "\t" +
                                     (check.CoversWholeFile ? "whole file" : "part of file") + "\t" +
                                     check.Reason + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "signatures: cannot write the list\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "signatures: %s\n", e.what());
        return 1;
    }
    return 0;
}
