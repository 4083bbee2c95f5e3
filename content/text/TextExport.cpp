#include "content/text/TextExport.h"

namespace qz::content {

TqzTextExport::TqzTextExport(core::TqzWideStringList& List, bool Formatting) : FList(List) {
    SetFormatting(Formatting);
    SetVerticalGlyphLines(true);
}

void TqzTextExport::PageDone() {
    for (const TqzTextLine& line : GetLines()) FList.Add(line.Text);
}

}  // namespace qz::content
