// Function objects: the input is parsed as one object (a stream or a
// dictionary, sub-functions inline) and, when it makes a function, that
// function is evaluated at ordinary and hostile points; when it makes a
// transfer (one function or an array of four), its tables are read.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "content/colour/PDFunction.h"
#include "content/colour/Transfer.h"
#include "core/FileStream.h"
#include "core/PDBaseObject.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/ParentDocument.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qz;
    fuzz::Setup();
    auto stream = std::make_shared<core::TqzFileStream>(fuzz::MemoryFile(data, size), 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), true);
    const std::unique_ptr<core::TqzPDBaseObject> object = parser.GetObject();
    // The same object as a graphics state's transfer (a function or an
    // array of four), sampled into its tables.
    if (const auto transfer = content::MakeTransfer(object.get())) {
        for (int32_t k = 0; k < 3; ++k) {
            for (const double v : {-1.0, 0.0, 0.5, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
                const double adjusted = transfer->Apply(k, v);
                if (!(adjusted >= 0 && adjusted <= 1)) std::abort();
            }
        }
    }
    const auto function = content::MakeFunction(object.get());
    if (function == nullptr) return 0;
    if (function->GetInputSize() > content::FunctionMaxInputs ||
        function->GetOutputSize() > content::FunctionMaxOutputs)
        std::abort();  // callers size their arrays by these
    const double points[] = {0.0, 0.25, 0.5, 1.0, -1.0, 1e300, -1e300,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    for (const double x : points) {
        content::TqzDoubleArray in{};
        content::TqzDoubleArray out{};
        in.fill(x);
        function->Transform(in, out);
        if (const auto copy = function->Copy()) copy->Transform(in, out);
    }
    return 0;
}
