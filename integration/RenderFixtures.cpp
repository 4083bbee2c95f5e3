/*
 * Produces the sources of the rendering fixtures: PostScript programs, LaTeX documents, a Python
 * script that adds a highlight annotation, and whole PDF files built object by object with
 * testing::PdfBuilder. It also holds the list of fixture names and the pages whose reference
 * render comes from mutool draw. The PDF makers share one pattern: Add and AddStream return object
 * numbers, and Reserve hands out a number that Set fills later, so a page tree can name pages made
 * after it. SetRoot names the catalog before Write returns the file. HandMadeFile, AnnotationPages
 * and SmallPages wrap that pattern for files of several pages, and the render comparison test
 * reads RenderFixtureNames and PopplerMisdrawnPages.
 */
#include "integration/RenderFixtures.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "content/writer/CCITTEncoder.h"
#include "platform/Bitmap.h"
#include "platform/JpegEncoder.h"
#include "platform/Streams.h"
#include "testing/Jbig2Bitmap.h"
#include "testing/Jbig2Encoder.h"
#include "testing/PdfBuilder.h"
#include "testing/PostScript.h"

namespace qz::integration {

namespace {

// Opens every PostScript fixture except the rotated one: the DSC header, then a 612 x 792 point
// page (US Letter) set through setpagedevice before anything is drawn.
constexpr const char* kPageSetup = "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n";

// Bytes as a PostScript hex string: two lowercase digits per byte between angle brackets, so bytes
// 0x0a 0xff give "<0aff>". The samples of every PsImage and the ring mask go into the program this
// way.
std::string HexString(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex = "<";
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
        // A newline after every 40th byte keeps lines at 80 digits; whitespace inside a hex string
        // is skipped when it is read, so the data is unchanged.
        if (i % 40 == 39) hex += '\n';
    }
    return hex + ">";
}

// A caption at the foot of the page, so every page also carries text.
std::string Caption(const std::string& text) {
    // Sets an 18-point font and black, then shows the text from (40, 60) in points, near the
    // bottom of the 792-point page; PsString supplies the string operand for show.
    return "/Helvetica findfont 18 scalefont setfont 0 setgray 40 60 moveto " +
           testing::PsString(text) + " show\n";
}

// Samples of a w x h image with `channels` 8-bit channels, each a ramp
// running its own way so every channel shows.
std::string Ramps(int32_t w, int32_t h, int32_t channels) {
    // w and h must both be at least 2, because each ramp divides by w - 1, h - 1 or w + h - 2.
    // Samples are interleaved pixel by pixel with rows from the top, and a fourth channel repeats
    // the x ramp because the ramp is chosen by c % 3.
    std::string s;
    s.reserve(static_cast<size_t>(w * h * channels));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                int32_t v = 0;
                switch (c % 3) {
                    case 0:
                        // The ramp reaches 0 at the left and 255 at the right; with w = 48, x = 24
                        // gives 24 * 255 / 47 = 130.
                        v = x * 255 / (w - 1);
                        break;
                    case 1:
                        v = y * 255 / (h - 1);
                        break;
                    default:
                        // The diagonal ramp runs from 0 at the top-left corner to 255 at the
                        // bottom-right, where x + y = w + h - 2.
                        v = (x + y) * 255 / (w + h - 2);
                        break;
                }
                s += static_cast<char>(v);
            }
        }
    }
    return s;
}

// A size x size 1-bit picture, rows packed from the top, each pixel set
// where `set` says so of its offset from the centre.
std::string Bits(int32_t size, const std::function<bool(int32_t dx, int32_t dy)>& set) {
    // Eight pixels go into each byte, the leftmost in the high bit. Both callers pass multiples of
    // 8 (64 and 48), so each row is size / 8 bytes. The offsets are measured from (size / 2, size
    // / 2): with size 64, the pixel at (32, 32) is asked about as (0, 0).
    std::string bits;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; x += 8) {
            uint8_t packed = 0;
            for (int32_t k = 0; k < 8; ++k) {
                packed = static_cast<uint8_t>(packed << 1 |
                                              (set(x + k - size / 2, y - size / 2) ? 1 : 0));
            }
            bits += static_cast<char>(packed);
        }
    }
    return bits;
}

// An image drawn into the unit square at (x, y) scaled to `size` points:
// `space` is set first, `decode` gives the sample ranges.
std::string PsImage(int32_t x, int32_t y, int32_t size, const std::string& space, int32_t w,
                    int32_t h, int32_t bits, const std::string& decode,
                    const std::string& samples) {
    // Translating to (x, y) and scaling by size turns the image's unit square into a size x size
    // square of points. The ImageMatrix [w 0 0 -h 0 h] puts sample row 0 at the top of that
    // square, which matches the top-down rows of Ramps and Bits. grestore then undoes the
    // placement and the colour space.
    return "gsave " + std::to_string(x) + " " + std::to_string(y) + " translate " +
           std::to_string(size) + " " + std::to_string(size) + " scale\n" + space +
           " setcolorspace\n<< /ImageType 1 /Width " + std::to_string(w) + " /Height " +
           std::to_string(h) + " /BitsPerComponent " + std::to_string(bits) + " /Decode " + decode +
           " /ImageMatrix [" + std::to_string(w) + " 0 0 -" + std::to_string(h) + " 0 " +
           std::to_string(h) + "]\n/DataSource " + HexString(samples) + " >> image grestore\n";
}

}  // namespace

// Two pages. The first has function-based, axial and radial shadings, one to a quadrant, plus an
// axial CMYK shading used as a pattern fill. The second has the four mesh kinds (types 4 to 7)
// with their vertex data inline, plus a grey Gouraud mesh coloured through a function.
std::string RenderShadingsPostScript() {
    std::string ps = kPageSetup;
    // The type 1 shading needs no clip: its /Matrix maps the 0..1 domain onto 240 x 200 points at
    // (40, 560), the top-left quadrant. Each of the other shfills fills its own rectclip quadrant,
    // and the radial ones extend only at one end. The stitching function splits its domain at 0.5
    // into two ramps.
    ps += R"(gsave
<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [240 0 0 200 40 560]
   /Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [3 2] /BitsPerSample 8
                /DataSource <ff0000 00ff00 ffffff 0000ff ffff00 000000> >> >> shfill
grestore
gsave 320 560 240 200 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [360 600 520 720] /Extend [true true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.2 0] /C1 [0 0.3 1] /N 1 >> >> shfill
grestore
gsave 40 320 240 200 rectclip
<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [140 400 10 160 420 100] /Extend [false true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.1] /N 2 >> >> shfill
grestore
gsave 320 320 240 200 rectclip
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [440 420 0 440 420 100] /Extend [true false]
   /Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]
     /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [1 0 0] /N 1 >>
                  << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 0.5] /N 1 >> ] >> >> shfill
grestore
% an axial shading as the fill of a path (a pattern), not of the clip
<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [40 120 560 300]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 0.8 0.2 0] /N 1 >> >> >>
matrix makepattern setpattern
newpath 40 120 moveto 300 300 lineto 560 120 lineto 300 200 lineto closepath fill
)";
    // The caption is drawn after the shadings, so it lies on top of them, and showpage ends page
    // one.
    ps += Caption("Shadings 1-3") + "showpage\n";
    // Type 4 vertices are a flag, x, y and a colour; the fourth vertex has flag 1, so it forms a
    // second triangle with the last two. Type 5 makes a 3 x 3 lattice from /VerticesPerRow 3. The
    // Coons patch lists 12 control points after its flag and the tensor patch 16, each followed by
    // four corner colours.
    ps += R"(<< /ShadingType 4 /ColorSpace /DeviceRGB
   /DataSource [0 60 560 1 0 0  0 280 560 0 1 0  0 170 760 0 0 1  1 260 740 1 1 0] >> shfill
<< /ShadingType 5 /ColorSpace /DeviceRGB /VerticesPerRow 3
   /DataSource [330 560 1 0 0  440 580 1 1 0  550 560 0 1 0
                320 660 1 0 1  440 650 1 1 1  560 660 0 1 1
                330 760 0 0 1  440 740 0.5 0.5 0.5  550 760 0 0 0] >> shfill
<< /ShadingType 6 /ColorSpace /DeviceRGB
   /DataSource [0  60 320  40 400  80 480  60 520  120 540  200 500  280 520
                300 460  260 400  280 320  200 300  120 340
                1 0 0  0 1 0  0 0 1  1 1 0] >> shfill
<< /ShadingType 7 /ColorSpace /DeviceRGB
   /DataSource [0  340 320  330 400  350 480  340 540  420 550  480 520  560 540
                550 460  560 400  560 320  480 300  420 310
                400 380  400 460  480 460  480 380
                0 0 1  0 1 1  1 0 1  1 1 1] >> shfill
% a Gouraud mesh in grey through a function of one parameter
<< /ShadingType 4 /ColorSpace /DeviceGray
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0.9] /C1 [0.1] /N 1 >>
   /DataSource [0 60 120 0  0 300 120 1  0 180 260 0.5  1 320 260 0] >> shfill
)";
    // showpage ends page two, so the program yields a two-page file.
    ps += Caption("Shadings 4-7") + "showpage\n";
    return ps;
}

// Page one has a coloured tiling pattern kept as /coloured, and an uncoloured stencil pattern
// rotated 30 degrees whose 20-point step is wider than its 16-point box, which leaves gaps. It
// also has the coloured pattern used for a 24-point stroke, and overlapping cells. Page two
// defines and shows a Type 3 font.
std::string RenderPatternsPostScript() {
    std::string ps = kPageSetup;
    // The stencil is painted through [/Pattern /DeviceRGB], where setcolor takes the RGB
    // components and then the pattern. This shows the same stencil in green in a rectangle and in
    // magenta in a disc. The last pattern has 10-point cells on an 8-point step, scaled by 3, so
    // the cells drawn later cover the edges of the earlier ones.
    ps += R"(<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 24] /XStep 24 /YStep 24
   /PaintProc { pop 1 0 0 setrgbcolor 12 12 8 0 360 arc fill 0 0 1 setrgbcolor 0 0 6 6 rectfill } >>
matrix makepattern /coloured exch def
coloured setpattern 40 540 240 200 rectfill
<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 16 16] /XStep 20 /YStep 16
   /PaintProc { pop 0 0 moveto 16 8 lineto 0 16 lineto closepath fill } >>
30 matrix rotate makepattern /stencil exch def
[/Pattern /DeviceRGB] setcolorspace
0 0.6 0 stencil setcolor 320 540 240 200 rectfill
0.8 0 0.8 stencil setcolor newpath 160 400 90 0 360 arc fill
coloured setpattern 24 setlinewidth newpath 340 320 moveto 560 460 lineto stroke
% a pattern cell larger than its step, scaled up: cells overlap
<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 8 /YStep 8
   /PaintProc { pop 0.2 0.5 0.9 setrgbcolor 0 0 10 10 rectfill 1 1 0 setrgbcolor 2 2 4 4 rectfill } >>
3 3 matrix scale makepattern setpattern 40 120 240 160 rectfill
)";
    // Ends page one of the patterns file.
    ps += Caption("Tiling patterns") + "showpage\n";
    // The Encoding is built with every slot set to /.notdef, then code 65 (A) is set to /box and
    // 66 (B) to /tri. tri fills a triangle with an inner triangle through eofill, which leaves a
    // hole. BuildGlyph declares a 1000-unit advance and box, and the 0.001 FontMatrix scales these
    // to one unit of text space. BuildChar looks the code up and calls BuildGlyph, so both ways of
    // building a glyph draw the same thing.
    ps += R"(/T3 << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000]
  /Encoding 256 array dup 0 1 255 { /.notdef put dup } for pop dup 65 /box put dup 66 /tri put
  /CharProcs << /.notdef {} /box { 100 100 800 800 rectfill }
                /tri { 0 0 moveto 1000 0 lineto 500 900 lineto closepath 300 200 moveto 500 600 lineto
                       700 200 lineto closepath eofill } >>
  /BuildGlyph { 1000 0 0 0 1000 1000 setcachedevice exch /CharProcs get exch get exec }
  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } >> definefont pop
/T3 findfont 48 scalefont setfont 0.1 0.2 0.7 setrgbcolor 60 600 moveto (ABBA) show
/T3 findfont [30 0 10 30 0 0] makefont setfont 0.8 0.1 0.1 setrgbcolor 60 500 moveto (BABAAB) show
/T3 findfont 96 scalefont setfont 0 0.5 0 setrgbcolor 60 340 moveto (BA) show
)";
    // Ends page two: the glyphs at 48 points, sheared by the makefont matrix [30 0 10 30 0 0], and
    // at 96 points.
    ps += Caption("Type 3 font") + "showpage\n";
    return ps;
}

// Page one holds images in Indexed, Separation, DeviceN, a CIE Lab-form space and an ICC profile
// read from iccProfile, a ring image mask, the same bits as a grey image, and a rotated, sheared
// RGB image. Page two holds a colour-keyed image and one with a separate mask. The profile is
// opened with `file` while the program runs, so the interpreter must be allowed to read its path.
std::string RenderImagesPostScript(const std::filesystem::path& iccProfile) {
    std::string ps = kPageSetup;
    // Indexed, 2 bits a sample: a 16 x 16 checkerboard of four colours.
    std::string indexed;
    // Each byte packs four 2-bit samples, the first in the high bits.
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; x += 4) {
            uint8_t packed = 0;
            for (int32_t k = 0; k < 4; ++k) {
                // The index is ((x + k) / 4 + y / 4) % 4, which gives 4 x 4 squares whose colour
                // steps by one across and down, wrapping after four. For the pixel at (5, 9): 1 +
                // 2 = 3, the last colour of the table.
                packed = static_cast<uint8_t>(packed << 2 | ((x + k) / 4 + y / 4) % 4);
            }
            indexed += static_cast<char>(packed);
        }
    }
    // Decode [0 3] maps each 2-bit sample straight to an index 0..3 into the four-colour table.
    ps += PsImage(40, 580, 150, "[/Indexed /DeviceRGB 3 <ff0000 00a000 0000ff ffd000>]", 16, 16, 2,
                  "[0 3]", indexed);
    // The tint transform takes a tint t to CMYK (0.9t, 0.2t, 0, 0.1t): full tint is 0.9 cyan, 0.2
    // magenta, no yellow and 0.1 black. The 48 x 48 single-channel ramp runs left to right.
    ps += PsImage(
        220, 580, 150,
        "[/Separation /Spot /DeviceCMYK { dup 0.9 mul exch dup 0.2 mul exch 0 exch 0.1 mul }]", 48,
        48, 8, "[0 1]", Ramps(48, 48, 1));
    // With tints c and s on the stack, the transform leaves (c, 0.8s, 0.3s, 0) as CMYK. The two
    // ramp channels vary c along x and s along y.
    ps += PsImage(400, 580, 150,
                  "[/DeviceN [/Cyan /Spot2] /DeviceCMYK { dup 0.8 mul exch 0.3 mul 0 }]", 48, 48, 8,
                  "[0 1 0 1]", Ramps(48, 48, 2));
    // A CIE space of the Lab form: pdfwrite writes it as /Lab.
    ps += PsImage(40, 390, 150, R"([/CIEBasedABC << /RangeABC [0 100 -128 127 -128 127]
  /DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind] /MatrixABC [1 1 1 1 0 0 0 0 -1]
  /DecodeLMN [{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 0.9505 mul} bind
              {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse} bind
              {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 1.089 mul} bind]
  /WhitePoint [0.9505 1 1.089] >>])",
                  48, 48, 8, "[0 100 -128 127 -128 127]", Ramps(48, 48, 3));
    // The ICCBased space reads its profile from the file at run time. The three ramps show each of
    // the profile's channels.
    ps += PsImage(220, 390, 150,
                  "[/ICCBased << /N 3 /DataSource " + testing::PsString(iccProfile.string()) +
                      " (r) file >>]",
                  48, 48, 8, "[0 1 0 1 0 1]", Ramps(48, 48, 3));
    // 1-bit image mask: rings, CCITT-coded by pdfwrite.
    const std::string mask =
        Bits(64, [](int32_t dx, int32_t dy) { return (dx * dx + dy * dy) / 64 % 2 == 1; });
    // With `true`, the mask paints the current colour where a bit is 1. The bits come from the
    // Bits call above: a pixel is set where (dx² + dy²) / 64 is odd, so dx = 10, dy = 0 gives 100
    // / 64 = 1 (set), while dx = 5 gives 0 (clear). The result is rings around the centre.
    ps +=
        "gsave 400 390 translate 150 150 scale 0.7 0.1 0.2 setrgbcolor\n64 64 true [64 0 0 -64 0 "
        "64] " +
        HexString(mask) + " imagemask grestore\n";
    // The same samples as a 1-bit grey image, stretched wide.
    ps += PsImage(40, 150, 200, "/DeviceGray", 64, 64, 1, "[0 1]", mask);
    // An RGB image larger than pdfwrite writes inline, drawn rotated and sheared.
    ps += "gsave 330 150 translate 20 rotate 1 0 0.3 1 0 0 6 array astore concat\n";
    // Placed at (0, 0) inside the rotated and sheared space set just before. PsImage's own gsave
    // and grestore nest inside the outer pair.
    ps += PsImage(0, 0, 180, "/DeviceRGB", 64, 64, 8, "[0 1 0 1 0 1]", Ramps(64, 64, 3));
    // Closes the gsave that set the rotation and shear, so the caption is drawn upright.
    ps += "grestore\n";
    // Ends page one of the images file.
    ps += Caption("Images") + "showpage\n";

    // Page 2: an image with a colour-key mask (a checkerboard of the key
    // colour turns transparent) and one with a separate 1-bit mask (a disc).
    std::string keyed = Ramps(48, 48, 3);
    // Walks the pixels three bytes at a time and puts the key colour into every 8 x 8 block whose
    // column block plus row block is even. Pixel 50 lies in column 2 and row 1, which is block (0,
    // 0), so it is keyed; pixel 8 is block (1, 0), so it keeps its ramp colour.
    for (size_t i = 0; i < keyed.size(); i += 3) {
        const auto pixel = static_cast<int32_t>(i / 3);
        if ((pixel % 48 / 8 + pixel / 48 / 8) % 2 == 0) keyed.replace(i, 3, "\x0a\xc8\x1e");
    }
    const std::string disc =
        Bits(48, [](int32_t dx, int32_t dy) { return dx * dx + dy * dy < 400; });
    // Shared by both images on page two: 48 x 48 samples mapped top-down onto the unit square,
    // which the 200-point scale enlarges.
    const std::string unitImage = " /ImageMatrix [48 0 0 -48 0 48] /Width 48 /Height 48 ";
    // ImageType 4 drops every pixel whose samples equal /MaskColor, so the keyed blocks show the
    // page through.
    ps += "gsave 40 500 translate 200 200 scale /DeviceRGB setcolorspace\n<< /ImageType 4" +
          unitImage +
          "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /MaskColor [10 200 30]\n/DataSource " +
          HexString(keyed) + " >> image grestore\n";
    // ImageType 3 with InterleaveType 3 gives the data and the mask in separate dictionaries at
    // the same size. With the mask's /Decode [1 0], the disc's set bits are where the ramp is
    // painted.
    ps +=
        "gsave 320 500 translate 200 200 scale /DeviceRGB setcolorspace\n<< /ImageType 3 "
        "/InterleaveType 3\n"
        "/DataDict << /ImageType 1" +
        unitImage + "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /DataSource " +
        HexString(Ramps(48, 48, 3)) + " >>\n/MaskDict << /ImageType 1" + unitImage +
        "/BitsPerComponent 1 /Decode [1 0] /DataSource " + HexString(disc) +
        " >> >> image grestore\n";
    // Ends page two.
    ps += Caption("Masked images") + "showpage\n";
    return ps;
}

// One page of text drawn with fill, stroke (charpath stroke), fill then stroke, and a glyph
// outline used as a clip for a shading. It also has character and word spacing, a font stretched
// twice as tall by makefont, rotated monospace, 6-point text and 120-point text. The fonts are
// asked for by name, so the interpreter must supply them.
std::string RenderTextPostScript() {
    std::string ps = kPageSetup;
    // awidthshow 1 0 32 1.5 0 adds 1.5 points after every character and another 1 after each
    // space, code 32. widthshow 6 0 32 adds 6 points after each space only.
    ps += R"(/NimbusSans-Bold findfont 40 scalefont setfont
0.1 0.3 0.8 setrgbcolor 40 700 moveto (Filled text) show
1.5 setlinewidth 0.8 0.1 0.1 setrgbcolor 40 640 moveto (Stroked text) true charpath stroke
newpath 40 580 moveto (Fill and stroke) true charpath gsave 1 0.8 0 setrgbcolor fill grestore 0 setgray stroke
gsave newpath 40 500 moveto (Clipped shading) true charpath clip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 500 400 540]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill grestore
/NimbusRoman-Regular findfont 14 scalefont setfont 0 setgray
40 440 moveto 1 0 32 1.5 0 (Spaced out: a few words with character spacing) awidthshow
40 415 moveto 6 0 32 (Word spacing: four words apart) widthshow
/NimbusRoman-Italic findfont [14 0 0 28 0 0] makefont setfont 40 380 moveto (Tall italic text) show
gsave 400 300 translate 30 rotate /NimbusMonoPS-Regular findfont 16 scalefont setfont
0 0.5 0 setrgbcolor 0 0 moveto (Rotated monospace) show grestore
/NimbusSans-Regular findfont 6 scalefont setfont 40 250 moveto (Very small text, six points: the quick brown fox jumps over the lazy dog.) show
/NimbusSans-Regular findfont 120 scalefont setfont 0.6 setgray 40 120 moveto (Big) show
)";
    // Ends the only page of the text file.
    ps += Caption("Text render modes") + "showpage\n";
    return ps;
}

// Three 420 x 300 pages rotated 90, 180 and 270 degrees. This program has no kPageSetup because
// each page sets its own size. The /PUT pdfmark on {ThisPage} adds /Rotate to the page it is
// issued on.
std::string RenderRotatedPostScript() {
    std::string ps = "%!PS-Adobe-3.0\n";
    for (const int32_t rotate : {90, 180, 270}) {
        ps += "<< /PageSize [420 300] >> setpagedevice\n[ {ThisPage} << /Rotate " +
              std::to_string(rotate) + " >> /PUT pdfmark\n";
        // The label, the arrow pointing up and the red rectangle in the lower-left corner show the
        // page's orientation once /Rotate turns it.
        ps += "/Helvetica findfont 24 scalefont setfont 0 setgray 20 250 moveto (Rotate " +
              std::to_string(rotate) + ") show\n";
        ps +=
            "0.2 0.4 0.9 setrgbcolor newpath 210 40 moveto 250 40 lineto 250 160 lineto 290 160 "
            "lineto 210 240 "
            "lineto 130 160 lineto 170 160 lineto 170 40 lineto closepath fill\n";
        ps += "0.9 0.2 0.1 setrgbcolor 20 20 60 30 rectfill showpage\n";
    }
    return ps;
}

// A LaTeX page of TikZ drawing: shadings, opacities, fadings, transparency and blend groups,
// patterns, dashes, line caps and joins, an even-odd fill and translucent text.
std::string RenderTikz() {
    return R"(\documentclass{article}
\usepackage[a4paper,margin=2cm]{geometry}
\usepackage{tikz}
\usetikzlibrary{fadings,patterns,shadings}
\pagestyle{empty}
\begin{document}
\section*{Vector art}
Axial, radial and ball shadings; translucent fills; fadings (soft masks) and a transparency group.

\begin{tikzpicture}
\shade[left color=red, right color=blue] (0,0) rectangle (4,3);
\shade[inner color=yellow, outer color=black!70] (5.5,1.5) circle (1.5);
\shade[ball color=green!60!black] (9,1.5) circle (1.4);
\shade[top color=white, bottom color=orange, shading angle=30] (11,0) rectangle (14,3);
\end{tikzpicture}

\vspace{1cm}
\begin{tikzpicture}
\fill[red, opacity=0.5] (0,0) circle (1.5);
\fill[green!70!black, fill opacity=0.5] (1.2,0) circle (1.5);
\fill[blue, fill opacity=0.4] (0.6,1) circle (1.5);
\draw[line width=6pt, draw opacity=0.4, violet] (3.5,-1.5) -- (6,2);
\begin{scope}[transparency group, opacity=0.5]
  \fill[orange] (7,-1) rectangle (9,1);
  \fill[teal] (8,0) rectangle (10,2);
\end{scope}
\fill[blue!80, path fading=east] (10.5,-1.5) rectangle (14,1.5);
\fill[red, path fading=circle with fuzzy edge 15 percent] (5.2,-3.5) circle (1.2);
\end{tikzpicture}

\vspace{1cm}
\begin{tikzpicture}
\draw[pattern=north east lines, pattern color=blue] (0,0) rectangle (3,2);
\draw[pattern=dots] (4,0) rectangle (7,2);
\draw[pattern=crosshatch, pattern color=red] (8,0) circle (1);
\draw[very thick, dashed, rounded corners] (10,0) -- (12,2) -- (14,0);
\draw[line width=3pt, line cap=round, line join=bevel] (0,-1) -- (2,-2.5) -- (4,-1);
\draw[line width=4pt, line join=miter, miter limit=10] (5,-1) -- (6,-2.5) -- (7,-1);
\draw[even odd rule, fill=gray!50] (9,-1.8) circle (0.8) (9,-1.8) circle (0.4);
\begin{scope}[blend group=multiply]
  \fill[cyan] (11,-2) circle (0.7); \fill[magenta] (11.8,-2) circle (0.7); \fill[yellow] (11.4,-1.4) circle (0.7);
\end{scope}
\begin{scope}[blend group=screen]
  \fill[red!70!black] (13.2,-2) circle (0.5); \fill[blue!70!black] (13.8,-2) circle (0.5);
\end{scope}
\node[text opacity=0.4, font=\Large\bfseries] at (2,-3.5) {Translucent text};
\end{tikzpicture}
\end{document}
)";
}

// One page with three JBIG2 images: two generic regions, arithmetic-coded with templates 0 and 1,
// and a text region whose symbol dictionary lives in a separate globals stream. Because images are
// appended in order, index i in `images` becomes the resource /Im i.
std::string RenderJbig2Pdf() {
    using testing::Jbig2Bitmap;
    using testing::Jbig2Writer;
    testing::PdfBuilder b;
    std::vector<int32_t> images;
    // A non-empty `globals` becomes its own stream first, and the image names it through
    // /DecodeParms /JBIG2Globals. An empty string leaves /DecodeParms out.
    auto addImage = [&](const std::string& page, const std::string& globals, int32_t w, int32_t h) {
        std::string parms;
        if (!globals.empty()) {
            parms = " /DecodeParms << /JBIG2Globals " +
                    std::to_string(b.AddStream("<< >>", globals)) + " 0 R >>";
        }
        images.push_back(b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                std::to_string(h) +
                " /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /JBIG2Decode" + parms + " >>",
            page));
    };
    // Generic regions, arithmetic-coded with two templates. (Not MMR-coded:
    // pdftoppm reads those test streams otherwise than jbig2dec and mutool,
    // so its render is no reference for them.)
    for (const int32_t gbTemplate : {0, 1}) {
        // The third argument differs per template, so the two generic images do not carry the same
        // picture.
        const Jbig2Bitmap text =
            Jbig2Bitmap::TextLike(240, 160, static_cast<uint32_t>(4 + gbTemplate));
        Jbig2Writer w;
        testing::Jbig2PageInfo info;
        info.width = 240;
        info.height = 160;
        w.PageInformation(info);
        testing::Jbig2GenericOptions options;
        options.gbTemplate = gbTemplate;
        // TPGDON (typical prediction) is switched on only for template 1, so each image also
        // covers a different coding path.
        options.tpgdon = gbTemplate == 1;
        w.GenericRegion(text, {}, options);
        w.EndOfPage();
        addImage(w.Bytes(), "", 240, 160);
    }
    // A text region whose symbols live in the globals.
    {
        std::vector<Jbig2Bitmap> glyphs;
        for (uint32_t seed = 1; seed <= 6; ++seed)
            glyphs.push_back(Jbig2Bitmap::Glyph(10 + static_cast<int32_t>(seed), 16, seed));
        Jbig2Writer w;
        // Segments written while SetGlobal(true) is on go to GlobalBytes; switching back before
        // PageInformation keeps the page's own segments in Bytes. The dictionary's segment number
        // is what the text region refers to.
        w.SetGlobal(true);
        const uint32_t dictionary = w.SymbolDictionary(glyphs);
        w.SetGlobal(false);
        testing::Jbig2PageInfo info;
        info.width = 240;
        info.height = 120;
        w.PageInformation(info);
        std::vector<testing::Jbig2TextInstance> instances;
        for (int32_t line = 0; line < 5; ++line) {
            int32_t x = 4;
            for (int32_t k = 0; k < 12; ++k) {
                testing::Jbig2TextInstance in;
                in.symbol = (line * 5 + k * 7) % 6;
                in.x = x;
                in.y = 4 + line * 22;
                instances.push_back(in);
                // Advances by the glyph's own width plus a 3-pixel gap, so glyphs of different
                // widths never overlap on a line.
                x += glyphs[static_cast<size_t>(in.symbol)].Width() + 3;
            }
        }
        w.TextRegion({dictionary}, 240, 120, instances, {});
        w.EndOfPage();
        addImage(w.Bytes(), w.GlobalBytes(), 240, 120);
    }
    // Im0 is drawn at twice its 240 x 160 size, Im1 at one point per pixel, and Im2 (240 x 120)
    // scaled by 1.25 to 300 x 150. The caption uses the font resource /F1.
    const int32_t contents =
        b.AddStream("<< >>",
                    "q 480 0 0 320 60 440 cm /Im0 Do Q\nq 240 0 0 160 60 240 cm /Im1 Do Q\n"
                    "q 0.8 0.1 0.1 rg 300 0 0 150 300 60 cm /Im2 Do Q\n"
                    "BT /F1 18 Tf 60 30 Td (JBIG2 images) Tj ET",
                    true);
    const int32_t font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Reserved so the pages node can list the page before the page's dictionary, which names the
    // node as its parent, is written.
    const int32_t pageObject = b.Reserve();
    const int32_t pages =
        b.Add("<< /Type /Pages /Kids [" + std::to_string(pageObject) + " 0 R] /Count 1 >>");
    std::string xobjects;
    for (size_t i = 0; i < images.size(); ++i) {
        xobjects += " /Im" + std::to_string(i) + " " + std::to_string(images[i]) + " 0 R";
    }
    b.Set(pageObject, "<< /Type /Page /Parent " + std::to_string(pages) +
                          " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                          " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                          " 0 R >> /XObject <<" + xobjects + " >> >> >>");
    b.SetRoot(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
    return b.Write();
}

namespace {

// A file of one page per entry of `pages` (its content, resources and
// further page entries), put together under one page tree.
struct HandPage {
    // Content and resources are the bodies of the page's /Contents stream and /Resources
    // dictionary.
    std::string content;
    std::string resources;
    // Replaced whole when a page gives its own entries, so a page given "" has no /MediaBox at
    // all, since no entry is inherited unless treeExtra supplies one.
    std::string extra = "/MediaBox [0 0 300 200]";
};

std::string HandMadeFile(testing::PdfBuilder& b, const std::vector<HandPage>& pages,
                         const std::string& treeExtra = "") {
    // Reserved first so that each page can name its parent. Pages follow in the order of `pages`,
    // which is the order of /Kids, and /Count is taken from pages.size().
    const int32_t tree = b.Reserve();
    std::string kids;
    for (const HandPage& page : pages) {
        const int32_t content = b.AddStream("<< >>", page.content, true);
        kids += ' ' + std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " +
                                           page.extra + " /Contents " + std::to_string(content) +
                                           " 0 R /Resources << " + page.resources + " >> >>")) +
                " 0 R";
    }
    // treeExtra goes into the pages node, where page entries can be inherited.
    b.Set(tree, "<< /Type /Pages /Kids [" + kids + " ] /Count " + std::to_string(pages.size()) + " " +
                    treeExtra + " >>");
    b.SetRoot(b.Add("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>"));
    return b.Write();
}

// A reference to generation 0, the only generation these builders write.
std::string Ref(int32_t object) { return std::to_string(object) + " 0 R"; }

// Rows of `w` x `h` 1-bit samples from the top, each set where `set` says.
std::string PackedBits(int32_t w, int32_t h, const std::function<bool(int32_t x, int32_t y)>& set) {
    // Each row is padded to whole bytes, and bits past w stay 0 because of the x + k < w test. The
    // 1200-pixel rows take 150 bytes each.
    std::string bits;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; x += 8) {
            uint8_t packed = 0;
            for (int32_t k = 0; k < 8; ++k) packed = static_cast<uint8_t>(packed << 1 | (x + k < w && set(x + k, y)));
            bits += static_cast<char>(packed);
        }
    }
    return bits;
}

// A w x h picture of a disc and bars, as CCITT Group 4 data: black (what an
// image mask paints) where it is drawn.
std::string FaxPicture(int32_t w, int32_t h) {
    // Starts white (255) and paints black (0) a disc at (w / 3, h / 2) of radius h / 3, plus bars
    // in the right third on alternate 12-row bands. For 200 x 150 that is a disc of radius 50 at
    // (66, 75), and bars where x > 133 on rows 0 to 11, 24 to 35 and so on.
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h), 255);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = x - w / 3, dy = y - h / 2;
            const bool disc = dx * dx + dy * dy < (h / 3) * (h / 3);
            const bool bar = x > w * 2 / 3 && (y / 12) % 2 == 0;
            if (disc || bar) pixels[static_cast<size_t>(y * w + x)] = 0;
        }
    }
    // The callers declare this data with /CCITTFaxDecode and /K -1.
    return content::EncodeCCITTFax(pixels.data(), w, w, h, true);
}

// A w x h colour ramp as JPEG data.
std::string JpegRamp(int32_t w, int32_t h) {
    // Fills a 24-bit bitmap row by row from the three-channel ramp, then encodes it with default
    // JPEG options for use under /DCTDecode.
    platform::Bitmap bitmap(w, h, platform::TPixelFormat::pf24bit);
    const std::string ramp = Ramps(w, h, 3);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(ramp.data() + static_cast<size_t>(y * w * 3), w * 3, bitmap.ScanLine(y));
    platform::MemoryStream jpeg;
    platform::EncodeJpeg(bitmap, {}).SaveToStream(jpeg);
    return jpeg.Bytes();
}

}  // namespace

// Seven pages over a pale blue backdrop where one is drawn: a tiny image with a fine soft mask, a
// JPEG under an explicit mask, an ICC image in a group under an empty luminosity mask, CCITT masks
// filled with a shading and with an image pattern, and two knockout groups. Pages are appended in
// the order of the blocks below, so the half-opaque knockout group is page 6.
std::string RenderTransparencyPdf(const std::filesystem::path& iccProfile) {
    testing::PdfBuilder b;
    std::vector<HandPage> pages;
    const std::string backdrop = "0.6 0.8 1 rg 0 0 300 200 re f\n";

    // A 2 x 2 image whose 1-bit soft mask is 600 times finer each way.
    {
        const int32_t w = 1200, h = 120;
        // Rows in even bands of 12 are opaque in two of every three 40-column blocks. x = 50 and x
        // = 90 fall in blocks 1 and 2 and show; x = 130 falls in block 3, where 3 % 3 = 0, so it
        // is transparent. Everything else is transparent, and the 1-bit soft mask has no partial
        // values.
        const int32_t smask = b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 1200 /Height 120 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
            PackedBits(w, h, [](int32_t x, int32_t y) { return (y / 12) % 2 == 0 && (x / 40) % 3 != 0; }), true);
        const int32_t image = b.AddStream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1 "
                                          "/ColorSpace [/Indexed /DeviceRGB 1 <000000FF0000>] /SMask " +
                                              Ref(smask) + " >>",
                                          "\x40\x80");
        pages.push_back({backdrop + "q 280 0 0 100 10 50 cm /Im Do Q", "/XObject << /Im " + Ref(image) + " >>"});
    }
    // A JPEG image under a 1-bit grey /Mask that is no image mask: its 1s show the image.
    {
        // A 1-bit grey image given as /Mask (not an /ImageMask), set inside a circle of squared
        // radius 700, about 26.5 samples around (32, 32).
        const int32_t mask = b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 1 /ColorSpace /DeviceGray >>",
            PackedBits(64, 64, [](int32_t x, int32_t y) { return (x - 32) * (x - 32) + (y - 32) * (y - 32) < 700; }),
            true);
        const int32_t image = b.AddStream("<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 "
                                          "/ColorSpace /DeviceRGB /Filter /DCTDecode /Mask " +
                                              Ref(mask) + " >>",
                                          JpegRamp(64, 64));
        pages.push_back({backdrop + "q 180 0 0 180 60 10 cm /Im Do Q", "/XObject << /Im " + Ref(image) + " >>"});
    }
    // An ICCBased image with a soft mask, drawn in a group under a luminosity
    // soft mask whose group (CMYK, no /BC) draws nothing: its backdrop, all
    // components 0, is white, so the mask lets everything through.
    {
        // The profile's bytes are read from iccProfile when the file is built, and /N 3 declares
        // three components.
        const int32_t profile = b.AddStream("<< /N 3 /Alternate /DeviceRGB >>",
                                            platform::ReadFileBytes(iccProfile), true);
        // A left-to-right ramp as the image's soft mask, so the image fades in from the left.
        const int32_t smask = b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 100 /Height 60 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
            Ramps(100, 60, 1), true);
        const int32_t image = b.AddStream("<< /Type /XObject /Subtype /Image /Width 100 /Height 60 /BitsPerComponent 8 "
                                          "/ColorSpace [/ICCBased " +
                                              Ref(profile) + "] /SMask " + Ref(smask) + " >>",
                                          Ramps(100, 60, 3), true);
        const std::string cmykGroup = "/Group << /S /Transparency /CS /DeviceCMYK >>";
        const int32_t empty = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] " + cmykGroup + " >>",
                                          "q Q");
        // The image is drawn inside this form after /GS1 sets the luminosity soft mask taken from
        // `empty`; the page only does /Fm Do.
        const int32_t form = b.AddStream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] " + cmykGroup +
                " /Resources << /ExtGState << /GS1 << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " +
                Ref(empty) + " >> >> >> /XObject << /Im " + Ref(image) + " >> >> >>",
            "/GS1 gs q 240 0 0 160 30 20 cm /Im Do Q");
        pages.push_back({backdrop + "/Fm Do", "/XObject << /Fm " + Ref(form) + " >>"});
    }
    // CCITT image masks filled with an axial shading, and (BlackIs1 with
    // /Decode [1 0], the same picture) with a tiling pattern whose cell
    // holds an image; beside it a rectangle filled with that pattern.
    {
        const std::string fax = FaxPicture(200, 150);
        // The string stops inside an open /DecodeParms dictionary, so each image closes it:
        // `plain` with " >> >>", and `inverted` after adding /BlackIs1 true.
        const std::string parms = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 200 /Rows 150";
        const int32_t plain = b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 200 /Height 150 /ImageMask true " + parms + " >> >>", fax);
        const int32_t inverted = b.AddStream("<< /Type /XObject /Subtype /Image /Width 200 /Height 150 /ImageMask true " +
                                                 parms + " /BlackIs1 true >> /Decode [1 0] >>",
                                             fax);
        const std::string shading =
            "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 200] /Extend "
            "[true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.6 1] /C1 [1 0.4 0] /N 1 >> >> >>";
        // The shading pattern sits directly in the page's /Pattern resources, and the image mask
        // paints the current colour, which is that pattern, through the fax picture.
        pages.push_back({"/Pattern cs /P scn q 280 0 0 180 10 10 cm /Mk Do Q",
                         "/Pattern << /P " + shading + " >> /XObject << /Mk " + Ref(plain) + " >>"});
        // A 2 x 2 RGB image scaled to fill each 30-point cell of the tiling pattern.
        const int32_t cell = b.AddStream(
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
            std::string("\xFF\x00\x00\x00\x80\x00\x00\x00\xFF\xFF\xC0\x00", 12));
        const int32_t tiling = b.AddStream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 30 30] /XStep 30 "
                                           "/YStep 30 /Resources << /XObject << /C " +
                                               Ref(cell) + " >> >> >>",
                                           "q 30 0 0 30 0 0 cm /C Do Q");
        // The inverted mask is drawn at 140 x 105 beside a 130 x 105 rectangle filled with the
        // same tiling pattern, so the mask and the plain fill can be compared.
        pages.push_back({"/Pattern cs /P scn q 140 0 0 105 10 50 cm /Mk Do Q 160 50 130 105 re f",
                         "/Pattern << /P " + Ref(tiling) + " >> /XObject << /Mk " + Ref(inverted) + " >>"});
    }
    // Knockout groups: a half-opaque knockout group inside one replaces the
    // red below it; a group of opaque squares inside one keeps the blue
    // around them.
    {
        const std::string knockout = "/Group << /S /Transparency /I true /K true >>";
        // The inner knockout group covers 120 to 240 across and 50 to 150 up, half over the red
        // rectangle (40 to 180) that the outer knockout group draws first.
        const int32_t inner = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [100 40 260 160] " + knockout +
                                              " /Resources << /ExtGState << /H << /ca 0.5 >> >> >> >>",
                                          "/H gs 0 0 1 rg 120 50 120 100 re f");
        const int32_t outer = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] " + knockout +
                                              " /Resources << /XObject << /C " + Ref(inner) + " >> >> >>",
                                          "1 0 0 rg 40 50 140 100 re f /C Do");
        pages.push_back({"/Fm Do", "/XObject << /Fm " + Ref(outer) + " >>"});
        // An ordinary group of two opaque squares, drawn inside a knockout group over a full blue
        // rectangle.
        const int32_t squares = b.AddStream(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency >> >>",
            "1 0 0 rg 30 30 100 100 re f 0 1 0 rg 170 70 100 100 re f");
        const int32_t around = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] " + knockout +
                                                 " /Resources << /XObject << /S " + Ref(squares) + " >> >> >>",
                                             "0 0 1 rg 0 0 300 200 re f /S Do");
        pages.push_back({"/Fm Do", "/XObject << /Fm " + Ref(around) + " >>"});
    }
    return HandMadeFile(b, pages);
}

// Five pages of 200 x 100 cells, each showing a grey horizontal band and a cyan vertical band with
// a transparency group drawn over them. Four pages come from knockout off, then on, crossed with
// Normal, then Multiply blending: pages 1 and 2 without knockout, 3 and 4 with it. Each of these
// pages has isolated and masked cells. Page 5 applies screen, multiply and luminosity blends with
// opacity to whole groups.
std::string RenderGroupsPdf() {
    testing::PdfBuilder b;
    // The luminosity mask's group: the left half is white (mask value 1) and the right half grey
    // 0.5, so groups under /Mk are shown fully on the left and half on the right.
    const int32_t maskGroup =
        b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >> >>",
                    "1 g 0 0 100 100 re f 0.5 g 100 0 100 100 re f");
    // Given both to each group's resources and to the page's, so the names resolve inside the
    // groups and in the /Mk gs or /S, /P, /L gs that the page sets before each Do.
    const std::string states = "/ExtGState << /A << /ca 0.8 >> /N << /BM /Normal >> /M << /BM /Multiply >>"
                               " /S << /BM /Screen /ca 0.6 >> /P << /BM /Multiply /ca 0.6 >>"
                               " /L << /BM /Luminosity /ca 0.6 >> /Mk << /SMask << /S /Luminosity /G " +
                               Ref(maskGroup) + " >> >> >>";
    // /I true makes the group isolated and /K true makes it knockout; every group covers the 200 x
    // 100 cell.
    const auto group = [&](bool isolated, bool knockout, const std::string& content) {
        return b.AddStream(std::string("<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency") +
                               (isolated ? " /I true" : "") + (knockout ? " /K true" : "") + " >> /Resources << " +
                               states + " >> >>",
                           content);
    };
    // One case a cell of 200 x 100: the bands, then the group.
    struct Cell {
        std::string before;  // graphics state at the Do
        int32_t form;
    };
    std::vector<HandPage> pages;
    // Cell i is moved to column i % across and row i / across. Row 0 is at the bottom, because y
    // grows with the row: cell 3 of two across lands at (200, 100).
    const auto page = [&](const std::vector<Cell>& cells, int32_t across) {
        std::string content, forms;
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string name = "/G" + std::to_string(i);
            content += "q 1 0 0 1 " + std::to_string(200 * (static_cast<int32_t>(i) % across)) + " " +
                       std::to_string(100 * (static_cast<int32_t>(i) / across)) +
                       " cm 0.5 g 0 40 200 20 re f 0 1 1 rg 90 0 20 100 re f " + cells[i].before + " " + name +
                       " Do Q\n";
            forms += " " + name + " " + Ref(cells[i].form);
        }
        // Rounds up, so four cells two across make two rows (a 400 x 200 page) and six cells three
        // across also make two rows (600 x 200).
        const auto rows = static_cast<int32_t>((cells.size() + static_cast<size_t>(across) - 1) / static_cast<size_t>(across));
        pages.push_back({content, "/XObject <<" + forms + " >> " + states,
                         "/MediaBox [0 0 " + std::to_string(200 * across) + " " + std::to_string(100 * rows) + "]"});
    };
    for (const bool knockout : {false, true}) {
        for (const char* blend : {"/N", "/M"}) {
            std::vector<Cell> cells;
            for (const bool isolated : {false, true}) {
                for (const bool masked : {false, true}) {
                    // Each group blends by the page's mode, sets opacity 0.8 through /A, and draws
                    // a red rectangle and an overlapping yellow one; masked cells also set /Mk
                    // before the Do.
                    cells.push_back(
                        {masked ? "/Mk gs" : "",
                         group(isolated, knockout,
                               std::string(blend) + " gs /A gs 1 0 0 rg 20 20 100 50 re f 1 1 0 rg 70 30 100 50 re f")});
                }
            }
            page(cells, 2);
        }
    }
    std::vector<Cell> asOne;
    for (const bool isolated : {false, true}) {
        for (const char* state : {"/S", "/P", "/L"}) {
            // The state before the Do applies to the group as a whole, while inside the group blue
            // multiplies over red.
            asOne.push_back({std::string(state) + " gs",
                             group(isolated, false, "/A gs 1 0 0 rg 20 20 100 50 re f /M gs 0 0 1 rg 70 30 100 50 re f")});
        }
    }
    page(asOne, 3);
    return HandMadeFile(b, pages);
}

// Three tiny pages whose sizes are not whole pixels at 72 DPI: 20.25 points takes 21 pixel rows,
// the last only a quarter covered, and 30.5 points takes 31 columns. Two images and a path show
// how the partly covered last row and column are painted.
std::string RenderPageEdgesPdf() {
    testing::PdfBuilder b;
    // Smooth pictures with a sharp bar, so that a row out of place shows.
    const auto picture = [](int32_t w, int32_t h) {
        std::string samples;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // The middle row (h / 2, row 10 of 21) is a dark bar across a smooth ramp, so a
                // row out of place breaks the bar.
                const bool bar = y == h / 2;
                // Red rises along x and green along y, each over 40 to 239, and blue stays at 120.
                samples += static_cast<char>(bar ? 20 : 40 + 200 * x / w);
                samples += static_cast<char>(bar ? 20 : 40 + 200 * y / h);
                samples += static_cast<char>(bar ? 20 : 120);
            }
        }
        return samples;
    };
    const auto image = [&](int32_t w, int32_t h) {
        return b.AddStream("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                               std::to_string(h) + " /BitsPerComponent 8 /ColorSpace /DeviceRGB >>",
                           picture(w, h), true);
    };
    // As many samples as the pixels the page touches, so that the picture
    // shows where the image lies rather than how a renderer averages it.
    const int32_t wide = image(30, 21);
    const int32_t small = image(16, 16);
    // The third page's path runs past every edge of its 30.5 x 20.25 box, so the fill covers the
    // whole page, including the half column and quarter row.
    return HandMadeFile(b, {
                               {"q 30 0 0 20.25 0 0 cm /Im Do Q", "/XObject << /Im " + Ref(wide) + " >>",
                                "/MediaBox [0 0 30 20.25]"},
                               {"q 3.84 0 0 3.84 0 0 cm /Im Do Q", "/XObject << /Im " + Ref(small) + " >>",
                                "/MediaBox [0 0 3.84 3.84]"},
                               {"0 0.4 0.8 rg -5 -5 m 40 -5 l 40 30 l -5 30 l -8 10 l h f", "",
                                "/MediaBox [0 0 30.5 20.25]"},
                           });
}

// One page: a heading and a paragraph that the highlight script marks, four lines of it under the
// highlight.
std::string HighlightLatex() {
    return R"(\documentclass[12pt]{article}
\usepackage[a4paper,margin=2.5cm]{geometry}
\pagestyle{empty}
\begin{document}
\section*{Highlighted words}
Readers mark the lines they want to find again with a highlight: a band of
yellow laid over the words that multiplies with them, so that the letters
stay as dark as they were and only the paper between them turns yellow. A
highlight that hides the words it marks defeats its purpose, and a document
full of them becomes unreadable. The lines below the highlight stay as they
were printed, black on white, for a comparison with those above.
\end{document}
)";
}

std::string HighlightScript() {
    // Run as `script src out`. It reads the line boxes that pdftotext -bbox-layout reports for
    // page 1 and turns their top-down y into PDF y by subtracting from the page height. It skips
    // the first line and takes the next four. The highlight's appearance draws a group of yellow
    // rectangles blended with Multiply over those lines. QuadPoints list each line top-left,
    // top-right, bottom-left, bottom-right, and the annotation replaces the page's /Annots.
    return R"PY(import re, subprocess, sys
import pikepdf
from pikepdf import Array, Dictionary, Name
src, out = sys.argv[1], sys.argv[2]
layout = subprocess.run(['pdftotext', '-bbox-layout', '-f', '1', '-l', '1', src, '-'],
                        capture_output=True, text=True, check=True).stdout
height = float(re.search(r'<page width="[\d.]+" height="([\d.]+)"', layout).group(1))
lines = [[float(v) for v in m] for m in re.findall(
    r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', layout)]
rects = [(x0, height - y1, x1, height - y0) for x0, y0, x1, y1 in lines[1:5]]
box = [min(r[0] for r in rects), min(r[1] for r in rects), max(r[2] for r in rects), max(r[3] for r in rects)]
fill = ''.join(f'{x0:.2f} {y0:.2f} {x1 - x0:.2f} {y1 - y0:.2f} re f\n' for x0, y0, x1, y1 in rects)
pdf = pikepdf.open(src)
group = pdf.make_stream(('/M gs 1 1 0 rg\n' + fill).encode(), Type=Name.XObject, Subtype=Name.Form, BBox=box,
                        Group=Dictionary(S=Name.Transparency),
                        Resources=Dictionary(ExtGState=Dictionary(M=Dictionary(BM=Name.Multiply))))
appearance = pdf.make_stream(b'/G Do', Type=Name.XObject, Subtype=Name.Form, BBox=box,
                             Resources=Dictionary(XObject=Dictionary(G=group)))
quads = []
for x0, y0, x1, y1 in rects:
    quads += [x0, y1, x1, y1, x0, y0, x1, y0]
annot = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Highlight, Rect=box, F=4, C=[1, 1, 0],
                                     QuadPoints=quads, AP=Dictionary(N=appearance)))
pdf.pages[0].obj.Annots = Array([annot])
pdf.save(out)
)PY";
}

// Five pages with the same red and blue rectangles under broken page boxes: a crop box larger than
// the media box, no media box at all, an empty crop box, an empty media box, and a media box that
// is a number.
std::string RenderBoxesPdf() {
    testing::PdfBuilder b;
    const std::string content = "1 0 0 rg 10 10 50 50 re f 0 0 1 rg 250 150 40 30 re f";
    return HandMadeFile(b,
                        {
                            {content, "", "/MediaBox [0 0 306 396] /CropBox [0 0 612 792]"},
                            {content, "", ""},
                            {content, "", "/MediaBox [0 0 300 200] /CropBox [0 0 0 0]"},
                            {content, "", "/MediaBox [0 0 0 0]"},
                            {content, "", "/MediaBox 5"},
                        });
}

namespace {

// The page objects of a 300 by 300 point file, their /Annots and extra
// entries given; the pages node and the catalog (with `catalogExtra`) made
// last.
std::string AnnotationPages(testing::PdfBuilder& b, const std::vector<std::string>& pageEntries,
                            const std::string& catalogExtra) {
    // Page numbers are reserved first so /Kids can list them before the pages node exists. Each
    // page is then set with that node as its parent, a 300 x 300 media box and its own entries.
    std::vector<int32_t> pages;
    for (size_t i = 0; i < pageEntries.size(); ++i) pages.push_back(b.Reserve());
    std::string kids;
    for (const int32_t page : pages) kids += Ref(page) + " ";
    const int32_t node =
        b.Add("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        b.Set(pages[i], "<< /Type /Page /Parent " + Ref(node) + " /MediaBox [0 0 300 300] " + pageEntries[i] + " >>");
    }
    b.SetRoot(b.Add("<< /Type /Catalog /Pages " + Ref(node) + " " + catalogExtra + " >>"));
    return b.Write();
}

}  // namespace

// Three pages of annotations. Page 1 has stamps whose appearances must be fitted to their
// rectangles, annotations hidden by flags or by optional content, and a check box shown in its /AS
// state. Page 2 has squares, circles, ink and highlights with no appearance streams. Page 3 has no
// /Contents at all. The catalog turns the "Off" optional content group off by default and lists
// the check box as a form field.
std::string RenderAnnotationsPdf() {
    testing::PdfBuilder b;
    const auto form = [&b](const std::string& box, const std::string& extra, const std::string& content) {
        return b.AddStream("<< /Type /XObject /Subtype /Form /BBox [" + box + "]" + extra + " >>", content);
    };
    // The reference, with the blank that separates it from the next one.
    const auto annot = [&b](const std::string& entries) {
        // Returns the reference followed by a blank, so the results can be joined straight into an
        // /Annots array.
        return Ref(b.Add("<< /Type /Annot " + entries + " >>")) + " ";
    };
    const auto stamp = [&](const std::string& entries, int32_t appearance) {
        return annot("/Subtype /Stamp " + entries + " /AP << /N " + Ref(appearance) + " >>");
    };
    const int32_t off = b.Add("<< /Type /OCG /Name (Off) >>");
    const int32_t on = b.Add("<< /Type /OCG /Name (On) >>");
    // One 50 x 50 black appearance shared by several stamps.
    const int32_t black = form("0 0 50 50", "", "0 g 0 0 50 50 re f");

    // Page 1: appearances fitted to their rectangles, flags, a button's own
    // state, optional content that is off.
    std::string annots1;
    // Drawn away from the origin, moved back by its matrix.
    annots1 += stamp("/F 4 /Rect [20 220 120 270]", form("157 370 257 420", " /Matrix [1 0 0 1 -157 -370]",
                                                         "0 0 1 rg 157 370 100 50 re f 1 0 0 rg 157 370 20 20 re f"));
    // A large drawing shrunk into a small rectangle.
    annots1 += stamp("/F 4 /Rect [150 220 200 270]",
                     form("0 0 200 200", "", "1 0 0 rg 0 0 200 200 re f 0 0.6 0 rg 0 0 100 100 re f"));
    // Turned by its matrix into a tall rectangle.
    annots1 += stamp("/F 4 /Rect [230 150 250 270]", form("0 0 120 20", " /Matrix [0 1 -1 0 0 0]",
                                                          "0 0 1 rg 0 0 120 20 re f 1 0 0 rg 0 0 30 20 re f"));
    // Hidden, not to be viewed, and without flags (shown).
    annots1 += stamp("/F 2 /Rect [20 150 70 200]", black);
    // /F 2 on the stamp before is the Hidden flag, and /F 32 here is NoView; the next stamp has no
    // /F.
    annots1 += stamp("/F 32 /Rect [80 150 130 200]", black);
    // Without /F this grey stamp is still drawn, unlike the two flagged black ones.
    annots1 += stamp("/Rect [140 150 190 200]", form("0 0 50 50", "", "0.5 g 0 0 50 50 re f"));
    // Off by its optional content, on by another.
    annots1 += stamp("/F 4 /OC " + Ref(off) + " /Rect [20 20 70 70]", black);
    // The "On" group is not in the default /OFF list, so this blue stamp shows while the one under
    // "Off" does not.
    annots1 += stamp("/F 4 /OC " + Ref(on) + " /Rect [80 20 130 70]", form("0 0 50 50", "", "0 0 1 rg 0 0 50 50 re f"));
    // A check box in its own off state, whatever its value says.
    const std::string box = annot("/Subtype /Widget /FT /Btn /T (box) /F 4 /V /Yes /AS /Off /Rect [20 90 60 130] "
                                  "/AP << /N << /Yes " + Ref(form("0 0 40 40", "", "0 g 0 0 40 40 re f")) +
                                  " /Off " + Ref(form("0 0 40 40", "", "0 g 2 w 1 1 38 38 re S")) + " >> >>");
    // The same reference also goes into /AcroForm /Fields, so this widget is its own field.
    annots1 += box;
    // A form XObject that carries /OC: drawing it with /Hid Do must respect the group being off.
    const int32_t hiddenForm = b.AddStream(
        "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC " + Ref(off) + " >>", "0 g 0 0 50 50 re f");
    // The marked content looks /Off and /On up in the page's /Properties. The black square under
    // Off and the hidden form stay undrawn, and the green rectangle under On is drawn.
    const int32_t content1 = b.AddStream(
        "<< >>", "0.8 g 2 w 5 5 290 290 re S /OC /Off BDC 0 g 150 20 50 50 re f EMC q 1 0 0 1 220 20 cm /Hid Do Q "
                 "/OC /On BDC 0 0.6 0 rg 150 90 50 40 re f EMC");

    // Page 2: kinds drawn without an appearance of their own.
    std::string annots2;
    // /C is the border colour and /IC the interior colour, and /Border [0 0 3] asks for a 3-point
    // border.
    annots2 += annot("/Subtype /Square /F 4 /Rect [20 180 140 280] /C [0 0 1] /IC [1 1 0] /Border [0 0 3]");
    annots2 += annot("/Subtype /Circle /F 4 /Rect [160 180 280 280] /C [1 0 0] /BS << /W 2 >>");
    annots2 += annot("/Subtype /Ink /F 4 /Rect [20 20 140 160] /C [0 0.6 0] /BS << /W 3 >> "
                     "/InkList [[30 30 60 150 90 30] [100 40 130 150]]");
    // Two quads of four points each, top pair first: one covers 160 to 280 by 150 to 160, the
    // other 160 to 260 by 80 to 90.
    annots2 += annot("/Subtype /Highlight /F 4 /Rect [160 60 280 160] /C [1 0.6 0] "
                     "/QuadPoints [160 160 280 160 160 150 280 150 160 90 260 90 160 80 260 80]");
    const int32_t content2 = b.AddStream("<< >>", "0.8 g 2 w 5 5 290 290 re S");

    // Page 3: no contents, only an annotation.
    const std::string annots3 =
        stamp("/F 4 /Rect [100 100 200 150]", form("0 0 200 100", "", "0 0 1 rg 0 0 200 100 re f"));

    return AnnotationPages(
        b,
        {"/Contents " + Ref(content1) + " /Resources << /Properties << /Off " + Ref(off) + " /On " + Ref(on) +
             " >> /XObject << /Hid " + Ref(hiddenForm) + " >> >> /Annots [" + annots1 + "]",
         "/Contents " + Ref(content2) + " /Annots [" + annots2 + "]", "/Annots [" + annots3 + "]"},
        "/AcroForm << /Fields [" + box + "] >> /OCProperties << /OCGs [" + Ref(off) + " " + Ref(on) +
            "] /D << /OFF [" + Ref(off) + "] >> >>");
}

// One page with two text fields under /NeedAppearances true: one has a black box as its
// appearance, which does not show its value, and one has no appearance. Both give /DA strings that
// name /Helv, which resolves through the form's /DR fonts.
std::string RenderRemadeFieldsPdf() {
    testing::PdfBuilder b;
    // The font that /Helv names in the form's /DR.
    const int32_t helvetica = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // Appearances that no longer show the values: the form asks for new ones.
    const int32_t stale = b.AddStream("<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] >>", "0 g 0 0 180 30 re f");
    const int32_t text = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) /F 4 "
                               "/DA (/Helv 14 Tf 0 0 1 rg) /Rect [20 200 200 230] /AP << /N " + Ref(stale) + " >> >>");
    // No appearance at all.
    const int32_t bare = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Lisboa) /F 4 "
                               "/DA (/Helv 12 Tf 0 g) /Rect [20 120 200 150] >>");
    const int32_t content = b.AddStream("<< >>", "0.8 g 2 w 5 5 290 290 re S");
    return AnnotationPages(b, {"/Contents " + Ref(content) + " /Annots [" + Ref(text) + " " + Ref(bare) + "]"},
                           "/AcroForm << /Fields [" + Ref(text) + " " + Ref(bare) +
                               "] /NeedAppearances true /DR << /Font << /Helv " + Ref(helvetica) +
                               " >> >> /DA (/Helv 0 Tf 0 g) >>");
}

namespace {

// Each character of `text` as a two-byte code of its own value, the way
// producers write Identity-H strings whose CIDs follow Unicode.
std::string Utf16Hex(const std::string& text) {
    // A zero byte before each character gives two-byte codes equal to the character's value, so
    // "A" becomes "<0041>"; only ASCII text is passed.
    std::string bytes;
    for (const char c : text) {
        bytes += '\0';
        bytes += c;
    }
    return HexString(bytes);
}

// A Type 0 font over a descendant without a font program.
std::string CompositeWithoutProgram(const std::string& name, const std::string& encoding,
                                    const std::string& ordering, const std::string& subtype,
                                    const std::string& metrics) {
    // The descriptor has no font file, so a reader must substitute a font. /Flags 32 marks it
    // nonsymbolic, and `metrics` adds /W or /DW entries to the descendant font.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" + encoding +
           " /DescendantFonts [<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
           ") /Supplement 2 >> /FontDescriptor << /Type /FontDescriptor /FontName /" + name +
           " /Flags 32 /FontBBox [-200 -250 1200 950] /ItalicAngle 0 /Ascent 900 /Descent -250"
           " /CapHeight 700 /StemV 80 >> " +
           metrics + " >>] >>";
}

}  // namespace

std::string RenderFontFallbacksPdf() {
    testing::PdfBuilder b;
    // Reserved so each page can name its parent. /Count at the end is written as 5 and matches the
    // five addPage calls.
    const int32_t pages = b.Reserve();
    std::string kids;
    auto addPage = [&](int32_t height, const std::string& content, const std::string& fonts) {
        const int32_t contents = b.AddStream("<< >>", content);
        kids += std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                                     " 0 R /MediaBox [0 0 200 " + std::to_string(height) +
                                     "] /Contents " + std::to_string(contents) +
                                     " 0 R /Resources << /Font << " + fonts + " >> >> >>")) +
                " 0 R ";
    };
    // The /W array uses both forms: `32 [278]` lists widths from CID 32, and `48 57 556` gives
    // CIDs 48 to 57 (digits under Identity) the width 556. The second font has only /DW 600.
    addPage(60,
            "BT /F1 16 Tf 10 36 Td " + Utf16Hex("Hamburg 2024") + " Tj /F2 16 Tf 0 -24 Td " +
                Utf16Hex("WAVY 42") + " Tj ET",
            "/F1 " +
                CompositeWithoutProgram("ABCDEF+Arial,Bold", "Identity-H", "Identity", "CIDFontType2",
                                        "/W [32 [278] 48 57 556 72 [722] 97 [556] 98 [611] 101 [556] 103 "
                                        "[611] 104 [611] 109 [889] 114 [389] 117 [611]]") +
                " /F2 " +
                CompositeWithoutProgram("Helvetica-BoldMT", "Identity-H", "Identity", "CIDFontType2",
                                        "/DW 600"));
    // "(57)" in half-width CIDs, then three full-width characters.
    addPage(40, "BT /F1 16 Tf 10 14 Td <283537298179977696F1817A> Tj ET",
            "/F1 " + CompositeWithoutProgram("Ryumin-Light", "90ms-RKSJ-H", "Japan1", "CIDFontType0",
                                             "/DW 1000 /W [231 389 500]"));
    // A font resource name with #20 escapes (spaces), used both as the /Font key and as the
    // operand of Tf.
    const std::string longName =
        "/Lorem#20ipsum#20dolor#20sit#20amet,#20consectetur#20adipiscing#20elit.#20Fusce#20ac#20tempor#20"
        "erat,#20eu#20vehicula#20ligula.#20Curabitur#20pretium#20suscipit#20pellentesque.";
    addPage(40, "BT " + longName + " 18 Tf 10 14 Td (Issue 6151) Tj ET",
            longName + " << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // CID 32 listed before the range 0 to 180 that holds it: the letters
    // past 32 take the default width in other readers.
    addPage(40, "BT /F1 16 Tf 10 14 Td " + Utf16Hex("ISSUE 9915") + " Tj ET",
            "/F1 " + CompositeWithoutProgram("Helvetica", "Identity-H", "Identity", "CIDFontType2",
                                             "/W [32 [600] 0 180 600 181 [700]]"));
    // The matrix scales by 0.06 and flips y about 199. For i = 0, the horizontal rule at y 300
    // lands at 199 - 18 = 181, and x 300 at 1 + 18 = 19. The rules are 2800 long (168 points) and
    // the verticals 2744 (164.64 points). The last horizontal, at 300 + 14 * 196 = 3044, lands at
    // 16.36, where the verticals end. Every rule has zero width or height.
    std::string grid = "q 0.06 0 0 -0.06 1 199 cm\n";
    for (int32_t i = 0; i < 15; ++i) grid += "300 " + std::to_string(300 + i * 196) + " 2800 0 re f\n";
    for (int32_t i = 0; i < 12; ++i) grid += std::to_string(300 + i * 240) + " 300 0 2744 re f\n";
    addPage(200, grid + "Q\n", "");
    b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>");
    b.SetRoot(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
    return b.Write();
}

namespace {

// A file of small pages of their own sizes, added one after the other.
class SmallPages {
public:
    // FPages is reserved in the initialiser, which runs after FBuilder is constructed because
    // FBuilder is declared first; the order of the members below must stay so.
    SmallPages() : FPages(FBuilder.Reserve()) {}

    // Each page names the reserved pages node as its parent and is added to FKids in call order.
    void Add(int32_t width, int32_t height, const std::string& content, const std::string& resources) {
        const int32_t contents = FBuilder.AddStream("<< >>", content);
        FKids += Ref(FBuilder.Add("<< /Type /Page /Parent " + Ref(FPages) + " /MediaBox [0 0 " +
                                  std::to_string(width) + " " + std::to_string(height) + "] /Contents " +
                                  Ref(contents) + " /Resources << " + resources + " >> >>")) +
                 " ";
        ++FCount;
    }
    testing::PdfBuilder& Builder() { return FBuilder; }
    // Fills the pages node from the pages added so far, then adds and names the catalog, so every
    // Add must come before Write.
    std::string Write() {
        FBuilder.Set(FPages, "<< /Type /Pages /Kids [" + FKids + "] /Count " + std::to_string(FCount) + " >>");
        FBuilder.SetRoot(FBuilder.Add("<< /Type /Catalog /Pages " + Ref(FPages) + " >>"));
        return FBuilder.Write();
    }

private:
    testing::PdfBuilder FBuilder;
    int32_t FPages;
    std::string FKids;
    int32_t FCount = 0;
};

}  // namespace

// Small pages of text in fonts without programs, which must be drawn with substitutes: simple
// fonts found by name and flags, four CJK collections, vertical Japanese, Identity CIDs with no
// ToUnicode map, and a Type 3 font whose /Encoding is a name.
std::string RenderSubstitutesPdf() {
    SmallPages file;
    testing::PdfBuilder& b = file.Builder();
    auto addPage = [&](int32_t width, int32_t height, const std::string& content, const std::string& fonts) {
        file.Add(width, height, content, "/Font << " + fonts + " >>");
    };
    // Ascent and descent are those of the standard font that stands for
    // each, so that text boxes agree with readers that measure by it.
    const auto simple = [](const std::string& subtype, const std::string& name, int32_t flags,
                           const std::string& encoding, const std::string& ascentDescent) {
        // The font descriptor gives ascent and descent but no font file.
        return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + " /Encoding " + encoding +
               " /FontDescriptor << /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
               " /FontBBox [-200 -250 1200 950] /ItalicAngle 0 " + ascentDescent + " /CapHeight 700 /StemV 80 >> >>";
    };
    // Simple fonts by their names and flags.
    addPage(220, 90,
            "BT /F1 16 Tf 10 64 Td (Hamburg Zoo 42) Tj /F2 16 Tf 0 -24 Td (Bold Roman) Tj /F3 16 Tf 0 -24 Td "
            "(Mono 123) Tj ET",
            "/F1 " + simple("TrueType", "Arial", 32, "/WinAnsiEncoding", "/Ascent 718 /Descent -207") +
                " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> /F3 " +
                simple("TrueType", "CourierNewPSMT", 33, "/WinAnsiEncoding", "/Ascent 629 /Descent -157"));
    const auto fixedPitch = [](std::string font) {
        // CompositeWithoutProgram always writes "/Flags 32", so the find succeeds. Flags 39 adds
        // the FixedPitch (1), Serif (2) and Symbolic (4) bits to Nonsymbolic (32).
        return font.replace(font.find("/Flags 32"), 9, "/Flags 39");
    };
    // Composite fonts of the four CJK collections, by their CMaps' maps of
    // CIDs to characters: a fixed-pitch Shift-JIS Gothic (flagged serif, as
    // such fonts are), simplified and traditional Chinese, Korean.
    addPage(220, 110,
            "BT /F1 16 Tf 10 86 Td <82A082A282A482A682A8> Tj /F2 16 Tf 0 -24 Td <4E2D65879ED14F53> Tj "
            "/F3 16 Tf 0 -24 Td <4E2D65879ED19AD4> Tj /F4 16 Tf 0 -24 Td <D55CAD6DC5B40020B3CBC6C0> Tj ET",
            "/F1 " + fixedPitch(CompositeWithoutProgram("MS-Gothic", "90ms-RKSJ-H", "Japan1", "CIDFontType2",
                                                        "/DW 1000 /W [231 389 500]")) +
                " /F2 " + CompositeWithoutProgram("SimHei", "UniGB-UCS2-H", "GB1", "CIDFontType0", "/DW 1000") +
                " /F3 " + CompositeWithoutProgram("MHei-Medium", "UniCNS-UCS2-H", "CNS1", "CIDFontType0", "/DW 1000") +
                " /F4 " + CompositeWithoutProgram("Dotum", "UniKS-UCS2-H", "Korea1", "CIDFontType0", "/DW 1000"));
    // Vertical writing: brackets, the long-vowel mark and the punctuation
    // take their vertical forms.
    addPage(80, 200, "BT /F1 20 Tf 1 0 0 1 40 185 Tm <300C65E5672C8A9E300D300130FC3002> Tj ET",
            "/F1 " + CompositeWithoutProgram("MS-Gothic", "UniJIS-UCS2-V", "Japan1", "CIDFontType2", "/DW 1000"));
    // Identity CIDs with neither program nor ToUnicode map, read as
    // characters that the stand-in lacks.
    addPage(200, 40, "BT /F1 16 Tf 10 14 Td <024E0245023A02470250> Tj ET",
            "/F1 " + CompositeWithoutProgram("Arial", "Identity-H", "Identity", "CIDFontType2", "/DW 600"));
    // A Type 3 font whose /Encoding is a name, as producers write them:
    // a filled shape and a glyph drawn as an image mask.
    const int32_t square = b.AddStream("<< >>", "100 0 0 0 80 100 d1 0 0 80 100 re f");
    // Glyph B's procedure declares a 100-unit advance with d1, then scales an 8 x 8 inline image
    // mask to 80 x 100 glyph units.
    const int32_t mask = b.AddStream(
        "<< >>", std::string("100 0 0 0 80 100 d1 80 0 0 100 0 0 cm BI /W 8 /H 8 /BPC 1 /IM true ID ") +
                     std::string("\x00\x7E\x42\x5A\x5A\x42\x7E\x00", 8) + " EI");
    // The FontMatrix scales 100 glyph units to one unit of text space. The widths run from code
    // 32, a 60-unit space, to 66, so A and B (65, 66) advance 100 units each. /WinAnsiEncoding
    // maps those codes to the names /A and /B in /CharProcs.
    addPage(200, 40, "BT /T3 20 Tf 10 12 Td (ABBA BAB) Tj ET",
            "/T3 << /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] "
            "/CharProcs << /A " + Ref(square) + " /B " + Ref(mask) + " >> /Encoding /WinAnsiEncoding "
            "/FirstChar 32 /LastChar 66 /Widths [60 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
            "0 100 100] >>");
    return file.Write();
}

// Small pages where text placement depends on font data: symbol-named fonts without programs, a
// space encoded as .notdef, a font and line style taken from a graphics state, and vertical text
// under negative character spacing.
std::string RenderTextPlacementPdf() {
    SmallPages file;
    auto addPage = [&file](int32_t width, int32_t height, const std::string& content, const std::string& resources) {
        file.Add(width, height, content, resources);
    };
    // Ascent and descent are those of the standard font that stands for
    // each, so that text boxes agree with readers that measure by it.
    const auto descriptor = [](const std::string& name, int32_t flags, const std::string& ascentDescent) {
        // CapHeight is 716 here, against 700 in the other descriptors.
        return "/FontDescriptor << /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
               " /FontBBox [-200 -250 1200 950] /ItalicAngle 0 " + ascentDescent + " /CapHeight 716 /StemV 80 >>";
    };
    // Shared by the two descriptors that stand for a sans face.
    const std::string sans = "/Ascent 718 /Descent -207";
    // Fonts without programs whose names name symbol faces: English text in
    // a face that only has the word in its name, then the Symbol face's own
    // codes.
    addPage(260, 80, "BT /F1 18 Tf 10 50 Td (What Operating Systems Do) Tj /F2 18 Tf 0 -30 Td (abgdp) Tj ET",
            "/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /SegoeUISymbol /Encoding /WinAnsiEncoding "
            "/FirstChar 32 /LastChar 122 /Widths [278 0 0 0 0 0 0 0 333 333 0 0 278 333 278 278 0 556 556 0 0 0 0 0 "
            "0 0 278 278 584 0 0 0 0 667 667 722 722 667 611 0 722 278 0 0 556 833 722 778 667 0 722 667 611 722 667 "
            "944 0 0 0 0 0 0 0 0 0 556 556 500 556 556 278 556 556 222 222 500 222 833 556 556 556 556 333 500 278 556 "
            "500 722 500 500 500] " +
                descriptor("SegoeUISymbol", 32, sans) +
                " >> /F2 << /Type /Font /Subtype /TrueType /BaseFont /SymbolMT " +
                descriptor("SymbolMT", 4, "/Ascent 1010 /Descent -293") + " >> >>");
    // A standard font whose encoding names the space .notdef.
    addPage(300, 40, "BT /F1 14 Tf 10 14 Td (Words that should have spaces between them.) Tj ET",
            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
            "/Differences [32 /.notdef 39 /quotesingle] >> >> >>");
    // The font, line width, cap and dash of a graphics state: Courier over
    // a page font that would show X for C, o and u.
    const int32_t courier =
        file.Builder().Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    // /G gs replaces the 12-point italic set by Tf with the referenced font at 20 points. The
    // italic's /Differences turn C, o and u into X, so X's show if the graphics state's font is
    // ignored. The line stroked after ET uses /LW 8, round caps (/LC 1) and the dash [0.1 30],
    // which draws near-zero dashes as round dots 30 apart.
    addPage(220, 80, "BT /F1 12 Tf /G gs 10 50 Td (Courier from gs) Tj ET 20 20 m 180 20 l S",
            "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding << /Differences "
            "[67 /X 111 /X 117 /X] >> >> >> /ExtGState << /G << /Type /ExtGState /Font [" +
                Ref(courier) + " 20] /LW 8 /LC 1 /D [[0.1 30] 0] >> >>");
    // Vertical text under negative character spacing, one glyph with
    // metrics of its own, beside rules where each glyph's top should be.
    addPage(80, 200,
            "q 0.85 g 20 178 40 2 re 20 146 40 2 re 20 114 40 2 re 20 82 40 2 re f Q "
            "BT /F1 20 Tf -12 Tc 1 0 0 1 40 180 Tm <0041004200430044> Tj ET",
            "/Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-V /DescendantFonts "
            "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering "
            "(Identity) /Supplement 0 >> " +
                descriptor("Arial", 32, sans) +
                " /DW 1000 /W [65 [667 667 722 722]] /DW2 [880 -1000] /W2 [68 [-1000 361 700]] >>] >> >>");
    // In vertical writing each glyph moves by w1y * size + Tc = -1000 / 1000 * 20 - 12 = -32
    // points. From 180 that gives glyphs 32 points apart, matching the rules at 178, 146, 114 and
    // 82. CID 68 has its own /W2 entry, vertical displacement -1000 with position vector (361,
    // 700), instead of /DW2 [880 -1000].
    return file.Write();
}

std::filesystem::path GhostscriptRgbProfile() {
    // Ghostscript reads its own library folders under -dSAFER; the folder
    // is named after its version.
    std::error_code ec;
    // The error_code overload makes a missing folder an empty loop instead of an exception, and
    // directory order is unspecified, so with several versions installed any one may be returned.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/ghostscript", ec)) {
        const auto profile = entry.path() / "iccprofiles" / "default_rgb.icc";
        if (std::filesystem::exists(profile, ec)) return profile;
    }
    // Thrown when no version folder holds the profile, including when the folder does not exist.
    throw std::runtime_error("Ghostscript's default_rgb.icc is not installed");
}

// Built once on first call. The test runs one parameterised case per name, with '-' turned into
// '_' for the test's name.
const std::vector<std::string>& RenderFixtureNames() {
    static const std::vector<std::string> names = {
        // Made for the comparison.
        "render-shadings", "render-patterns", "render-images", "render-text", "render-rotated",
        "render-tikz", "render-tikz-luatex", "render-cairo", "render-jpeg", "render-jpeg-cmyk",
        "render-g4", "render-jbig2", "render-transparency", "render-boxes", "render-annotations",
        "render-remade-fields", "render-font-fallbacks", "render-groups", "render-page-edges",
        "render-highlight", "render-substitutes", "render-text-placement",
        // The suite's real-world pages: mixed content, every kind of font.
        "content-gs", "content-pdftex", "content-luatex", "content-cairo", "content-svg",
        "content-magick", "fonts-pdftex", "fonts-lmodern", "fonts-type3", "fonts-luatex",
        "fonts-gs", "fonts-cairo-gs", "fonts-cjk", "rotated", "vector", "text"};
    return names;
}

const std::map<std::pair<std::string, int32_t>, std::string>& PopplerMisdrawnPages() {
    // Keys are (fixture name, 1-based page number). For each listed page, the test renders the
    // reference with mutool draw, skips pdftocairo and judges by the fixed allowances alone.
    static const std::map<std::pair<std::string, int32_t>, std::string> pages = {
        {{"content-cairo", 1},
         "poppler draws nothing for cairo's axial shading (a stitching function of 256 parts) that "
         "mutool draws"},
        {{"render-transparency", 6},
         "poppler draws a knockout group's objects over one another instead of each replacing those "
         "below"},
    };
    // A copy of `pages` with the render-groups and render-page-edges pages added, made once.
    // Assigning through [] means a key already present would take the later text.
    static const std::map<std::pair<std::string, int32_t>, std::string> withGroups = [] {
        std::map<std::pair<std::string, int32_t>, std::string> all = pages;
        // The knockout groups of render-groups.
        for (const int32_t page : {3, 4}) {
            all[{"render-groups", page}] =
                "poppler draws a knockout group's objects over one another instead of each replacing those below";
        }
        // pdftoppm draws it right, but its allowance would follow pdftocairo.
        all[{"render-groups", 2}] =
            "pdftocairo draws a group that is not isolated as an isolated one, so the multiply in it misses "
            "the bands below (mutool draws it as pdftoppm does)";
        // All three pages of render-page-edges, each of which has a partly covered last row or
        // column.
        for (int32_t page = 1; page <= 3; ++page) {
            all[{"render-page-edges", page}] =
                "pdftocairo fades the last row and column that the page covers only in part, and pdftoppm's "
                "allowance would follow it (mutool paints them as pdftoppm does)";
        }
        return all;
    }();
    return withGroups;
}

}  // namespace qz::integration
