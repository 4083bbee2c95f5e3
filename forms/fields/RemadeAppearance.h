#pragma once
// The appearance readers make for a field's widget when the form asks them
// to remake appearances (/NeedAppearances), or when the widget has none:
// the widget's /MK background and border, and its value (or a button's
// mark) in the font and colour of /DA. Flattening draws it into the page so
// that a flattened page shows what readers showed; rendering draws it in
// place of the widget's own appearance.

#include <cstdint>
#include <memory>
#include <string>

namespace qz::core {
class TqzPDDictionary;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
}  // namespace qz::document

namespace qz::forms {

class TqzPDFormField;
enum class TqzSelectionSymbol : uint8_t;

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

// How the remade form takes a font /DA names that the form's /DR lacks.
enum class TqzRemadeFonts : uint8_t {
    // A new font object of the document, entered in /DR /Font under that
    // name, so that the next widget naming it takes the same one.
    Joined,
    // A direct dictionary in the form's own resources: the document is left
    // as it was (a form made only to be drawn).
    Detached,
};

// A new form XObject over the widget's rectangle, not joined to the
// document; none for a widget without a rectangle of some area. `field`
// gives what the widget does not hold itself (/DA, /MK), the form's /DA and
// /DR /Font what neither holds.
std::unique_ptr<core::TqzPDStream> RemadeAppearance(document::TqzPDDocument& document,
                                                    const core::TqzPDDictionary& widget,
                                                    const core::TqzPDDictionary& field,
                                                    const TqzRemadeContent& content, TqzRemadeFonts fonts);

// What a reader remaking the widget's appearance shows in it: the field's
// value, a button's mark when the widget is on (`valueName`: the field's
// /V as a name, for a widget without /AS), a push button's caption.
TqzRemadeContent RemadeContentOf(TqzPDFormField& model, const core::TqzPDDictionary& widget,
                                 const std::string& valueName);

// Whether a button widget shows its on state: by /AS, else (readers that
// remake appearances go by the value) when the field's value names one of
// its appearance states.
bool WidgetIsOn(const core::TqzPDDictionary& widget, const std::string& value);

// The ZapfDingbats character that draws a check box's or radio button's
// mark.
char16_t MarkCharacter(TqzSelectionSymbol symbol);

}  // namespace qz::forms
