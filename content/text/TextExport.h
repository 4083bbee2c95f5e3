#pragma once
// TqzTextExport: the text search device writing each page's lines into a
// string list as it ends the page, for text export. With formatting on,
// gaps and indents become blanks in proportion to their width; TrimSpaces
// drops the blanks at both ends of every line. Vertical writing comes out a
// glyph a line, as other extractors give it.
//
// The device borrows its list, which must outlive it.

#include "content/text/SearchDevice.h"
#include "core/WideStrings.h"

namespace qz::content {

class TqzTextExport : public TqzSearchDevice {
public:
    TqzTextExport(core::TqzWideStringList& List, bool Formatting);

protected:
    void PageDone() override;

private:
    core::TqzWideStringList& FList;
};

}  // namespace qz::content
