#pragma once
// What the page-side annotation writers share: number text, the
// annotation's box in page space, point lists turned to page space, and
// entries written once per key.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "document/PDBookmark.h"

namespace qz::forms {

class TqzPDAnnot;

using document::TqzPDColorValue;

namespace page_annots {

// A number as content and dictionaries write it: fixed, at most six
// decimals, "." whatever the locale, never an exponent.
std::string Num(double value);

// A coordinate or width as written: NaN as 0, anything else held within
// kMaxCoordinate either way, so that sums stay finite and numbers short.
double Sane(double value);

// The annotation's rectangle in page space (y up), its corners ordered.
struct TqzPageBox {
    double Left = 0;
    double Bottom = 0;
    double Right = 0;
    double Top = 0;
    double Width() const { return Right - Left; }
    double Height() const { return Top - Bottom; }
};
TqzPageBox PageBoxOf(TqzPDAnnot& annot, double pageHeight);

// The numbers of a point list's comma text with every odd entry (a y
// measured from the page top) turned to page space; an odd last entry is
// dropped. platform::EConvertError for an item that is not a number.
std::vector<double> PagePoints(std::string_view text, double pageHeight);

std::unique_ptr<core::TqzPDName> Name(std::string_view value);
// A literal string of these bytes.
std::unique_ptr<core::TqzPDString> Literal(const std::string& bytes);

// Lines of a text split at CR, LF and CR LF.
std::vector<std::string> SplitLines(std::string_view text);

// Free text is set this far inside its box, its lines this many font sizes
// apart.
inline constexpr double kFreeTextPadding = 2;
inline constexpr double kFreeTextLeading = 1.15;

// The components a colour is written with: one for grey, four for CMYK,
// else three (a colour without a space holds RGB values, as new ones do).
std::vector<double> ColorComponents(const TqzPDColorValue& color);

// The annotation's /BS: /Type /Border, /S, /W and, for a dashed border,
// /D [3 2].
std::unique_ptr<core::TqzPDDictionary> BorderDict(core::TqzParentDocument* doc, TqzPDAnnot& annot);

// Writes `key` once: an existing entry takes the value at its place, a new
// one is appended (the dictionary's own replace would reorder it).
void PutKey(core::TqzPDDictionary& dict, std::string_view key, std::unique_ptr<core::TqzPDBaseObject> value);

// The whole of a file to attach. EAttachmentError for a name that is no
// readable regular file or a file larger than core::kMaxDecodedStreamSize.
std::string ReadAttachmentFile(const std::string& fileName);

// The local time now as PDF date text.
std::string NowPDFDate();

}  // namespace page_annots
}  // namespace qz::forms
