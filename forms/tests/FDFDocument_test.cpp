// FDF export: the exact bytes of a small form, each field kind's /V, text
// that needs escaping or more than 8 bits, the document's path and file
// identifiers, a looping field tree, and a file that cannot be made.

#include "forms/fields/FDFDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "forms/tests/FormsTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

// A one-page document whose form lists `fields` (objects 4, 5, ...), written
// to `dir`/doc.pdf and loaded from there.
std::unique_ptr<document::TqzPDDocument> FormFile(const qz::testing::TempDir& dir, const std::vector<std::string>& fields,
                                                  qz::testing::WriteOptions options = {},
                                                  const std::vector<std::string>& extra = {}) {
    std::string list;
    for (size_t i = 0; i < fields.size(); ++i) list += std::to_string(4 + i) + " 0 R ";
    auto b = testing::AnnotPageBuilder(fields, "", "/AcroForm << /Fields [" + list + "] >>");
    for (size_t i = 0; i < extra.size(); ++i) b.Set(static_cast<int32_t>(4 + fields.size() + i), extra[i]);
    const auto path = dir.Write("doc.pdf", b.Write(options));
    RegisterFormsFactories();
    auto doc = std::make_unique<document::TqzPDDocument>();
    doc->LoadDocument(path);
    return doc;
}

std::string Export(document::TqzPDDocument& doc, const std::filesystem::path& path) {
    EXPECT_TRUE(doc.ExportToFDF(path));
    return platform::ReadFileBytes(path);
}

// Object 1 of an export: between "1 0 obj\r\n" and "\r\nendobj".
std::string Body(const std::string& fdf) {
    const size_t begin = fdf.find("1 0 obj\r\n") + 9;
    return fdf.substr(begin, fdf.find("\r\nendobj") - begin);
}

TEST(FDFExport, ExactBytesBesideTheDocument) {
    qz::testing::TempDir dir("qz-fdf");
    qz::testing::WriteOptions options;
    options.version = "1.4";
    options.writeId = false;
    auto doc = FormFile(dir, {"<< /FT /Tx /T (name) /V (Ann) /Rect [0 0 9 9] >>"}, options);
    EXPECT_EQ(Export(*doc, dir.File("out.fdf")),
              "%FDF-1.2\r\n1 0 obj\r\n"
              "<</FDF <</Fields [ <</T (name) /V (Ann) >> ] /Version (1.4) /F (doc.pdf) /UF (doc.pdf) >> >>"
              "\r\nendobj\r\ntrailer\r\n<</Root 1 0 R >>\r\n%%EOF");
}

TEST(FDFExport, EachKindEscapingAndLoopingTrees) {
    qz::testing::TempDir dir("qz-fdf");
    auto doc = FormFile(dir,
                        {"<< /FT /Btn /T (box) /V /Yes /Rect [0 0 9 9] >>",
                         "<< /FT /Btn /Ff 65536 /T (push) /Rect [0 0 9 9] >>",
                         "<< /FT /Sig /T (sig) /Rect [0 0 9 9] >>",
                         "<< /FT /Tx /T (a\\)b) /V (x\\)y\\\\z\\() /Rect [0 0 9 9] >>",
                         "<< /FT /Tx /T (wide) /V <FEFF00E94E2D> /Rect [0 0 9 9] >>",
                         "<< /FT /Ch /T (list) /V (two) /Opt [(one) (two)] /Rect [0 0 9 9] >>",
                         "<< /FT /Ch /Ff 2097152 /T (multi) /V [(one) (two)] /Opt [(one) (two)] /Rect [0 0 9 9] >>",
                         "<< /FT /Btn /Ff 32768 /T (radio) /V /B#20C /Rect [0 0 9 9] >>",
                         // Parents and kids that lead round in circles.
                         "<< /FT /Tx /T (loop) /V (v) /Kids [13 0 R] /Parent 13 0 R /Rect [0 0 9 9] >>"},
                        {}, {"<< /FT /Tx /T (kid) /Parent 14 0 R /Kids [14 0 R 12 0 R] >>",
                             "<< /T (up) /Parent 13 0 R /Kids [13 0 R] >>"});
    const std::string body = Body(Export(*doc, dir.File("out.fdf")));
    EXPECT_NE(body.find("<</T (box) /V /Yes >>"), std::string::npos) << body;
    EXPECT_EQ(body.find("(push)"), std::string::npos);
    // A signature's entry names the field and carries no value.
    EXPECT_NE(body.find("<</T (sig) >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (a\\)b) /V (x\\)y\\\\z\\() >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (wide) /V (\xFE\xFF\x00\xE9\x4E\x2D) >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (list) /V (two) >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (multi) /V [ (one) (two) ] >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (radio) /V /B#20C >>"), std::string::npos);
    EXPECT_NE(body.find("<</T (loop) /V (v) >>"), std::string::npos);
}

TEST(FDFExport, TextThatPdfDocEncodingReadsOtherwiseGoesWide) {
    qz::testing::TempDir dir("qz-fdf");
    const struct {
        std::string stored;
        std::string written;
    } cases[] = {
        // Latin-1 letters and line ends read alike: 8-bit.
        {"<FEFF00E9000D0041>", "(\xE9\\rA)"},
        // A no-break space as byte A0 would read as a euro sign.
        {"<FEFF006100A00062>", std::string("(\xFE\xFF\x00" "a\x00\xA0\x00" "b)", 10)},
        {"<FEFF00AD>", std::string("(\xFE\xFF\x00\xAD)", 6)},
        {"<FEFF001F>", std::string("(\xFE\xFF\x00\x1F)", 6)},
        // 8-bit, "\xFE\xFF" would be read as a byte order mark.
        {"<FEFF00FE00FF>", std::string("(\xFE\xFF\x00\xFE\x00\xFF)", 8)},
    };
    for (const auto& c : cases) {
        auto doc = FormFile(dir, {"<< /FT /Tx /T (t) /V " + c.stored + " /Rect [0 0 9 9] >>"});
        const std::string body = Body(Export(*doc, dir.File("out.fdf")));
        EXPECT_NE(body.find("<</T (t) /V " + c.written + " >>"), std::string::npos) << c.stored << ": " << body;
    }
}

TEST(FDFExport, NestedFieldsAreNamedInFull) {
    qz::testing::TempDir dir("qz-fdf");
    auto doc = FormFile(dir, {"<< /T (person) /Kids [5 0 R] >>",
                              "<< /FT /Tx /T (name) /V (Ann) /Parent 4 0 R /Rect [0 0 9 9] >>"});
    const std::string body = Body(Export(*doc, dir.File("out.fdf")));
    EXPECT_NE(body.find("[ <</T (person.name) /V (Ann) >> ]"), std::string::npos) << body;
}

TEST(FDFExport, PathIdentifiersAndVersions) {
    qz::testing::TempDir dir("qz-fdf");
    qz::testing::TempDir other("qz-fdf-other");
    const struct {
        std::string version;
        std::string expected;
    } versions[] = {{"1.0", "/Version ()"}, {"1.1", "/Version ()"}, {"1.7", "/Version (1.7)"}};
    for (const auto& v : versions) {
        qz::testing::WriteOptions options;
        options.version = v.version;
        auto doc = FormFile(dir, {"<< /FT /Tx /T (t) /Rect [0 0 9 9] >>"}, options);
        const std::string fdf = Export(*doc, other.File("x.fdf"));
        EXPECT_NE(fdf.find(v.expected), std::string::npos) << fdf;
        // Another folder: the document's whole path.
        const std::string full = dir.File("doc.pdf").string();
        EXPECT_NE(fdf.find("/F (" + full + ") /UF (" + full + ")"), std::string::npos) << fdf;
        // The builder writes /ID as two hexadecimal strings: kept as they are.
        const size_t id = fdf.find("trailer\r\n<</Root 1 0 R /ID [ <");
        EXPECT_NE(id, std::string::npos) << fdf;
        EXPECT_EQ(fdf.substr(fdf.size() - 5), "%%EOF");
    }
}

TEST(FDFExport, FileThatCannotBeMade) {
    qz::testing::TempDir dir("qz-fdf");
    auto doc = FormFile(dir, {"<< /FT /Tx /T (t) /Rect [0 0 9 9] >>"});
    try {
        doc->ExportToFDF(dir.File("missing") / "out.fdf");
        ADD_FAILURE() << "exported into a missing folder";
    } catch (const document::ExFileCreateError& e) {
        EXPECT_STREQ(e.what(), "Error occured when creating the File");
    }
    // Into a stream the caller keeps.
    platform::MemoryStream out;
    TqzPDFDFDocument fdf(doc.get(), out);
    EXPECT_TRUE(fdf.ExportToFDFDocument());
    EXPECT_EQ(out.Bytes().rfind("%FDF-1.2\r\n1 0 obj\r\n", 0), 0u);
    EXPECT_NE(out.Bytes().find("/F (" + dir.File("doc.pdf").string() + ")"), std::string::npos);
}

}  // namespace
}  // namespace qz::forms
