// A whole file's form through the component: fields counted, listed and
// filled, then every page flattened and the result written. Drawing widgets
// from their appearances and remaking them from /DA and /MK reads numbers,
// strings and dictionaries the file chose; every failure must be an
// exception, never a crash, a hang or a write outside the document.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Streams.h"

namespace {

// Pages and fields flattened from one input at most: enough for any
// fuzz-sized form, few enough that one input never takes minutes.
constexpr int32_t kFlattenMaxPages = 16;
constexpr int32_t kFlattenMaxFields = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz::fuzz::Setup();
    qz::component::TqzPDFDocument component;
    try {
        qz::platform::MemoryStream input(std::string(reinterpret_cast<const char*>(data), size));
        if (!component.LoadFromStream(input, "")) return 0;
        if (component.GetPageCount() > kFlattenMaxPages) return 0;
        const int32_t count = component.GetFormFieldCount();
        if (count > kFlattenMaxFields) return 0;
        const auto values = component.GetFormFieldValues();
        if (!values.has_value() || static_cast<int32_t>(values->size()) != count) __builtin_trap();
        std::vector<std::string> filled;
        for (const std::string& line : *values) filled.push_back(line.substr(0, line.find('=')) + "=Yes");
        component.SetFormFields(filled);
        component.FlattenFormFieldsOnPage("");
        if (component.GetFormFieldCount() != 0) __builtin_trap();
        qz::platform::MemoryStream output;
        component.SaveToStream(output, false);
    } catch (const std::exception&) {
    }
    return 0;
}
