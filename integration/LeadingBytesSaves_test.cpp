// Saves of files with bytes before their "%PDF-" header, as mail programs
// and downloads leave them, through the document component: in full, as an
// update, stamped as an update, signed, and signed again over a signature
// made with those bytes in place. The inputs: a file with a cross-reference
// table, one with a cross-reference stream and one qpdf encrypted, whose
// offsets count from the header, and the table file counting its offsets
// from its first byte, as some files do. Of each output qpdf finds the
// structure sound (where it reads the input so), pdfsig finds every
// signature valid and the new one there, pikepdf sees the new field, title
// or page content, and our reader finds every object where the sections
// say, with no repair.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "core/PDReader.h"
#include "core/PDXRef.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "forms/tests/SigningTestSupport.h"
#include "integration/ComponentSaves.h"
#include "integration/Fixtures.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;

// What a mail program or a download leaves before the header.
const std::string kLeadingBytes = std::string(200, 'J') + "\n";

// The openssl program's options for a detached SHA-256 signature with the
// test certificate.
std::string OpensslSigningOptions() {
    return "-sign -md sha256 " + forms::testing::GoodSignerOptions();
}

// `pdf`, a file of one cross-reference table, with kLeadingBytes before it
// and every offset counting from the new first byte.
std::string CountedFromFirstByte(const std::string& pdf) {
    const size_t keyword = pdf.rfind("startxref");
    if (keyword == std::string::npos) throw std::runtime_error("no startxref");
    const auto value = testing::Regex(R"(startxref\s+(\d+))").Search(pdf.substr(keyword));
    if (!value) throw std::runtime_error("no startxref value");
    const size_t table = std::stoul((*value)[1]);
    const size_t trailer = pdf.find("trailer", table);
    if (pdf.compare(table, 4, "xref") != 0 || trailer == std::string::npos ||
        pdf.find("/Prev", trailer) != std::string::npos) {
        throw std::runtime_error("not a file of one cross-reference table");
    }
    const size_t shift = kLeadingBytes.size();
    std::string out = pdf;
    static const testing::Regex inUse(R"((\d{10}) \d{5} n)");
    for (const testing::RegexMatch& line : inUse.FindAll(pdf.substr(table, trailer - table))) {
        const std::string offset = std::to_string(std::stoul(line[1]) + shift);
        out.replace(table + line.Position, 10, std::string(10 - offset.size(), '0') + offset);
    }
    out.replace(keyword + value->Position + value->Length() - (*value)[1].size(),
                (*value)[1].size(), std::to_string(table + shift));
    return kLeadingBytes + out;
}

// Whether our reader finds every object the sections of `pdf` list where
// they say: a wrong offset sends it to the repair scan.
::testing::AssertionResult ReadsWhereItsSectionsSay(const fs::path& pdf) {
    TqzPDFDocument component;
    if (!component.LoadFromFile(pdf, "")) return ::testing::AssertionFailure() << "not loaded";
    core::TqzPDReader* reader = component.GetPDDocument()->GetBaseDoc()->GetReader();
    std::vector<uint32_t> listed;
    reader->GetXRef()->GetEntries().ForEach(
        [&](uint32_t number, const core::TqzPDXRefEntry& entry) {
            if (entry.GetEntryType() != core::TqzPDXRefEntrytype::xeFree) listed.push_back(number);
            return true;
        });
    for (const uint32_t number : listed) {
        if (reader->Fetch(number) == nullptr)
            return ::testing::AssertionFailure() << "object " << number << " unread";
    }
    if (reader->GetXRef()->IsReconstructed() || !reader->GetXRef()->GetOk())
        return ::testing::AssertionFailure() << "repaired";
    return ::testing::AssertionSuccess() << listed.size() << " objects read";
}

// One save of the table.
struct Row {
    const char* name;
    // The input is a signed file with the leading bytes (Kind::signedFile);
    // else the fixture with them.
    bool overSignature;
    std::function<void(const fs::path& in, const fs::path& out)> save;
    bool update;                                  // written as an update of the input
    std::map<std::string, std::string> verdicts;  // pdfsig's, by field
    std::string title;                            // what /Title becomes; empty: the input's
    bool stamped;                                 // page 1 shows more than the input's
};

const std::string kWhole = "valid whole file";
const std::string kPart = "valid part of file";

const Row kRows[] = {
    {"full save",
     false,
     [](const fs::path& in, const fs::path& out) {
         TqzPDFDocument component;
         ASSERT_TRUE(component.LoadFromFile(in, ""));
         component.SaveToFile(out, false, false);
     },
     false,
     {},
     "",
     false},
    {"incremental save",
     false,
     [](const fs::path& in, const fs::path& out) {
         TqzPDFDocument component;
         ASSERT_TRUE(component.LoadFromFile(in, ""));
         component.GetDocInfo()->SetTitle("Updated title");
         component.SaveToFile(out, true, false);
     },
     true,
     {},
     "Updated title",
     false},
    {"stamped as an update",
     false,
     [](const fs::path& in, const fs::path& out) { Stamp(in, out, true); },
     true,
     {},
     "",
     true},
    // The first signature is written in full.
    {"signed",
     false,
     [](const fs::path& in, const fs::path& out) { Sign(in, out); },
     false,
     {{"Signature", kWhole}},
     "",
     false},
    {"signed again",
     true,
     [](const fs::path& in, const fs::path& out) { Sign(in, out); },
     true,
     {{"Signature", kPart}, {"Signature_1", kWhole}},
     "",
     false},
};

// A one-page file in cross-reference streams whose field "Signature" the
// openssl program signed, the leading bytes in place.
std::string SignedStreamFile() {
    testing::PdfBuilder b = testing::MinimalDocument(1);
    const int32_t value =
        b.Add("<< " + forms::testing::PreparedSignatureEntries("adbe.pkcs7.detached") + " >>");
    const std::string field =
        std::to_string(b.Add("<< /FT /Sig /T (Signature) /V " + std::to_string(value) +
                             " 0 R /Type /Annot /Subtype /Widget /F 4 /P 4 0 R "
                             "/Rect [0 0 0 0] >>"));
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + field +
                 " 0 R] /SigFlags 3 >> >>");
    b.Set(4,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
          ">> >> "
          "/Contents 5 0 R /Annots [" +
              field + " 0 R] >>");
    std::string pdf =
        b.Write({.form = testing::XrefForm::Stream, .damage = {.prepend = kLeadingBytes}});
    if (!forms::testing::FillSignature(pdf,
                                       forms::testing::OpensslCmsSigner(OpensslSigningOptions())))
        throw std::runtime_error("the openssl program did not sign");
    return pdf;
}

// One input of the table: a fixture with bytes before its header.
struct Kind {
    const char* name;
    const char* fixture;
    bool countsFromHeader;  // else from the file's first byte
    // The signed file to sign again; none: what the row "signed" wrote, its
    // leading bytes put back and its signature made anew over them, as a
    // signer that keeps them signs.
    std::string (*signedFile)() = nullptr;
};

const Kind kKinds[] = {
    {"table", "text-xref", true},
    // Our signatures are written in full, with a table: the file to sign
    // again is made in streams.
    {"stream", "text-objstm", true, SignedStreamFile},
    {"encrypted", "text-aes128", true},
    {"table counted from byte 0", "text-xref", false},
};

std::string WithLeadingBytes(const Kind& kind, const std::string& pdf) {
    return kind.countsFromHeader ? kLeadingBytes + pdf : CountedFromFirstByte(pdf);
}

TEST(LeadingBytesSaves, EverySaveCountsAsTheFileDoesAndReadersSeeTheChange) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdfsig", "openssl");
    testing::TempDir dir("qz-leading-bytes");
    struct Made {
        std::string what;
        fs::path in;
        fs::path out;
        const Row* row;
    };
    std::vector<Made> made;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string source = platform::ReadFileBytes(GetFixture(kind.fixture).path);
        const std::string prefix = std::to_string(&kind - kKinds);
        const fs::path plain = dir.Write(prefix + "-plain.pdf", WithLeadingBytes(kind, source));
        fs::path signedIn;
        if (kind.signedFile != nullptr)
            signedIn = dir.Write(prefix + "-signed.pdf", kind.signedFile());
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.name);
            const fs::path in = row.overSignature ? signedIn : plain;
            ASSERT_FALSE(in.empty()) << "no signed file to sign again";
            if (row.overSignature) {
                ASSERT_EQ(PdfsigVerdicts(in),
                          (std::map<std::string, std::string>{{"Signature", kWhole}}));
            }
            const fs::path out = dir.File(prefix + "-out-" + std::to_string(&row - kRows) + ".pdf");
            row.save(in, out);
            if (::testing::Test::HasFatalFailure()) return;
            const std::string input = platform::ReadFileBytes(in);
            const std::string output = platform::ReadFileBytes(out);
            if (row.update) {
                EXPECT_EQ(output.compare(0, input.size(), input), 0)
                    << "the input's bytes were rewritten";
            } else {
                // A whole file of our own, nothing before its header; a
                // signed one is written as version 1.5, any other keeps the
                // source's version.
                EXPECT_EQ(output.substr(0, 5), "%PDF-");
                if (row.verdicts.empty()) {
                    EXPECT_EQ(output.substr(0, 8), source.substr(0, 8));
                }
            }
            EXPECT_TRUE(ReadsWhereItsSectionsSay(out));
            if (!row.verdicts.empty()) {
                EXPECT_EQ(PdfsigVerdicts(out), row.verdicts);
            }
            // qpdf, and pikepdf through it, count offsets from the header
            // whatever a file says, and repair a file that counts from its
            // first byte from its first trailer: they see its first revision.
            if (kind.countsFromHeader || !row.update) {
                EXPECT_TRUE(testing::QpdfCheckPasses(out));
                made.push_back({std::string(kind.name) + ", " + row.name, in, out, &row});
            }
            if (row.verdicts.size() == 1 && signedIn.empty()) {
                std::string bytes = WithLeadingBytes(kind, output);
                ASSERT_TRUE(forms::testing::RefillSignature(
                    bytes, forms::testing::OpensslCmsSigner(OpensslSigningOptions())));
                signedIn = dir.Write(prefix + "-signed.pdf", bytes);
            }
        }
    }

    std::vector<fs::path> files;
    for (const Made& m : made) files.push_back(m.in);
    for (const Made& m : made) files.push_back(m.out);
    const std::vector<SavedFacts> facts = ReadSavedFacts(files);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].what);
        const SavedFacts& before = facts[i];
        const SavedFacts& after = facts[made.size() + i];
        const Row& row = *made[i].row;
        ASSERT_EQ(before.error, "");
        EXPECT_EQ(after.error, "");
        std::set<std::string> fields;
        for (const auto& [name, verdict] : row.verdicts) fields.insert(name);
        EXPECT_EQ(after.signatures, fields);
        EXPECT_EQ(after.title, row.title.empty() ? before.title : row.title);
        if (row.stamped) {
            EXPECT_GT(after.operators, before.operators);
        } else {
            EXPECT_EQ(after.operators, before.operators);
        }
    }
}

TEST(LeadingBytesSaves, AnUpdateOfADamagedFileBuildsOnlyOnSectionsThatAreThere) {
    // An update of a file read through the repair scan, or cut inside its
    // last trailer, lists every object with object 0 and names no earlier
    // section; every reader then reads the pages the input had, and no
    // free line names a number no object has.
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-damaged-updates");
    auto noStartxrefOffset = [] {
        std::string pdf = testing::MinimalDocument(1).Write({.damage = {.prepend = kLeadingBytes}});
        return pdf.substr(0, pdf.rfind("startxref") + 10);
    };
    auto cutInTheId = [] {
        const std::string pdf = testing::MinimalDocument(2).Write();
        // Twelve of the first identifier's sixteen bytes.
        return pdf.substr(0, pdf.rfind("/ID [<") + 6 + 24);
    };
    auto loneRoot = [](const std::string& root) {
        return "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n" + root +
               "\nendobj\n3 0 obj\n<< /Length 16 >>\nstream\n0 0 50 50 re f\n\nendstream\nendobj\n"
               "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    };
    const struct {
        const char* name;
        std::string pdf;
        bool idKept;  // the update repeats the input's /ID
        // Poppler reads the input's pages (none when the root is no tree node).
        bool popplerReadsInput = true;
    } cases[] = {
        {"200 bytes before the header, no startxref offset", noStartxrefOffset(), true},
        {"cut inside the trailer's /ID", cutInTheId(), false},
        // No cross-reference table, and the catalog names a page where the
        // tree's root belongs: the node put above it is part of the update.
        {"a page as the tree's root, no table", loneRoot("<< /MediaBox [0 0 200 200] /Contents 3 0 R >>"), false, false},
        // The same with an action dictionary, also the /OpenAction: it is
        // read as the one page, and the node above it is written too.
        {"an action as the tree's root and the open action, no table",
         "%PDF-1.7\ntrailer\n<< /Root 1 0 R >>\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /OpenAction 2 0 R >>\n"
         "endobj\n2 0 obj\n<< /S /JavaScript /JS (app.alert\\(1\\)) >>\nendobj\n%%EOF\n",
         false, false},
    };
    int32_t made = 0;
    std::vector<fs::path> outs;
    std::vector<int32_t> pageCounts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir.Write("in-" + std::to_string(made) + ".pdf", c.pdf);
        const fs::path out = dir.File("out-" + std::to_string(made++) + ".pdf");
        int32_t pages = 0;
        {
            TqzPDFDocument component;
            ASSERT_TRUE(component.LoadFromFile(in, ""));
            pages = component.GetPageCount();
            component.GetDocInfo()->SetTitle("Updated title");
            component.SaveToFile(out, true, false);
        }
        const std::string output = platform::ReadFileBytes(out);
        EXPECT_EQ(output.compare(0, c.pdf.size(), c.pdf), 0) << "the input's bytes were rewritten";
        EXPECT_TRUE(FreeLinesAreSound(output));
        EXPECT_TRUE(ReadsWhereItsSectionsSay(out));
        TqzPDFDocument reread;
        ASSERT_TRUE(reread.LoadFromFile(out, ""));
        EXPECT_EQ(reread.GetPageCount(), pages);
        EXPECT_EQ(reread.GetDocInfo()->GetTitle(), "Updated title");
        // No identifier cut short is copied on.
        EXPECT_EQ(output.find("/ID", c.pdf.size()) != std::string::npos, c.idKept) << output.substr(c.pdf.size());
        EXPECT_TRUE(testing::QpdfCheckPasses(out));
        EXPECT_EQ(testing::PdfInfoPages(out), pages);
        if (c.popplerReadsInput) {
            EXPECT_EQ(testing::PdfToText(out), testing::PdfToText(in));
        }
        outs.push_back(out);
        pageCounts.push_back(pages);
    }
    const std::vector<SavedFacts> facts = ReadSavedFacts(outs);
    for (size_t i = 0; i < outs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(facts[i].error, "");
        EXPECT_EQ(facts[i].pages, pageCounts[i]);
        EXPECT_EQ(facts[i].title, "Updated title");
    }
}

}  // namespace
}  // namespace qz::integration
