#pragma once
// The texts a visible signature shows and their fitting into the
// signature's box: the signer's name, reason, location and date as the
// display options choose them, lines too wide broken once at their last
// blank, and the font made smaller until the lines fit.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "forms/fields/FieldTypes.h"

namespace qz::content {
class TqzFont;
}  // namespace qz::content

namespace qz::forms {

class TqzPDSignature;

// The signature values the shown texts come from (8-bit text).
struct TqzSigTextValues {
    std::string Reason;
    std::string Location;
    std::string PFXFileName;
    std::string PFXPassword;
    double DateTime = 0;  // days since 1899-12-30; 0 for none
    TqzSigDisplayOptions Options;
    // The date as year.month.day hour:minute:second (a filled signature
    // field's own appearance) rather than 14 digits (one made on a page).
    bool SeparatedDate = false;
};

// The texts a signature's values give (the date in 14 digits).
TqzSigTextValues SigTextValuesOf(const TqzPDSignature& signature);

// The signer's name from the PFX file and password (SignerNameFromPFX,
// which raises ExInvalidPassword for a file the password does not open).
using TqzSignerNameSource = std::function<std::string(const std::string&, const std::string&)>;

// The lines in the order name, reason, location, date, each only when its
// option is set, with its label ("Digitally signed by: ", "Reason: ",
// "Location: ", "Date: ") when sdoLabels is. The date is the 14 digits of
// the PDF date form (or separated, see SeparatedDate), nothing for a zero
// date.
std::vector<std::string> GetSigText(const TqzSigTextValues& values, const TqzSignerNameSource& signerName);

// Appends each source line to `destination` when its width (points, in
// the size it is drawn at) is at most `width`; a wider line goes in as two:
// its words but the last, then its last word. True when none was too wide.
bool FitTextToWidth(const std::vector<std::string>& source, const content::TqzFont& font, int32_t width,
                    std::vector<std::string>& destination);
// True when the lines' heights and `gap` between each two fit in `height`;
// otherwise the font is made two sizes smaller and false is returned.
bool FitTextToHeight(const std::vector<std::string>& source, content::TqzFont& font, int32_t height, int32_t gap);

// Fits `lines` into a box `width` by `height` points (4 points of margin),
// making `font` smaller until they fit or its size is below 4. The lines to
// draw.
std::vector<std::string> FitSignatureText(const std::vector<std::string>& lines, content::TqzFont& font,
                                          int32_t width, int32_t height);

}  // namespace qz::forms
