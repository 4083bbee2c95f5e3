// make_seeds FOLDER: writes the seed inputs of every fuzz target, made with
// the test-support library, into FOLDER/<target>/. fuzz/make_seeds.sh adds
// files made by Ghostscript and qpdf and keeps the small ones in the
// repository's fuzz/corpus.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/JpegEncoder.h"
#include "testing/Jbig2Encoder.h"
#include "testing/JpxEncoder.h"
#include "testing/PdfBuilder.h"
#include "testing/TrueTypeProgram.h"

namespace {

namespace fs = std::filesystem;
using qz::testing::Damage;
using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;
using qz::testing::TableStart;
using qz::testing::WriteOptions;
using qz::testing::XrefForm;

// Creates the folder and any missing parents before each write, so every seed function can write
// into a fresh target subfolder. The file is opened in binary mode, so bytes such as \r, \n and \0
// in a seed reach the disk unchanged. A file of the same name is overwritten.
void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// A document with something of each kind a merge carries: a link by name
// and by page, a field whose value lives on its parent, a layer hidden by
// default, page labels, an attachment, a compressed content stream.
PdfBuilder RichDocument() {
    // Starts from a two-page minimal document and replaces its catalog (1) and first page (4).
    // Objects 3, 5 and 6 are referenced below but not set in this function; objects 20 to 25 are
    // the ones added here.
    PdfBuilder b = MinimalDocument(2, "RICH", true);
    // Per the PDF page-label rules, page index 0 is numbered in lower-case roman and page index 1
    // onward in decimal with prefix "A-" from 5, so the second page is labelled "A-5". Layer 23 is
    // listed under /OFF, so it starts hidden. The destination named "intro" points at page 4.
    b.Set(1,
          "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names [(intro) [4 0 R /XYZ 0 792 0]] >> "
          "/EmbeddedFiles << /Names [(a.txt) 20 0 R] >> >> /AcroForm << /Fields [21 0 R] /DA (/Helv 0 Tf 0 g) >> "
          "/OCProperties << /OCGs [23 0 R] /D << /OFF [23 0 R] /Order [23 0 R] >> >> "
          "/PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (A-) /St 5 >>] >> >>");
    // Three annotations: widget 22, which is also the kid of field 21; a link that jumps by the
    // name "intro"; and a link whose GoTo to page 6 carries a /Next URI action, the chain that
    // load_fuzz's ReadAction follows recursively.
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
             "/Properties << /L 23 0 R >> /ExtGState << /A 24 0 R >> >> /Contents 5 0 R "
             "/Annots [22 0 R << /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest (intro) >> "
             "<< /Type /Annot /Subtype /Link /Rect [50 0 90 50] /A << /S /GoTo /D [6 0 R /Fit] /Next << /S /URI "
             "/URI (http://example.org) >> >> >>] >>");
    // The file specification that the catalog's /EmbeddedFiles tree names as "a.txt"; its /EF
    // entry points at stream 25.
    b.Set(20, "<< /Type /Filespec /F (a.txt) /EF << /F 25 0 R >> >>");
    b.SetStream(25, "<< /Type /EmbeddedFile >>", "attached");
    // The value /V sits on the parent field, not on widget 22. The widget's /Parent points back
    // here, so the field and its kid reference each other.
    b.Set(21, "<< /T (person) /FT /Tx /Kids [22 0 R] /V (Ana) >>");
    b.Set(22, "<< /Type /Annot /Subtype /Widget /Parent 21 0 R /Rect [100 100 200 120] /P 4 0 R >>");
    b.Set(23, "<< /Type /OCG /Name (hidden) >>");
    b.Set(24, "<< /Type /ExtGState /CA 0.5 >>");
    return b;
}

// Each entry is the text of one object, or of damaged object syntax, for the parser target.
void ParserSeeds(const fs::path& folder) {
    const std::vector<std::string> objects = {
        "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
        "[1 2.5 -3 +4 .5 (a\\(b\\)c\\n\\101) <48656C6C6F> /Name#20x /N#2 true false null 12 0 R]",
        "(nested (parens) and \\\n continued \\\r\n line) <FEFF00410042> <4>",
        "<< /Length 5 >>\nstream\nhello\nendstream",
        "<< /Length 99 >>\rstream\rshort\nendstream endobj",
        "<< /Length 8 0 R /Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 >>] >>",
        "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI Q q 1 0 0 1 0 0 cm",
        "<< /A 1 /B >> /C 2 >> << 5 /A 1 >> << /K",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] % a comment\n{ } > ]",
        "12 0 obj << /Type /XRef /W [1 2 1] /Size 3 /Index [0 3] >> endobj 13 0 obj 42 endobj",
        // Strings with every end of line, with and without a backslash
        // before it, and octal escapes; inputs that end inside a string or
        // an escape; stream lengths too long (into the next object), too
        // short, past the end, and a stream with neither "endstream" nor
        // "endobj". Streams stand at even places: they are read there.
        "(a\\\rb\rc\r\nd\\\r\ne\\\nf \\0\\12\\101\\7777 \\q) <41 4z\n2> (ends after \\",
        "(ends in octal \\12",
        "<< /Length 40 >>\nstream\nabc\nendstream\nendobj\n2 0 obj (next) endobj",
        "<48656C6C6F unterminated",
        "<< /Length 2 >>\nstream\nabcdef\nendstream\nendobj",
        "(unterminated ( nested",
        "<< /Length 99999 >>\nstream\nabc\nendobj 3 0 obj << /Length 1 >>\nstream\nxyz",
    };
    // Files are named object0, object1 and so on. Even indices get the lead byte '0' and odd ones
    // '1'. For example, object12 (the /Length 40 stream) begins with '0' and object13 with '1'.
    for (size_t i = 0; i < objects.size(); ++i) {
        // The first byte also picks whether streams are read.
        Write(folder, "object" + std::to_string(i), std::string(1, i % 2 == 0 ? '0' : '1') + objects[i]);
    }
}

// The load target gets every variant, the merge target only the undamaged ones. Each variant
// yields a minimal file and a rich file, so load receives 12 × 2 = 24 variant files plus the extra
// files below, and merge receives 7 × 2 = 14 plus the same extras.
void FileSeeds(const fs::path& folder, bool forMerge) {
    // Pairs the part of the file name that tells variants apart with the write options used for
    // them.
    struct Variant {
        std::string name;
        WriteOptions options;
    };
    // Designated initializers leave every option not named at its default. "table" therefore
    // writes with default options throughout.
    std::vector<Variant> variants = {
        {"table", {}},
        {"stream", {.form = XrefForm::Stream}},
        {"objstm", {.form = XrefForm::ObjectStreams}},
        {"hybrid", {.form = XrefForm::Hybrid}},
        {"linearized", {.form = XrefForm::Linearized}},
        {"labelled-one", {.tableStart = TableStart::OneLabelZeroLines}},
        {"predictor", {.form = XrefForm::Stream, .predictor = true}},
    };
    // Damaged cross-reference data is added only when seeding the load target.
    if (!forMerge) {
        variants.push_back({"shifted", {.damage = Damage{.shiftOffsets = 3}}});
        variants.push_back({"startxref", {.damage = Damage{.startxref = 9}}});
        variants.push_back({"no-trailer", {.damage = Damage{.dropTrailer = true}}});
        variants.push_back({"prev-loop", {.form = XrefForm::Stream, .damage = Damage{.prevLoop = true}}});
        variants.push_back({"truncated", {.damage = Damage{.truncateAt = 0.8}}});
    }
    // Gives names such as "minimal-stream.pdf" and "rich-prev-loop.pdf".
    for (const Variant& v : variants) {
        Write(folder, "minimal-" + v.name + ".pdf", MinimalDocument(2, "SEED").Write(v.options));
        Write(folder, "rich-" + v.name + ".pdf", RichDocument().Write(v.options));
    }
    // Damage qpdf repairs, and trailer entries given by reference: an /ID,
    // and an /Info through a chain of references.
    Write(folder, "objects-after-end.pdf",
          qz::testing::CatalogFirstDocument(3, "SEED").Write({.damage = Damage{.objectsAfterEnd = true}}));
    // A startxref of 1 << 32 = 4294967296, an offset that does not fit in 32 bits.
    Write(folder, "startxref-2p32.pdf",
          qz::testing::CatalogFirstDocument(1, "SEED").Write({.damage = Damage{.startxref = int64_t{1} << 32}}));
    // Add returns each new object's number. The chain object holds only a reference to the info
    // dictionary, so the trailer's /Info reaches the title through two references. The /ID array
    // is likewise reached by reference. The file is written with writeId set to false, and the
    // trailer's /ID comes from TrailerExtra.
    PdfBuilder byReference = MinimalDocument(1, "SEED");
    const int32_t id = byReference.Add("[<0102> <0304>]");
    const int32_t info = byReference.Add("<< /Title (Seed) >>");
    const int32_t chain = byReference.Add(std::to_string(info) + " 0 R");
    byReference.TrailerExtra("/ID " + std::to_string(id) + " 0 R /Info " + std::to_string(chain) + " 0 R");
    Write(folder, "trailer-by-reference.pdf", byReference.Write({.writeId = false}));
    // A second revision of the rich document in which page 6 is replaced by a 300 × 300 page
    // rotated 90 degrees.
    PdfBuilder updated = RichDocument();
    updated.NewRevision();
    updated.Set(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate 90 /Contents 7 0 R >>");
    Write(folder, "updated.pdf", updated.Write());
    Write(folder, "signed.pdf", qz::testing::SignedDocument("3082000130").Write());
    // Stream lengths that do not end at "endstream" (too long into the next
    // object, too short, by reference, past the end of the file), and strings
    // with every end of line and escape in the information and an annotation.
    PdfBuilder lengths = MinimalDocument(2, "SEED");
    // Stream 5 declares /Length 999, far more than the marker content written into it.
    lengths.SetRawStream(5, "<< /Length 999 >>", qz::testing::MarkerPageContent("SEED", 1));
    // Object "wrong" holds the integer 3. Stream 7 takes its /Length through a reference to it, so
    // the length is found only after the reference is resolved.
    const int32_t wrong = lengths.Add("3");
    lengths.SetRawStream(7, "<< /Length " + std::to_string(wrong) + " 0 R >>", qz::testing::MarkerPageContent("SEED", 2));
    // The information strings mix bare CR, CR LF, escaped line ends, octal escapes, an unknown
    // escape and a raw high byte. /Keywords is a hex string whose last group has three digits.
    lengths.SetInfo(lengths.Add("<< /Title (Versio\\\rn one) /Subject (a\rb\r\nc\\\r\nd) /Author (\\101\\7777\\q\xe9) "
                                "/Keywords <FEFF 0041 004> >>"));
    lengths.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents 5 0 R /Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (x\\\ry\rz) >>] >>");
    Write(folder, "wrong-lengths.pdf", lengths.Write());
    // The builder keeps every earlier change, so length-past-end.pdf holds all of
    // wrong-lengths.pdf plus a stream with no "endstream". The file also ends with text appended
    // after the builder's output, which stops inside a second stream.
    lengths.Add("<< /Length 88888 >>\nstream\nunended");
    Write(folder, "length-past-end.pdf", lengths.Write() + "9 0 obj << /Length 77777 >>\nstream\nab");
}

// Each codec seed is a seven-byte header followed by the data for that codec.
void CodecSeeds(const fs::path& folder) {
    // Header: codec, predictor, columns (two bytes), colours, bits, early change.
    const auto header = [](uint8_t codec, uint8_t predictor, uint16_t columns, uint8_t colors, uint8_t bits) {
        // Columns take two bytes, low byte first. For example, header(6, 0, 1728, 0, 0) stores
        // 1728 = 0x06C0 as 0xC0 then 0x06. The last byte is always 1, the early-change flag.
        return std::string{static_cast<char>(codec), static_cast<char>(predictor), static_cast<char>(columns & 0xFF),
                           static_cast<char>(columns >> 8), static_cast<char>(colors), static_cast<char>(bits), 1};
    };
    // About two hundred lines of repetitive text, so compression has something to work on.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + " of some text to compress; ";
    // A 16 × 30 byte grid with the value r*7 + c*3. The largest value, at r = 15 and c = 29, is
    // 105 + 87 = 192, so no byte wraps.
    std::string rows;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 30; ++c) rows.push_back(static_cast<char>(r * 7 + c * 3));
    }
    // With columns 1, colours 1 and 8 bits, each row is one byte.
    Write(folder, "flate", header(0, 0, 1, 1, 8) + qz::testing::FlateCompress(text));
    // The header's 10 columns of 3 colours at 8 bits give 30 bytes a row, the same width as the
    // grid passed to PngPredictEncode.
    Write(folder, "flate-png", header(0, 4, 10, 3, 8) + qz::testing::FlateCompress(qz::testing::PngPredictEncode(rows, 30, 3, 4)));
    // Here 15 columns of 2 colours also give 30-byte rows, matching the grid.
    Write(folder, "flate-tiff", header(0, 1, 15, 2, 8) + qz::testing::FlateCompress(rows));
    Write(folder, "lzw", header(1, 0, 1, 1, 8) + std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9));
    Write(folder, "ascii85", header(2, 0, 1, 1, 8) + "87cURD]i,\"Ebo80~>");
    Write(folder, "asciihex", header(3, 0, 1, 1, 8) + "48 65 6C 6c 6F7>");
    Write(folder, "runlength", header(4, 0, 1, 1, 8) + std::string("\x02" "abc\xFE" "d\x80", 7));
    Write(folder, "jpx", header(5, 0, 1, 1, 8) + std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12));
    // Columns 1728, with colours and bits both 0.
    Write(folder, "ccitt", header(6, 0, 1728, 0, 0) + std::string("\x00\x10\x01\x80", 4));
    Write(folder, "dct", header(7, 0, 1, 1, 8) + std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10));
    // Codec 8 receives the text as it stands, without compression.
    Write(folder, "deflate", header(8, 0, 1, 1, 8) + text);
    // Codec 9 receives the grid followed by the text, with predictor 3 over 7 columns.
    Write(folder, "literal", header(9, 3, 7, 1, 8) + rows + text);
}

// Each seed is a password line (empty, "user" or "owner"), then an encryption dictionary, then an
// ID array. O and U are 32-byte hex strings made of one repeated digit.
void SecuritySeeds(const fs::path& folder) {
    const std::string id = " [<6C2E0DF9B3C0B8A6F0A4F3D2E1C0B9A8> <6C2E0DF9B3C0B8A6F0A4F3D2E1C0B9A8>]";
    const std::string o = "<" + std::string(64, 'A') + ">";
    const std::string u = "<" + std::string(64, '5') + ">";
    Write(folder, "rc4-40", "\n<< /Filter /Standard /V 1 /R 2 /O " + o + " /U " + u + " /P -3904 >>" + id);
    Write(folder, "rc4-128", "user\n<< /Filter /Standard /V 2 /R 3 /Length 128 /O " + o + " /U " + u + " /P -4 >>" + id);
    Write(folder, "aes-128",
          "owner\n<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /AESV2 /Length 16 /AuthEvent "
          "/DocOpen >> >> /StmF /StdCF /StrF /StdCF /O " +
              o + " /U " + u + " /P -1028 /EncryptMetadata false >>" + id);
}


// JBIG2 pages of each kind the page layer composes, as the jbig2 target
// reads them: two bytes of globals length, the globals, the page stream.
void Jbig2Seeds(const fs::path& folder) {
    using namespace qz::testing;
    // Writes the globals length in two bytes, low byte first, which jbig2_fuzz reads back as
    // data[0] | data[1] << 8. For example, 300 bytes of globals give 0x2C then 0x01.
    auto save = [&](const std::string& name, const Jbig2Writer& w) {
        const std::string& g = w.GlobalBytes();
        std::string input{static_cast<char>(g.size() & 0xFF), static_cast<char>(g.size() >> 8)};
        Write(folder, name, input + g + w.Bytes());
    };
    // One 48 × 24 text-like bitmap, shared by the generic, file-header, region and ends-early
    // seeds.
    const Jbig2Bitmap text = Jbig2Bitmap::TextLike(48, 24, 3);
    // Four generic-region pages, generic0 to generic3. The first option field takes t, and the
    // second is true only for t == 1.
    for (int32_t t = 0; t < 4; ++t) {
        Jbig2Writer w;
        w.PageInformation({48, 24});
        w.GenericRegion(text, {}, {t, t == 1, false, false, {}});
        w.EndOfPage();
        save("generic" + std::to_string(t), w);
    }
    {
        // Streams that keep a stand-alone file's header, in either
        // organisation.
        Jbig2Writer w;
        w.PageInformation({48, 24});
        w.GenericRegion(text, {});
        w.EndOfPage();
        w.EndOfFile();
        // Two zero bytes mean a globals length of 0, so the jbig2 target passes no globals stream
        // and reads the whole rest as the page stream.
        const std::string noGlobals(2, '\0');
        Write(folder, "file-header-sequential", noGlobals + Jbig2File(w.Bytes(), true, 1));
        Write(folder, "file-header-random", noGlobals + Jbig2File(w.Bytes(), false, -1));
    }
    {
        // A 64 × 40 page where regions combine by XOR, OR and AND. The refinement region refines
        // the intermediate region whose segment number GenericRegion returned as base.
        Jbig2Writer w;
        Jbig2PageInfo info{64, 40};
        info.defaultPixel = true;
        info.operatorOverrideAllowed = true;
        w.PageInformation(info);
        w.GenericRegion(text, {20, 30, Jbig2Combine::Xor}, {0, false, true, false, {}});
        const uint32_t base = w.GenericRegion(text, {0, 0, Jbig2Combine::Or, Jbig2RegionUse::Intermediate});
        Jbig2RefinementOptions refine;
        refine.tpgron = true;
        w.RefinementRegion(Jbig2Bitmap::Noise(48, 24, 5, 20), base, {8, 4, Jbig2Combine::And}, refine);
        w.EndOfPage();
        save("regions", w);
    }
    {
        Jbig2Writer w;
        // The page height is unknown and the stripes give it. Stripes end at rows 15 and 27, and
        // the second region starts at row 16.
        Jbig2PageInfo info{40, kJbig2UnknownHeight};
        info.striped = true;
        info.maxStripeSize = 16;
        w.PageInformation(info);
        w.GenericRegion(Jbig2Bitmap::Noise(40, 16, 4, 60), {0, 0});
        w.EndOfStripe(15);
        w.GenericRegion(Jbig2Bitmap::Noise(30, 10, 6, 60), {5, 16});
        w.EndOfStripe(27);
        w.EndOfPage();
        save("striped", w);
    }
    {
        // While SetGlobal is true, the symbol dictionary goes into GlobalBytes, so save writes a
        // non-zero globals length. The text region names that dictionary by the segment number it
        // returned.
        Jbig2Writer w;
        w.SetGlobal(true);
        const uint32_t dict = w.SymbolDictionary({Jbig2Bitmap::Glyph(7, 9, 1), Jbig2Bitmap::Glyph(5, 9, 2)});
        w.SetGlobal(false);
        w.PageInformation({40, 20});
        w.TextRegion({dict}, 40, 20, {{0, 2, 3}, {1, 12, 5}, {0, 25, 9}}, {});
        w.EndOfPage();
        save("globals", w);
    }
    // Regions whose height the data gives (unknown length, row count at the
    // end) on a page whose height the stripes give.
    for (const bool mmr : {false, true}) {
        Jbig2Writer w;
        Jbig2PageInfo info{40, kJbig2UnknownHeight};
        info.striped = true;
        info.maxStripeSize = 16;
        w.PageInformation(info);
        Jbig2GenericOptions o;
        o.mmr = mmr;
        o.unknownLength = true;
        o.statedHeight = kJbig2UnknownHeight;
        w.GenericRegion(Jbig2Bitmap::Noise(40, 16, 7, 60), {0, 0}, o);
        w.EndOfStripe(15);
        w.GenericRegion(Jbig2Bitmap::Noise(40, 12, 8, 60), {0, 16}, o);
        w.EndOfPage();
        save(mmr ? "unknown-length-mmr" : "unknown-length", w);
    }
    // Arithmetic data that ends early: stripped of its last bytes, or no
    // bytes at all under a region XOR-ed over it.
    {
        // Both regions XOR over the page. The second region is built from an empty bitmap list at
        // 48 × 24.
        Jbig2Writer w;
        Jbig2PageInfo info{48, 24};
        info.defaultOperator = Jbig2Combine::Xor;
        w.PageInformation(info);
        Jbig2GenericOptions o;
        o.shortEnd = true;
        o.tpgdon = true;
        w.GenericRegion(text, {0, 0, Jbig2Combine::Xor}, o);
        w.GenericRegionOf({}, 48, 24, {0, 0, Jbig2Combine::Xor});
        w.EndOfPage();
        save("ends-early", w);
    }
    // A dictionary that keeps its contexts and one that takes them over.
    {
        // The first dictionary lives in the globals and keeps its contexts. The page's dictionary
        // imports it by segment number and reuses those contexts.
        Jbig2Writer w;
        w.SetGlobal(true);
        Jbig2SymbolDictOptions keep;
        keep.retainContexts = true;
        const uint32_t keeper = w.SymbolDictionary({Jbig2Bitmap::Glyph(7, 9, 1), Jbig2Bitmap::Glyph(5, 9, 2)}, keep);
        w.SetGlobal(false);
        w.PageInformation({40, 20});
        Jbig2SymbolDictOptions take;
        take.reuseContexts = true;
        take.imports = {keeper};
        const uint32_t dict = w.SymbolDictionary({Jbig2Bitmap::Glyph(6, 9, 3), Jbig2Bitmap::Glyph(8, 11, 4)}, take);
        w.TextRegion({dict}, 40, 20, {{0, 2, 3}, {1, 12, 5}, {0, 25, 9}}, {});
        w.EndOfPage();
        save("retained-contexts", w);
    }
}

}  // namespace

// Attached files: a name tree with kids, hostile names, a looping tree, a
// tree deeper than the walk goes, and file-attachment annotations.
void EmbeddedFileSeeds(const fs::path& folder) {
    // Formats an indirect reference, e.g. ref(20) gives "20 0 R".
    const auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
    // Adds an embedded-file stream (compressed when asked), then a file specification whose /EF
    // points at it, and returns the specification's object number.
    const auto file = [&](PdfBuilder& b, const std::string& names, const std::string& data, bool compress) {
        const int32_t stream = b.AddStream("<< /Type /EmbeddedFile >>", data, compress);
        return b.Add("<< /Type /Filespec " + names + " /EF << /F " + ref(stream) + " >> >>");
    };
    // Replaces the catalog (object 1) with one whose /EmbeddedFiles tree starts at tree.
    const auto catalog = [&](PdfBuilder& b, int32_t tree) {
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles " + ref(tree) + " >> >>");
    };
    {
        // The root has only /Kids: an inline leaf for "a" and an indirect leaf for "b" that
        // carries /Limits. The "b" file also has a Unicode /UF name and compressed data.
        PdfBuilder b = MinimalDocument(1);
        const int32_t a = file(b, "/F (a.txt)", "alpha\n", false);
        const int32_t u = file(b, "/F (plain.txt) /UF <FEFF00E9002E007400780074>", "unicode", true);
        const int32_t leaf = b.Add("<< /Limits [(b) (b)] /Names [(b) " + ref(u) + "] >>");
        catalog(b, b.Add("<< /Kids [<< /Names [(a) " + ref(a) + "] >> " + ref(leaf) + "] >>"));
        Write(folder, "tree-kids.pdf", b.Write());
    }
    {
        // Keys k0 to k8 are added in ascending order, each naming its own file specification whose
        // /F is one of the names listed. In the C++ source, each "\\\\" puts "\\" into the file,
        // which a PDF string reads as one backslash.
        PdfBuilder b = MinimalDocument(1);
        std::string names;
        int32_t key = 0;
        for (const char* name : {"(../../up.txt)", "(/tmp/abs.txt)", "(..)", "(.)", "()", "(dir#5Cfile.pdf)",
                                 "(C:evil.txt)", "(..\\\\..\\\\win.txt)", "<00410042>"}) {
            names += "(k" + std::to_string(key++) + ") " + ref(file(b, std::string("/F ") + name, "x", false)) + " ";
        }
        catalog(b, b.Add("<< /Names [" + names + "] >>"));
        Write(folder, "hostile-names.pdf", b.Write());
    }
    {
        // Reserve gives the node a number before its text exists, so the node can list itself in
        // its own /Kids.
        PdfBuilder b = MinimalDocument(1);
        const int32_t loop = b.Reserve();
        b.Set(loop, "<< /Kids [" + ref(loop) + "] /Names [(once) " + ref(file(b, "/F (once.txt)", "x", false)) + "] >>");
        catalog(b, loop);
        Write(folder, "tree-loop.pdf", b.Write());
    }
    {
        // One leaf wrapped in 100 nodes of /Kids makes 101 levels, and the file is written with
        // object streams.
        PdfBuilder b = MinimalDocument(1);
        int32_t node = b.Add("<< /Names [(deep) " + ref(file(b, "/F (deep.txt)", "x", false)) + "] >>");
        for (int i = 0; i < 100; ++i) node = b.Add("<< /Kids [" + ref(node) + "] >>");
        catalog(b, node);
        Write(folder, "tree-deep.pdf", b.Write({.form = XrefForm::ObjectStreams}));
    }
    {
        // Each of the two pages has one file-attachment annotation. The second annotation's
        // specification has only a /UF name with a parent-directory part.
        PdfBuilder b = MinimalDocument(2);
        const std::string annot = "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS ";
        const int32_t a1 = b.Add(annot + ref(file(b, "/F (data.txt)", "one", false)) + " >>");
        const int32_t a2 = b.Add(annot + ref(file(b, "/UF (../data.txt)", "two", true)) + " >>");
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Annots [" + ref(a1) + "] >>");
        b.Set(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Annots [" + ref(a2) + "] >>");
        Write(folder, "annotations.pdf", b.Write());
    }
}

// JPEG 2000 data of every kind the decoder reads, small: for the jpx target
// behind its options byte, and as image XObjects for the images target.
void JpxSeeds(const fs::path& jpx, const fs::path& images) {
    using qz::testing::EncodeJpx;
    using qz::testing::JpxEncoding;
    using qz::testing::JpxFromPixels;
    // Sample i gets i*37 % 256; for example, i = 7 gives 259 % 256 = 3. w*h*channels is computed
    // as int32_t.
    const auto pixels = [](int32_t w, int32_t h, int32_t channels) {
        std::vector<uint8_t> out;
        for (int32_t i = 0; i < w * h * channels; ++i) out.push_back(static_cast<uint8_t>(i * 37 % 256));
        return JpxFromPixels(w, h, channels, out);
    };
    std::vector<std::pair<std::string, JpxEncoding>> seeds;
    JpxEncoding grey = pixels(8, 8, 1);
    grey.ColourSpace = 2;
    seeds.emplace_back("grey.jp2", grey);
    JpxEncoding rgb = pixels(16, 8, 3);
    rgb.Jp2 = false;
    rgb.ColourTransform = true;
    rgb.Resolutions = 3;
    seeds.emplace_back("rgb-mct.j2k", rgb);
    JpxEncoding rgba = pixels(6, 5, 4);
    rgba.ColourSpace = 1;
    rgba.Planes[3].Opacity = true;
    seeds.emplace_back("rgba.jp2", rgba);
    // Samples 0 to 255 are mapped by v*250 - 32768 to the range -32768 to 30982, which lies within
    // signed 16-bit precision.
    JpxEncoding deep = pixels(4, 4, 1);
    deep.Jp2 = false;
    deep.Planes[0].Precision = 16;
    deep.Planes[0].Signed = true;
    for (int32_t& v : deep.Planes[0].Samples) v = v * 250 - 32768;
    seeds.emplace_back("signed-16.j2k", deep);
    JpxEncoding ycc = pixels(8, 6, 1);
    ycc.Jp2 = false;
    // Adds two chroma planes subsampled by 2 both ways. The 8 × 6 luma becomes 4 × 3 = 12 samples
    // each, the count given to assign, with constant values 100 and 140.
    for (int32_t c = 0; c < 2; ++c) {
        qz::testing::JpxPlane chroma;
        chroma.XSubsampling = chroma.YSubsampling = 2;
        chroma.Samples.assign(12, 100 + 40 * c);
        ycc.Planes.push_back(chroma);
    }
    seeds.emplace_back("ycc-subsampled.j2k", ycc);
    JpxEncoding tiled = pixels(16, 16, 1);
    tiled.TileWidth = tiled.TileHeight = 8;
    tiled.Resolutions = 2;
    seeds.emplace_back("tiled.jp2", tiled);
    JpxEncoding lossy = pixels(16, 16, 3);
    lossy.Ratio = 8;
    lossy.ColourSpace = 1;
    seeds.emplace_back("lossy.jp2", lossy);
    JpxEncoding cmyk = pixels(4, 4, 4);
    cmyk.ColourSpace = 1;
    cmyk.EnumeratedSpace = 12;
    seeds.emplace_back("cmyk.jp2", cmyk);
    // Samples are reduced modulo 4 to fit a 2-bit precision.
    JpxEncoding indices = pixels(8, 2, 1);
    indices.Jp2 = false;
    indices.Planes[0].Precision = 2;
    for (int32_t& v : indices.Planes[0].Samples) v %= 4;
    seeds.emplace_back("indices.j2k", indices);
    for (const auto& [name, encoding] : seeds) {
        // The options byte: palette indices for the index data, and a
        // reduction towards 2 pixels for the data with resolutions to spare.
        const char options = name == "indices.j2k" ? 1 : encoding.Resolutions > 1 ? 4 : 0;
        Write(jpx, name, std::string(1, options) + EncodeJpx(encoding));
    }
    // images_fuzz splits each input at "\nstream\n": the dictionary comes before it and the stored
    // data after.
    const std::string head = "<< /Subtype /Image /Width 8 /Height 8 /Filter /JPXDecode ";
    Write(images, "jpx-rgb", head + ">>\nstream\n" + EncodeJpx(rgb));
    // /ColorSpace 5 0 R names the palette object that images_fuzz puts into every file it builds.
    Write(images, "jpx-smaskindata", head + "/SMaskInData 1 >>\nstream\n" + EncodeJpx(rgba));
    Write(images, "jpx-indexed",
          head + "/ColorSpace 5 0 R /Decode [3 0] >>\nstream\n" + EncodeJpx(indices));
}

// Images for the images target whose samples a reduced decoding would
// average as no colour: JPEG 2000 palette indices and a colour key with
// resolutions to spare, JPEG under a /Decode past white and under a
// palette; columns of two values in turn, 16 x 16 samples.
void DrawnSmallSeeds(const fs::path& images) {
    // Width 16 is even, so i % 2 changes with each column and every row starts at 0, which gives
    // columns of indices 0 and 2 in turn.
    std::vector<uint8_t> columns(16 * 16);
    for (size_t i = 0; i < columns.size(); ++i) columns[i] = i % 2 == 0 ? 0 : 2;
    qz::testing::JpxEncoding indices = qz::testing::JpxFromPixels(16, 16, 1, columns);
    indices.Resolutions = 3;
    const std::string head = "<< /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 ";
    Write(images, "jpx-palette-resolutions",
          head + "/Filter /JPXDecode /ColorSpace [/Indexed /DeviceRGB 2 <000000FFFFFFFF0000>] >>\nstream\n" +
              qz::testing::EncodeJpx(indices));
    // The same columns, with the values 0 and 255. /Mask [255 255] then keys out every other
    // column.
    for (uint8_t& v : columns) v = v == 0 ? 0 : 255;
    qz::testing::JpxEncoding keyed = qz::testing::JpxFromPixels(16, 16, 1, columns);
    keyed.Resolutions = 3;
    Write(images, "jpx-colour-key-resolutions",
          head + "/Filter /JPXDecode /ColorSpace /DeviceGray /Mask [255 255] >>\nstream\n" +
              qz::testing::EncodeJpx(keyed));
    // A 24-bit row is 48 bytes. x / 3 % 2 changes every three bytes, so whole pixels alternate: x
    // = 0 to 2 give 0 and x = 3 to 5 give 255.
    qz::platform::Bitmap picture(16, 16, qz::platform::TPixelFormat::pf24bit);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 48; ++x) picture.ScanLine(y)[x] = x / 3 % 2 == 0 ? 0 : 255;
    const std::string jpeg = qz::platform::EncodeJpeg(picture, {100, true}).GetData();
    // The same JPEG under /Decode [0 2], which maps full samples past 1.
    Write(images, "dct-decode-past-white",
          head + "/Filter /DCTDecode /ColorSpace /DeviceGray /Decode [0 2] >>\nstream\n" + jpeg);
    Write(images, "dct-palette", head + "/Filter /DCTDecode /ColorSpace 5 0 R >>\nstream\n" + jpeg);
}

// TrueType programs whose cmaps have each subtable format the glyph look-up
// reads, glyph 0 reached by a delta, codes below 32, and glyphs past the
// program's count.
void TrueTypeCmapSeeds(const fs::path& folder) {
    using namespace qz::testing;
    // Written field by field with BigEndian16 and BigEndian32 instead of a cmap helper.
    const std::string format2 = BigEndian16(2) + BigEndian16(0) + BigEndian16(0) + std::string(512, '\0') +
                                BigEndian16(0x20) + BigEndian16(2) + BigEndian16(0) + BigEndian16(2) +
                                BigEndian16(1) + BigEndian16(2);
    const std::string format13 = BigEndian16(13) + BigEndian16(0) + BigEndian32(28) + BigEndian32(0) +
                                 BigEndian32(1) + BigEndian32(0x41) + BigEndian32(0x5A) + BigEndian32(1);
    // Each program is written to a file named by its key and holds the subtables listed with it.
    const std::vector<std::pair<std::string, std::vector<TrueTypeSubtable>>> programs = {
        {"symbol", {{3, 0, CmapFormat4Segments({{0xF020, 0xF022, static_cast<uint16_t>(0x10000 - 0xF020), {}}})}}},
        {"low-codes", {{0, 0, CmapFormat0({{0x04, 1}, {0x0B, 2}, {0x41, 40}})}}},
        {"unicode-mac", {{1, 0, CmapFormat6(0x20, {1, 0, 2})}, {3, 1, CmapFormat4({{0x41, 1}, {0x42, 2}})},
                         {3, 10, CmapFormat12({{0x1F600, 2}})}}},
        {"ranges", {{3, 1, CmapFormat4Segments({{0x40, 0x42, 0, {1, 0, 2}}})}, {3, 2, format2}, {0, 6, format13}}},
    };
    // Every program gets the same three glyphs, so only the cmaps differ.
    for (const auto& [name, subtables] : programs) {
        TrueTypeProgramSpec spec;
        spec.Glyphs = {BoxGlyph(), BarGlyph(500, 200), BarGlyph(500, 300)};
        spec.Subtables = subtables;
        Write(folder, name, TrueTypeProgram(spec));
    }
}

// Exits with code 2 on a wrong argument count. JpxSeeds and DrawnSmallSeeds both write into the
// images folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    const fs::path root = argv[1];
    ParserSeeds(root / "parser");
    FileSeeds(root / "load", false);
    FileSeeds(root / "merge", true);
    CodecSeeds(root / "codecs");
    SecuritySeeds(root / "security");
    Jbig2Seeds(root / "jbig2");
    EmbeddedFileSeeds(root / "embedded_files");
    JpxSeeds(root / "jpx", root / "images");
    DrawnSmallSeeds(root / "images");
    TrueTypeCmapSeeds(root / "truetype_cmap");
    return 0;
}
