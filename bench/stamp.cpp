// stamp IN.pdf OUT.pdf TEXT: writes TEXT in red across the middle of every
// page of IN, over the page contents, through the document component's
// watermark operation, and saves the result as OUT. Used by the stamping
// benchmark and the outside checks; exits 1 with the message when IN cannot
// be read or OUT written, 2 on wrong usage.

#include <cstdio>
#include <exception>
#include <string>

#include "bench/ToolInput.h"
#include "component/PDFDocument.h"
#include "platform/CodePage.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN.pdf OUT.pdf TEXT\n", argc > 0 ? argv[0] : "stamp");
        return 2;
    }
    try {
        qz::component::TqzPDFDocument component;
        qz::bench::LoadInput(argv[1], [&] { component.LoadFromFile(argv[1], ""); });
        qz::bench::RequirePages(argv[1], component.GetPageCount());
        qz::component::TqzTextWatermarkTemplate stamp;
        stamp.SetText(qz::platform::Utf8ToUtf16(argv[3]));
        qz::platform::PlatformFont font;
        font.Name = "Arial";
        font.Size = 48;
        font.Color = 0x0000FF;  // red: blue in the high byte
        stamp.SetFont(font);
        stamp.SetOverlay(true);
        stamp.SetHorizPos(qz::component::TqzHorizontalPosition::hpCenter);
        stamp.SetVertPos(qz::component::TqzVerticalPosition::vpMiddle);
        component.InsertWatermark(stamp);
        component.SaveToFile(argv[2], false, false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stamp: %s\n", e.what());
        return 1;
    }
    return 0;
}
