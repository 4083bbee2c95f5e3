#pragma once
// The appearance readers make for a field's widget when the form asks them
// to remake appearances (/NeedAppearances): the widget's /MK background and
// border, and its value (or a button's mark) in the font and colour of /DA.
// Flattening draws it so that a flattened page shows what readers showed.

#include <cstdint>
#include <string>

namespace qz::core {
class TqzPDDictionary;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::component {

// What the widget shows besides its box.
struct TqzRemadeContent {
    // 8-bit text; lines broken at CR or LF when `MultiLine`.
    std::string Text;
    // /Q: 0 left, 1 centred, 2 right.
    int32_t Quadding = 0;
    bool MultiLine = false;
    // `Text` is a button's mark (ZapfDingbats): centred, sized to the box
    // when /DA gives no size.
    bool Mark = false;
};

// A new form XObject over the widget's rectangle, entered in the document;
// none for a widget without a rectangle of some area. `field` gives what
// the widget does not hold itself (/DA, /MK), the form's /DA and /DR /Font
// what neither holds.
core::TqzPDStream* RemadeAppearance(document::TqzPDDocument& document, const core::TqzPDDictionary& widget,
                                    const core::TqzPDDictionary& field, const TqzRemadeContent& content);

}  // namespace qz::component
