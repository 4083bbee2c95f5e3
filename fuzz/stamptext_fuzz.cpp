// The text a stamp is given: the tagged text of TextOut, placeholders with a
// handler whose values hold placeholders again, and the line splitter. Each
// ends, never reads outside the text, and keeps to what the text holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "component/ExPDFDocument.h"
#include "content/writer/WriterTypes.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::u16string text = qz::platform::Utf8ToUtf16(input);
    try {
        size_t written = 0;
        for (const auto& run : qz::component::ParseHtmlText(text)) {
            if (run.Text.empty()) __builtin_trap();
            written += run.Text.size();
        }
        // Every character of a run comes from the text, tags never twice.
        if (written > text.size()) __builtin_trap();
    } catch (const qz::platform::EConvertError&) {
    }

    qz::component::TqzCustomPDFDocument component;
    component.OnCalcVariables = [](qz::component::TqzCustomPDFDocument*, const std::u16string& name,
                                   std::u16string& value, int32_t) { value = u"<%" + name + u"%><%" + name + u"x%>"; };
    try {
        (void)component.ReplacePlaceHolders(text, 1);
    } catch (const qz::content::ExInvalidDrawing&) {
    }

    std::vector<std::string> lines;
    const bool broken = qz::component::TqzCustomPDFDocument::ProcessControlStrings(input, lines);
    if (broken != (input.find_first_of("\r\n") != std::string_view::npos)) __builtin_trap();
    return 0;
}
