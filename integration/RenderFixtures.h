#pragma once
// The sources of the rendering fixtures: pages that exercise one kind of
// drawing each, as the producers most files come from write them. The texts
// here decide the fixtures' bytes; Fixtures.cpp turns each into a recipe, and
// RenderFixtureNames lists every fixture whose pages the render comparison
// checks (these and the suite's other real-world fixtures).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qz::integration {

// Two pages of PostScript: shadings of types 1 to 3 (function-based over a
// sampled function, axial, radial, radial through a stitching function),
// then the mesh types 4 to 7 (free-form and lattice triangles, a Coons and
// a tensor patch).
std::string RenderShadingsPostScript();

// Two pages: a coloured tiling pattern filling a rectangle and stroking a
// thick line, an uncoloured one rotated and painted in two colours; then a
// Type 3 font of two glyphs (one with a hole) shown plain, scaled and
// slanted.
std::string RenderPatternsPostScript();

// Two pages of images: in Indexed, Separation, DeviceN, Lab and ICCBased
// colour (the ICC profile is Ghostscript's sRGB profile at `iccProfile`),
// small ones written inline, larger ones as XObjects; a 1-bit image mask
// (CCITT-coded by pdfwrite) and a 1-bit grey image; then an image with a
// colour-key /Mask and one with a 1-bit /Mask image.
std::string RenderImagesPostScript(const std::filesystem::path& iccProfile);

// One page of text in the render modes: filled, stroked, filled and stroked,
// invisible, and used as a clip for a shading; text in colour, scaled,
// rotated and with character and word spacing.
std::string RenderTextPostScript();

// Three pages turned by /Rotate 90, 180 and 270, each with text and an
// arrow pointing to the top of the unrotated page.
std::string RenderRotatedPostScript();

// A pdfLaTeX page of TikZ: shadings, fill and stroke opacity, a
// transparency group, fadings (soft masks), patterns, line styles, blend
// modes (multiply, screen) and translucent text.
std::string RenderTikz();

// A hand-made one-page file of JBIG2 images from the test encoder: generic
// regions (two templates) and a text region with a symbol dictionary in
// /JBIG2Globals.
std::string RenderJbig2Pdf();

// A hand-made file of image masks and transparency, a page each: a 2 x 2
// image under a far finer 1-bit soft mask; a JPEG image under a 1-bit grey
// /Mask (not an image mask); an ICCBased image with a soft mask inside a
// group whose luminosity soft mask is an empty CMYK group without /BC;
// CCITT image masks filled with an axial shading and with a tiling pattern
// whose cell holds an image (BlackIs1 with /Decode [1 0]); a knockout
// group holding a half-opaque knockout group; a knockout group holding a
// non-isolated group that multiplies.
std::string RenderTransparencyPdf(const std::filesystem::path& iccProfile);

// A hand-made file of page boxes that readers correct, a page each: a crop
// box larger than the media box, no media box, an empty crop box, an empty
// media box, a media box that is not an array.
std::string RenderBoxesPdf();

// Three hand-made pages of annotations: appearances whose boxes and
// matrices must be fitted to their rectangles, annotations hidden, not to be
// viewed or without flags, a check box in its own off state, optional content
// that is off (page content, a form, an annotation); then a square, circle,
// ink and highlight without appearances; then a page without contents.
std::string RenderAnnotationsPdf();

// A form that asks for new appearances: a text field whose appearance no
// longer shows its value and one without any.
std::string RenderRemadeFieldsPdf();

// A hand-made file of five small pages, one for each way text or thin
// shapes have been drawn wrong: composite TrueType fonts without a program
// and without a ToUnicode map (a subset-like name with /W, a style name with
// /DW alone); a 90ms-RKSJ-H font without a program setting half-width
// glyphs; a font under a resource name longer than 127 bytes; a /W whose
// ranges overlap; a grid of filled rectangles of no width.
std::string RenderFontFallbacksPdf();

// A hand-made file of transparency groups, each in a cell of 200 x 100 over
// a grey and a cyan band: a group of a red and a yellow rectangle (the
// first 0.8 opaque), isolated or not (rows), drawn without and with a
// luminosity soft mask (columns), a page for each of: composed or knockout,
// its objects blending Normal or Multiply (4 pages); then groups of a red
// and a multiplying blue rectangle put down as one object with Screen,
// Multiply and Luminosity at 0.6 opacity, not isolated (lower row) and
// isolated (upper row).
std::string RenderGroupsPdf();

// Two hand-made pages whose size is not whole pixels at 72 dpi, each filled
// by an image: 30 x 20.25 points (an image of 30 x 21 samples) and 3.84 x
// 3.84 points (16 x 16 samples); a third of 30.5 x 20.25 points filled by a
// polygon reaching past its edges.
std::string RenderPageEdgesPdf();

// A pdfLaTeX page of prose, and the script that highlights four of its
// lines as readers' highlight tools write it: an annotation whose
// appearance draws a transparency group that is not isolated, filling each
// line's box in yellow that multiplies. The script takes the file and the
// name of the file to write; it finds the lines with pdftotext.
std::string HighlightLatex();
std::string HighlightScript();

// A hand-made file of five small pages of fonts without programs and Type 3
// text: simple fonts by name and flags; composite fonts of the Japanese (Shift-JIS), simplified and
// traditional Chinese and Korean collections; vertical Japanese; Identity
// CIDs read as characters; a Type 3 font whose /Encoding is a name.
std::string RenderSubstitutesPdf();

// A hand-made file of four small pages of text placed as other readers
// place it: English in a font without program whose name only has "Symbol"
// in it, beside the Symbol face's own codes; a standard font whose encoding
// names the space .notdef; the font, line width, cap and dash of a graphics
// state; vertical text under negative character spacing with /DW2 and /W2.
std::string RenderTextPlacementPdf();

// Ghostscript's sRGB profile: the ICC profile the images page uses.
std::filesystem::path GhostscriptRgbProfile();

// The fixtures whose every page the render comparison checks.
const std::vector<std::string>& RenderFixtureNames();

// Pages (fixture, 1-based page) that poppler itself draws wrong, each with
// what it gets wrong: the comparison takes mutool draw's render of them as
// the reference instead of pdftoppm's.
const std::map<std::pair<std::string, int32_t>, std::string>& PopplerMisdrawnPages();

}  // namespace qz::integration
