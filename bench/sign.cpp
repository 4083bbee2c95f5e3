// sign IN.pdf OUT.pdf FILE.pfx PASSWORD [SUBFILTER]: signs IN through the
// document component with a visible signature field in the bottom left
// corner of page 1 (reason, signer, date and location shown), named
// "Signature" (or "Signature_1" and on when IN has one), and saves the
// signed document as OUT. SUBFILTER asks for a form by its name
// (adbe.pkcs7.detached, the default, or adbe.pkcs7.sha1). The outside checks
// call it. Exits 1 with the message when IN cannot be read ("cannot read
// IN: ..."), the certificate cannot sign or OUT cannot be written ("cannot
// write OUT: ..."; OUT is then not made), or the signature is refused
// ("IN: ..."), 2 on wrong usage.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/ToolInput.h"
#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "forms/signatures/PDSignatureField.h"

namespace {

// Days from 1899-12-30, where signing dates count from, to 1970-01-01.
constexpr double kUnixEpochDays = 25569;
constexpr double kSecondsPerDay = 86400;

// The field's size and its distance from the page's left and bottom edges,
// in points.
constexpr double kFieldWidth = 216;
constexpr double kFieldHeight = 72;
constexpr double kMargin = 36;

// The form named `name`; false for a name no form has.
bool SubfilterOfName(const std::string& name, qz::forms::TqzSigSubfilter& form) {
    using qz::forms::TqzSigSubfilter;
    for (TqzSigSubfilter kind : {TqzSigSubfilter::sfPkcs7Detached, TqzSigSubfilter::sfPkcs7Sha1}) {
        if (name == qz::forms::SubfilterName(kind)) {
            form = kind;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    qz::forms::TqzSigSubfilter form = qz::forms::TqzPDSignature::kDefaultSubfilter;
    if ((argc != 5 && argc != 6) || (argc == 6 && !SubfilterOfName(argv[5], form))) {
        std::fprintf(stderr, "usage: %s IN.pdf OUT.pdf FILE.pfx PASSWORD [adbe.pkcs7.detached|adbe.pkcs7.sha1]\n",
                     argc > 0 ? argv[0] : "sign");
        return 2;
    }
    // Errors of reading and writing are told with the file's name; those
    // of the certificate name their file themselves.
    std::string failing;
    try {
        using namespace qz::component;
        TqzPDFDocument component;
        failing = "cannot read ";
        qz::bench::LoadInput(argv[1], [&] { component.LoadFromFile(argv[1], ""); });
        failing.clear();
        qz::bench::RequirePages(argv[1], component.GetPageCount());
        component.SetMeasurementUnit(TqzMeasurementUnit::muPoints);
        component.SetSignatureSubFilter(form);
        const double height = component.GetPageSize(1, TqzMeasurementUnit::muPoints).Height;
        const qz::core::TqzRect bounds{kMargin, height - kMargin - kFieldHeight, kMargin + kFieldWidth,
                                       height - kMargin};
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const TqzDisplayTextOptions shown{TqzDisplayTextOption::dtoReason, TqzDisplayTextOption::dtoName,
                                          TqzDisplayTextOption::dtoDate, TqzDisplayTextOption::dtoLabels,
                                          TqzDisplayTextOption::dtoLocation};
        component.AddSignature(argv[3], argv[4], kUnixEpochDays + now / kSecondsPerDay, "Approved", "Office", "",
                               1, "", bounds, shown, qz::platform::clWhite, nullptr);
        try {
            component.SaveToFile(argv[2], false, false);
        } catch (const EFileOpenError&) {
            failing = std::string("cannot write ") + argv[2] + ": ";
            throw;
        }
    } catch (const std::exception& e) {
        // What the signature or the save refused concerns the input, unless
        // it names its file (the output, the certificate) itself.
        const std::string message =
            failing.empty() ? qz::bench::NamingInput(argv[1], e.what(), {argv[2], argv[3]}) : e.what();
        std::fprintf(stderr, "sign: %s%s\n", failing.c_str(), message.c_str());
        return 1;
    }
    return 0;
}
