/*
 * Tests the document model end to end: loading, full and incremental saving, encryption kept or
 * newly applied, versions, document info, page labels, signature counting and other catalog-level
 * queries. RoundTripTest builds its inputs lazily with Ghostscript and qpdf into one folder shared
 * by the suite. It checks saved files with qpdf, with rendering comparisons and with a fresh
 * base-document load. DocumentTest writes builder-made files into a folder of its own for each
 * test. Several checks read saved files back through the base document rather than the model, so
 * the model's own stamping cannot hide what was written.
 */
#include "document/PDDocument.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/PDBaseExceptions.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDReader.h"
#include "core/PDString.h"
#include "core/PDXRef.h"
#include "document/PDAction.h"
#include "document/PDBaseDoc.h"
#include "document/PDBookmark.h"
#include "document/PDCatalog.h"
#include "document/PDDocInfo.h"
#include "document/PDModelException.h"
#include "document/PDViewerPref.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/PostScript.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::document {
namespace {

using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;
using qz::testing::TempDir;

// The /Producer of a saved file's information dictionary, read without the
// model (which would stamp its own).
std::string SavedProducer(const std::filesystem::path& file, const std::string& password = "") {
    TqzPDBaseDoc doc;
    doc.LoadDocument(file, password);
    // Only an indirect /Info reference in the trailer counts. A missing or direct entry yields a
    // marker text that no producer comparison will match.
    const core::TqzPDBaseObject* ref = doc.GetTrailer()->LookupRefObj("Info");
    if (ref == nullptr || !ref->IsIndirectRef()) return "<no /Info reference>";
    return TextOf(doc.GetDocInfo()->LookUp("Producer"));
}

// A full rewrite rather than an incremental update. Every save here uses it except the update
// test, which expects a refusal.
TqzPDSaveFlags FullSave() {
    TqzPDSaveFlags flags;
    flags.Full = true;
    return flags;
}

// Files made by the outside tools, each once per test process and only when
// a test asks for it (ctest runs every test in a process of its own).
class RoundTripTest : public ::testing::Test {
protected:
    // Deletes the shared folder after the last test of the suite and clears the pointer, so a
    // later run of the suite starts from nothing.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Makes a fixture on first request and returns its path. The folder is created by the first
    // call, so Output and dir_ may only be used after some Fixture call in the same process. The
    // qpdf-made files ask for gs-text.pdf through a recursive call, which creates it first if
    // needed. An unknown name makes nothing and just returns the path.
    static std::filesystem::path Fixture(const std::string& name) {
        using namespace qz::testing;
        if (dir_ == nullptr) dir_ = new TempDir("qz-roundtrip");
        const auto path = dir_->File(name);
        // An existing file is returned as is, which keeps a later request from running the tools
        // again.
        if (std::filesystem::exists(path)) return path;
        // The text and image inputs come from generated PostScript through Ghostscript. The others
        // are qpdf transforms of the text file, plus one builder-made file.
        if (name == "gs-text.pdf") {
            MakeWithGhostscript(PsTextPages(3, "TEXT"), path);
        } else if (name == "gs-image.pdf") {
            MakeWithGhostscript(PsImagePage(120, 90, true, false, "IMAGE"), path);
        } else if (name == "objstm.pdf") {
            QpdfTransform(Fixture("gs-text.pdf"), path, {"--object-streams=generate"});
        } else if (name == "linearized.pdf") {
            QpdfTransform(Fixture("gs-text.pdf"), path, {"--linearize"});
        } else if (name == "aes-empty-user.pdf") {
            // Both encrypted fixtures have an empty user password and owner password "owner", so
            // they load without a password being given.
            QpdfTransform(Fixture("gs-text.pdf"), path, QpdfEncryptArgs("", "owner", QpdfEncryption::Aes128));
        } else if (name == "rc4-empty-user.pdf") {
            QpdfTransform(Fixture("gs-text.pdf"), path, QpdfEncryptArgs("", "owner", QpdfEncryption::Rc4_40));
        } else if (name == "builder-table.pdf") {
            dir_->Write(name, MinimalDocument(2, "TABLE").Write());
        }
        return path;
    }
    // Names a file in the shared folder without creating anything. It dereferences dir_, so
    // Fixture must have run first.
    static std::filesystem::path Output(const std::string& name) { return dir_->File(name); }

    // Shared by all tests of the suite; null until the first Fixture call.
    static TempDir* dir_;
};

TempDir* RoundTripTest::dir_ = nullptr;

TEST_F(RoundTripTest, ToolMadeFilesSaveInFullAndRenderTheSame) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftoppm");
    const char* inputs[] = {"gs-text.pdf",        "gs-image.pdf",         "objstm.pdf",       "linearized.pdf",
                            "aes-empty-user.pdf", "rc4-empty-user.pdf", "builder-table.pdf"};
    for (const char* name : inputs) {
        SCOPED_TRACE(name);
        const auto input = Fixture(name);
        const auto output = Output(std::string("saved-") + name);
        std::string loadedProducer;
        {
            // The model lives only inside this block, so it is destroyed before the output is
            // checked.
            TqzPDDocument doc;
            doc.LoadDocument(input);
            // The producer is taken from the info element as loaded, before the save stamps the
            // model's own.
            loadedProducer = doc.GetDocInfo()->GetProducer();
            doc.SaveDocument(output, FullSave());
        }
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
        EXPECT_TRUE(qz::testing::SameRenders(input, output));
        // The saved file carries the model's producer, read back without the model.
        EXPECT_EQ(SavedProducer(output), kProducer);
        // rfind from position 0 is a prefix test, so only the Ghostscript-made inputs are expected
        // to name Ghostscript as producer.
        if (std::string(name).rfind("gs-", 0) == 0) {
            // The producer read while loading is kept by the element.
            EXPECT_NE(loadedProducer.find("Ghostscript"), std::string::npos) << loadedProducer;
        }
    }
}

TEST_F(RoundTripTest, EncryptedInputKeepsItsEncryption) {
    QZ_REQUIRE_TOOLS("gs", "qpdf");
    // Each input is paired with the level qpdf encrypted it at, which the output must keep.
    for (const auto& [name, level] : {std::pair{"aes-empty-user.pdf", filters::TqzPDFEncryptionLevel::elAES_128Bit},
                                      std::pair{"rc4-empty-user.pdf", filters::TqzPDFEncryptionLevel::elRC4_40Bit}}) {
        SCOPED_TRACE(name);
        const auto input = Fixture(name);
        const auto output = Output(std::string("saved-") + name);
        {
            TqzPDDocument doc;
            doc.LoadDocument(input);
            // The empty user password lets the load succeed with no password given.
            EXPECT_TRUE(doc.GetIsEncrypted());
            // An empty string is encrypted as nothing, not as a blank.
            core::TqzPDDictionary* info = doc.GetBaseDoc()->GetDocInfo();
            info->SetKeyValue("Keywords", std::make_unique<core::TqzPDString>("", false));
            info->SetKeyValue("Subject", std::make_unique<core::TqzPDString>("kept", false));
            doc.SaveDocument(output, FullSave());
        }
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
        TqzPDBaseDoc saved;
        // The output still opens with an empty user password, and the level read back is the
        // input's.
        saved.LoadDocument(output, "");
        EXPECT_TRUE(saved.GetIsEncrypted());
        EXPECT_EQ(saved.GetEncryptSettings()->Level(), level);
        // The empty keyword reads back empty, and the other string survives the encryption round
        // trip.
        EXPECT_EQ(TextOf(saved.GetDocInfo()->LookUp("Keywords")), "");
        EXPECT_EQ(TextOf(saved.GetDocInfo()->LookUp("Subject")), "kept");
        // The owner password of the input still opens it as owner.
        TqzPDBaseDoc asOwner;
        asOwner.LoadDocument(output, "owner");
        EXPECT_TRUE(asOwner.GetIsOwner());
    }
}

TEST_F(RoundTripTest, CleartextMetadataStaysPlainWhileTheRestIsEncrypted) {
    QZ_REQUIRE_TOOLS("qpdf");
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">plain-metadata</x:xmpmeta>";
    PdfBuilder builder = MinimalDocument(1, "META");
    const int32_t meta = builder.AddStream("<< /Type /Metadata /Subtype /XML >>", xmp);
    builder.Set(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + std::to_string(meta) + " 0 R >>");
    Fixture("builder-table.pdf");  // makes the fixture folder
    const auto plain = dir_->Write("meta-plain.pdf", builder.Write());
    const auto encrypted = Output("meta-encrypted.pdf");
    // qpdf encrypts with an empty user password, owner password "owner" and 128-bit AES, and
    // leaves the metadata stream unencrypted.
    qz::testing::QpdfTransform(plain, encrypted,
                               {"--encrypt", "", "owner", "128", "--use-aes=y", "--cleartext-metadata", "--"});
    const auto output = Output("meta-saved.pdf");
    {
        TqzPDDocument doc;
        doc.LoadDocument(encrypted);
        doc.SaveDocument(output, FullSave());
    }
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
    // Read plainly by us and by any reader that does not decrypt metadata.
    EXPECT_NE(qz::platform::ReadFileBytes(output).find("plain-metadata"), std::string::npos);
    const auto decrypted = Output("meta-decrypted.pdf");
    // Decrypting with qpdf and then extracting text shows that the page content, which was
    // encrypted, still reads back correctly.
    qz::testing::QpdfTransform(output, decrypted, {"--decrypt", "--object-streams=disable"});
    EXPECT_NE(qz::testing::PdfToText(decrypted).find("META-1"), std::string::npos);
}

TEST_F(RoundTripTest, AuthorizedSaveIsEncryptedWithTheNewSettings) {
    QZ_REQUIRE_TOOLS("gs", "qpdf", "pdftoppm");
    const auto input = Fixture("gs-text.pdf");
    const auto output = Output("saved-authorized.pdf");
    {
        TqzPDDocument doc;
        doc.LoadDocument(input);
        // New permissions: enabled, RC4 40-bit, printing allowed, owner password "boss". Authorize
        // is then called with an empty string.
        TqzPDPermissions wanted;
        wanted.Enable = true;
        wanted.Level = filters::TqzPDFEncryptionLevel::elRC4_40Bit;
        wanted.Print = true;
        wanted.OwnerPassword = "boss";
        doc.Authorize(wanted, "");
        doc.SaveDocument(output, FullSave());
    }
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
    EXPECT_TRUE(qz::testing::SameRenders(input, output));
    TqzPDBaseDoc saved;
    saved.LoadDocument(output, "");
    ASSERT_TRUE(saved.GetIsEncrypted());
    EXPECT_EQ(saved.GetEncryptSettings()->Level(), filters::TqzPDFEncryptionLevel::elRC4_40Bit);
    // The file opens with an empty password but only as user, since the owner password is "boss".
    EXPECT_FALSE(saved.GetIsOwner());
}

TEST_F(RoundTripTest, AnUpdateCannotReencryptAnEncryptedFile) {
    QZ_REQUIRE_TOOLS("gs", "qpdf");
    const auto input = Fixture("rc4-empty-user.pdf");
    const auto output = Output("saved-reencrypted-update.pdf");
    TqzPDDocument doc;
    doc.LoadDocument(input);
    TqzPDPermissions wanted;
    wanted.Enable = true;
    wanted.Level = filters::TqzPDFEncryptionLevel::elAES_128Bit;
    wanted.OwnerPassword = "other";
    // Asks for AES-128 and another owner password on an input that is already RC4-encrypted.
    doc.Authorize(wanted, "");
    TqzPDSaveFlags update;
    // An incremental update of this file must throw instead of writing, with the base document's
    // fixed message as its text.
    update.Incremental = true;
    try {
        doc.SaveDocument(output, update);
        FAIL() << "no exception";
    } catch (const core::ExUnsupportedFeature& e) {
        EXPECT_STREQ(e.what(), TqzPDBaseDoc::kIncrementalReencryption);
    }
}

// The object number of the stream whose dictionary holds `key` in a written
// file; 0 when there is none. Dictionaries stay readable in encrypted files.
int32_t StreamNumberWith(const std::string& pdf, const std::string& key) {
    // Steps back from the key to the nearest object header, then to the newline before it. For
    // "\n12 0 obj\r\n<< ... /Width 700" this gives "12". If no newline precedes the header, line +
    // 1 wraps to 0 and the number is read from the start of the text.
    const size_t at = pdf.find(key);
    if (at == std::string::npos) return 0;
    const size_t header = pdf.rfind(" 0 obj\r\n", at);
    const size_t line = pdf.rfind('\n', header);
    return header == std::string::npos ? 0 : std::stoi(pdf.substr(line + 1, header - line - 1));
}

TEST_F(RoundTripTest, LongStreamsOfEncryptedOutputsReadBack) {
    QZ_REQUIRE_TOOLS("qpdf");
    // An unfiltered image of random samples past the block held back: written
    // in stored blocks, encrypted as it goes, its /Length after it.
    std::string samples(700 * 700 * 3, '\0');
    uint32_t seed = 7;
    // A linear congruential step whose top byte becomes one sample, so every run produces the same
    // bytes.
    for (char& c : samples) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    PdfBuilder builder = MinimalDocument(1, "LONG");
    const int32_t image = builder.AddStream(
        "<< /Type /XObject /Subtype /Image /Width 700 /Height 700 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
        samples);
    // Page object 4 is rewritten to list the image as resource Im1, keeping the builder's font 3
    // and contents 5, so the image is reachable from the page tree.
    builder.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                   "/XObject << /Im1 " + std::to_string(image) + " 0 R >> >> /Contents 5 0 R >>");
    Fixture("builder-table.pdf");  // makes the fixture folder
    const auto plain = dir_->Write("long-plain.pdf", builder.Write());
    using qz::testing::QpdfEncryption;
    const struct {
        const char* name;
        // qpdf's encryption of the input, or none (the output's own settings then).
        std::optional<QpdfEncryption> input;
        filters::TqzPDFEncryptionLevel output;
    } cases[] = {
        {"AES input", QpdfEncryption::Aes128, filters::TqzPDFEncryptionLevel::elAES_128Bit},
        {"RC4 input", QpdfEncryption::Rc4_40, filters::TqzPDFEncryptionLevel::elRC4_40Bit},
        {"AES settings", std::nullopt, filters::TqzPDFEncryptionLevel::elAES_128Bit},
        {"RC4 settings", std::nullopt, filters::TqzPDFEncryptionLevel::elRC4_128Bit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto input = plain;
        if (c.input) {
            input = Output(std::string(c.name) + "-in.pdf");
            // Streams stay uncompressed, so the image is still long and unfiltered inside the
            // encrypted input.
            std::vector<std::string> args = {"--compress-streams=n"};
            for (const std::string& a : qz::testing::QpdfEncryptArgs("", "owner", *c.input)) args.push_back(a);
            qz::testing::QpdfTransform(plain, input, args);
        }
        const auto output = Output(std::string(c.name) + "-out.pdf");
        {
            TqzPDDocument doc;
            doc.LoadDocument(input);
            if (!c.input) {
                TqzPDPermissions wanted;
                wanted.Enable = true;
                wanted.Level = c.output;
                wanted.OwnerPassword = "boss";
                doc.Authorize(wanted, "");
            }
            doc.SaveDocument(output, FullSave());
        }
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(output));
        TqzPDBaseDoc saved;
        saved.LoadDocument(output, "");
        ASSERT_TRUE(saved.GetIsEncrypted());
        EXPECT_EQ(saved.GetEncryptSettings()->Level(), c.output);
        const std::string bytes = platform::ReadFileBytes(output);
        const int32_t number = StreamNumberWith(bytes, "/Width 700");
        ASSERT_GT(number, 0);
        // The stream's /Length is an indirect reference to the next object number, written after
        // the data.
        EXPECT_NE(bytes.find("/Length " + std::to_string(number + 1) + " 0 R >>"), std::string::npos);
        // qpdf decrypts the stream and returns its data, which must match the samples byte for
        // byte. A plain bool check keeps a failure from printing both megabyte-sized values.
        EXPECT_TRUE(qz::testing::QpdfShowObjectFilteredStream(output, number) == samples);
    }
}

class DocumentTest : public ::testing::Test {
protected:
    // Each test gets a folder of its own; Write puts bytes there and returns the path.
    TempDir dir_{"qz-document"};

    std::filesystem::path Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }
};

TEST_F(DocumentTest, BadCatalogsAreReportedAndLeaveTheModelUnloaded) {
    PdfBuilder noRoot;
    noRoot.Set(1, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The root points at object 40, which the file does not hold.
    noRoot.SetRoot(40);
    PdfBuilder noPages;
    noPages.Set(1, "<< /Type /Catalog >>");
    const std::pair<std::string, std::string> cases[] = {
        {noRoot.Write(), "Catalog not found"},
        {noPages.Write(), "No Page Entry in Catalog"},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        TqzPDDocument doc;
        // A good file is loaded first, so the test shows that a failed reload also discards the
        // model already loaded.
        doc.LoadDocument(Write("good.pdf", MinimalDocument(1).Write()));
        ASSERT_TRUE(doc.IsLoaded());
        try {
            doc.LoadDocument(Write("bad.pdf", bytes));
            ADD_FAILURE() << "no exception";
        } catch (const core::EBrevanto& e) {
            // The exception text is compared whole, not by prefix.
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_FALSE(doc.IsLoaded());
        EXPECT_EQ(doc.GetBaseDoc(), nullptr);
        // Page queries on an unloaded model throw rather than return zero.
        EXPECT_THROW(doc.GetPageCount(), core::ExBadRootObj);
        // A save of an unloaded model writes nothing.
        const auto out = dir_.File("unloaded.pdf");
        doc.SaveDocument(out, FullSave());
        // Saving without a loaded model still creates the file, but leaves it empty.
        EXPECT_EQ(std::filesystem::file_size(out), 0u);
    }
}

// A damaged file whose page-tree root is nowhere, even after the repair
// scan (its header names another object), opens without pages, as other
// readers open it; the pages that named the lost root name a node again.
// Without a repair a catalog that leads to no page tree stays refused.
TEST_F(DocumentTest, ALostPageTreeRootOfARepairedFileOpensWithoutPages) {
    std::string bytes = MinimalDocument(1).Write();
    const size_t header = bytes.find("\n2 0 obj");
    ASSERT_NE(header, std::string::npos);
    // Turning "2 0 obj" into "9 0 obj" leaves the cross-reference pointing at an object with
    // another number. The reader rebuilds the table by scanning, and object 2 is found nowhere.
    bytes[header + 1] = '9';
    TqzPDDocument doc;
    doc.LoadDocument(Write("lost.pdf", bytes));
    ASSERT_TRUE(doc.IsLoaded());
    EXPECT_TRUE(doc.GetBaseDoc()->GetReader()->GetXRef()->IsReconstructed());
    // The catalog leads to no page tree, so the document opens with zero pages instead of failing.
    EXPECT_EQ(doc.GetPageCount(), 0);
    // After the load, object 2 exists again as a page-tree node, which the page names as its
    // parent.
    const auto* node = dynamic_cast<core::TqzPDDictionary*>(doc.GetBaseDoc()->GetObject(2));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsDict("Pages"));
    const auto out = dir_.File("saved.pdf");
    doc.SaveDocument(out, FullSave());
    // The save of this repaired, pageless model is a file qpdf accepts.
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));

    // The root's entry is free: the cross-reference is sound, nothing is
    // repaired.
    PdfBuilder dangling = MinimalDocument(1);
    // Freeing object 2 keeps the cross-reference sound, so no repair runs and the missing page
    // tree stays an error.
    dangling.Free(2);
    TqzPDDocument refused;
    EXPECT_THROW(refused.LoadDocument(Write("notree.pdf", dangling.Write())), core::ExNoPageTreeObj);
}

TEST_F(DocumentTest, VersionComesFromTheHeaderDigit) {
    struct Case {
        std::string version;
        TqzPDVersion expected;
        const char* header;
    };
    // Only the digit after the dot is read, so "2.0" loads as 1.0 and is saved with that header.
    const Case cases[] = {
        {"1.7", TqzPDVersion::v17, "%PDF-1.7\r\n"},
        {"1.3", TqzPDVersion::v13, "%PDF-1.3\r\n"},
        {"2.0", TqzPDVersion::v10, "%PDF-1.0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TqzPDDocument doc;
        doc.LoadDocument(Write("v.pdf", MinimalDocument(1).Write({.version = c.version})));
        EXPECT_EQ(doc.GetVersion(), c.expected);
        const auto out = dir_.File("v-out.pdf");
        doc.SaveDocument(out, FullSave());
        // The first 10 bytes are the header line with its CR LF, for example "%PDF-1.7\r\n".
        EXPECT_EQ(platform::ReadFileBytes(out).substr(0, 10), c.header);
    }
    // A digit beyond 7 keeps the version held before.
    TqzPDDocument doc;
    doc.LoadDocument(Write("a.pdf", MinimalDocument(1).Write({.version = "1.5"})));
    // Loading 1.9 after 1.5 leaves the version at 1.5.
    doc.LoadDocument(Write("b.pdf", MinimalDocument(1).Write({.version = "1.9"})));
    EXPECT_EQ(doc.GetVersion(), TqzPDVersion::v15);
    EXPECT_EQ(GetPDFHeader(TqzPDVersion::v14), "%PDF-1.4\r\n");
}

TEST_F(DocumentTest, ReloadStampsTheNewDocumentAndDropsTheOldElements) {
    PdfBuilder first = MinimalDocument(1);
    // Each file gets its own info dictionary with a distinct producer, so the reload can be told
    // apart.
    first.SetInfo(first.Add("<< /Producer (First) >>"));
    PdfBuilder second = MinimalDocument(2);
    second.SetInfo(second.Add("<< /Producer (Second) >>"));
    TqzPDDocument doc;
    doc.LoadDocument(Write("first.pdf", first.Write()));
    EXPECT_EQ(doc.GetDocInfo()->GetProducer(), "First");
    // Viewer preferences are made for the first file here, so the reload has a cached element to
    // drop.
    doc.GetViewerPref();
    doc.LoadDocument(Write("second.pdf", second.Write()));
    // The info element gives the producer read at load time, while the base document's dictionary
    // already carries the model's stamp.
    EXPECT_EQ(doc.GetDocInfo()->GetProducer(), "Second");
    EXPECT_EQ(TextOf(doc.GetBaseDoc()->GetDocInfo()->LookUp("Producer")), kProducer);
    // These are fresh preferences for the second file, which has no FitWindow entry.
    EXPECT_FALSE(doc.GetViewerPref()->GetFitWindow());
    EXPECT_EQ(doc.GetPageCount(), 2);
}

TEST_F(DocumentTest, MissingInfoGetsOneWithOurProducer) {
    TqzPDDocument doc;
    doc.LoadDocument(Write("noinfo.pdf", MinimalDocument(1).Write()));
    // The value read while the element was made: the base document's own.
    EXPECT_EQ(doc.GetDocInfo()->GetProducer(), kBaseDocProducer);
    const auto out = dir_.File("noinfo-out.pdf");
    doc.SaveDocument(out, FullSave());
    EXPECT_EQ(SavedProducer(out), kProducer);
    // The stamped producer appears in the saved file as a literal string in parentheses.
    EXPECT_NE(platform::ReadFileBytes(out).find("/Producer (Veltrano Folhex 5.0.0.625)"), std::string::npos);
}

TEST_F(DocumentTest, FileNamesAreChecked) {
    TqzPDDocument doc;
    // A path to no file throws when loading.
    EXPECT_THROW(doc.LoadDocument(dir_.File("missing.pdf")), core::ExFileNotFound);
    doc.LoadDocument(Write("in.pdf", MinimalDocument(1).Write()));
    // An empty path is rejected by both save and copy.
    EXPECT_THROW(doc.SaveDocument(std::filesystem::path(), FullSave()), core::ExInvalidFileName);
    EXPECT_THROW(doc.CopyToFile(std::filesystem::path(), false), core::ExInvalidFileName);
    try {
        doc.SaveDocument(dir_.File("no-such-dir/out.pdf"), FullSave());
        FAIL() << "no exception";
    } catch (const ExFileCreateError& e) {
        // The folder does not exist, so creating the file fails; rfind at 0 tests the message's
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("Error occured when creating the File", 0), 0u);
    }
}

TEST_F(DocumentTest, CopyWithoutChangesIsTheLoadedBytes) {
    const std::string bytes = MinimalDocument(2).Write();
    TqzPDDocument doc;
    doc.LoadDocument(Write("in.pdf", bytes));
    // The page mode is changed in the model only.
    doc.SetPageMode(TqzPDPageMode::pmUseThumbs);
    // With false, the copy is byte for byte the loaded file and leaves out the page-mode change.
    // With true, the model is saved and the change appears.
    doc.CopyToFile(dir_.File("copy.pdf"), false);
    EXPECT_EQ(platform::ReadFileBytes(dir_.File("copy.pdf")), bytes);
    doc.CopyToFile(dir_.File("saved.pdf"), true);
    EXPECT_NE(platform::ReadFileBytes(dir_.File("saved.pdf")).find("/PageMode /UseThumbs"), std::string::npos);
}

TEST_F(DocumentTest, SavingOverTheLoadedFileKeepsItsData) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftoppm");
    const auto original = Write("original.pdf", MinimalDocument(3, "SELF").Write());
    // A second copy of the bytes is loaded and then overwritten, while original stays as the
    // reference for rendering.
    const auto path = Write("self.pdf", platform::ReadFileBytes(original));
    TqzPDDocument doc;
    doc.LoadDocument(path);
    // Saves to the same path the model was loaded from.
    doc.SaveDocument(path, FullSave());
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(path));
    EXPECT_TRUE(qz::testing::SameRenders(original, path));
}

TEST_F(DocumentTest, NewDocumentIsOnePageWithTheGivenBox) {
    QZ_REQUIRE_TOOLS("qpdf");
    TqzPDDocument doc;
    // A new document made from the box 0 0 612 792 has one page at version 1.4.
    doc.NewDocument(0, 0, 612, 792);
    EXPECT_EQ(doc.GetPageCount(), 1);
    EXPECT_EQ(doc.GetVersion(), TqzPDVersion::v14);
    const auto out = dir_.File("new.pdf");
    doc.SaveDocument(out, FullSave());
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
    const std::string bytes = platform::ReadFileBytes(out);
    // The box is written with spaces inside the brackets.
    EXPECT_NE(bytes.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
    EXPECT_EQ(SavedProducer(out), kProducer);
    // The template itself is a sound file: qpdf reads it without repair.
    doc.CopyToFile(dir_.File("template.pdf"), false);
    EXPECT_EQ(platform::ReadFileBytes(dir_.File("template.pdf")).substr(0, 8), "%PDF-1.4");
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(dir_.File("template.pdf")));
    TqzPDDocument again;
    again.NewDocument(0, 0, 100, 100);
    // A second NewDocument replaces the first rather than adding a page.
    again.NewDocument(0, 0, 200, 300);
    EXPECT_EQ(again.GetPageCount(), 1);
}

TEST_F(DocumentTest, PasswordIsRequiredAndASecondLoadWithTheRightOneSucceeds) {
    QZ_REQUIRE_TOOLS("qpdf");
    const auto plain = Write("plain.pdf", MinimalDocument(2).Write());
    const auto encrypted = dir_.File("secret.pdf");
    // qpdf encrypts with user password "user", owner password "owner", 128-bit RC4, and printing
    // denied.
    qz::testing::QpdfTransform(plain, encrypted,
                               qz::testing::QpdfEncryptArgs("user", "owner", qz::testing::QpdfEncryption::Rc4_128,
                                                            {"--print=none"}));
    TqzPDDocument doc;
    // The plain file is loaded first, so the failed load is shown to unload it.
    doc.LoadDocument(plain);
    try {
        doc.LoadDocument(encrypted);
        FAIL() << "no exception";
    } catch (const ExPasswordRequired& e) {
        EXPECT_STREQ(e.what(), "Encrypted PDF: Password required for loading");
    }
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_THROW(doc.GetPage(1), core::ExBadRootObj);

    // The password set here is used by the next load.
    doc.SetPassword("user");
    doc.LoadDocument(encrypted);
    EXPECT_TRUE(doc.IsLoaded());
    EXPECT_TRUE(doc.GetIsEncrypted());
    EXPECT_EQ(doc.GetPageCount(), 2);
    // The permissions follow the file's own flags: printing denied, copying and assembly allowed,
    // the file's level, and Enable false.
    const TqzPDPermissions permissions = doc.GetPermission();
    EXPECT_FALSE(permissions.Print);
    EXPECT_TRUE(permissions.CopyText);
    EXPECT_TRUE(permissions.AssmbleDoc);
    // The file's own level.
    EXPECT_EQ(permissions.Level, filters::TqzPDFEncryptionLevel::elRC4_128Bit);
    EXPECT_FALSE(permissions.Enable);
}

// Signature fields are counted through the form's field tree: a field
// inherits /FT and /V from its parents, a node with kid fields is not a
// field of its own, widget kids are not fields, and a tree that loops or
// goes deeper than fields do is walked once, to a bound.
TEST_F(DocumentTest, SignaturesAreCountedFromTheFormTree) {
    struct Case {
        const char* contents;
        std::string deep;
        bool isSigned;
    };
    // Three cases: the signature's /Contents holds bytes, is empty hex, or is an empty literal
    // string with the 300-deep chain added to /Fields.
    const std::vector<Case> cases = {{"<3082>", "", true}, {"<>", "", false}, {"()", " 30 0 R", false}};
    for (const Case& c : cases) {
        qz::testing::PdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 10 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        // Fields are: 11 text, 12 a signed field, 14 a group whose kids include itself, and 16 a
        // signature field with a widget kid. The last case adds the chain head 30.
        b.Set(10, "<< /Fields [11 0 R 12 0 R 14 0 R 16 0 R" + c.deep + "] >>");
        b.Set(11, "<< /T (plain) /FT /Tx /V (x) >>");
        b.Set(12, "<< /T (signed) /FT /Sig /V 13 0 R >>");
        b.Set(13, std::string("<< /Type /Sig /Contents ") + c.contents + " >>");
        b.Set(14, "<< /T (group) /FT /Sig /Kids [15 0 R 14 0 R] >>");
        // Field 15 has no /FT of its own and takes /Sig from its parent 14, so it counts as a
        // signature field with value 17.
        b.Set(15, "<< /T (inner) /V 17 0 R /Parent 14 0 R >>");
        b.Set(16, "<< /T (empty) /FT /Sig /Kids [18 0 R] >>");
        b.Set(17, "<< /Type /Sig /Contents <> >>");
        b.Set(18, "<< /Subtype /Widget /Parent 16 0 R /Rect [0 0 1 1] >>");
        // A chain of signature fields 300 deep: bounded, never a crash.
        for (int32_t i = 0; i < 300; ++i) {
            b.Set(30 + i, "<< /T (d" + std::to_string(i) + ") /FT /Sig /Kids [" + std::to_string(31 + i) + " 0 R] >>");
        }
        b.Set(330, "<< /T (bottom) /FT /Sig >>");
        TqzPDDocument doc;
        doc.LoadDocument(Write("sig.pdf", b.Write()));
        // Expected 3 comes from fields 12, 15 and 16: field 14 has kid fields and field 11 is
        // text. The chain adds exactly one.
        const int32_t deepFields = c.deep.empty() ? 0 : 1;
        EXPECT_EQ(doc.GetSignatureFieldCount(), 3 + deepFields) << c.contents;
        // Two signature values, 13 and 17, are reached through fields 12 and 15.
        EXPECT_EQ(doc.GetSignatureCount(), 2) << c.contents;
        // Only the first case gives a signature value with non-empty /Contents, and only that case
        // reads as signed. The contents of value 17 are always empty.
        EXPECT_EQ(doc.GetIsSigned(), c.isSigned) << c.contents;
    }
}

// Page labels as the file gives them, read as pypdf reads them; ranges set
// and removed are written to the file, and numbers too large for roman
// numerals or letters read as digits.
TEST_F(DocumentTest, PageLabelsAreReadSetAndRemoved) {
    QZ_REQUIRE_TOOLS("/usr/bin/python3");
    PdfBuilder b = MinimalDocument(5);
    // Ranges start at page indices 0, 2 and 4: lower roman, then decimal with prefix "A-" from 5,
    // then upper letters from 27.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >> "
             "4 << /S /A /St 27 >> ] >> >>");
    const std::filesystem::path file = Write("labels.pdf", b.Write());
    const auto labels = [](TqzPDDocument& doc) {
        std::vector<std::string> all;
        for (int32_t page = 1; page <= doc.GetPageCount(); ++page) {
            std::string label = "<none>";
            // The label string is left unchanged when the page has no label, which is how the
            // marker shows through.
            doc.GetLabelForPage(page, label);
            all.push_back(label);
        }
        return all;
    };
    const auto pypdfLabels = [](const std::filesystem::path& pdf) {
        const qz::testing::RunResult r = qz::testing::RunProgram(
            {"/usr/bin/python3", "-c", "import sys, pypdf; print('\\n'.join(pypdf.PdfReader(sys.argv[1]).page_labels))",
             pdf.string()});
        EXPECT_TRUE(r.Succeeded()) << r.Describe();
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.out.substr(at, end - at));
        return lines;
    };
    TqzPDDocument doc;
    doc.LoadDocument(file);
    // 27 in letters is AA: A to Z use 1 to 26, and the count wraps to a doubled A.
    EXPECT_EQ(labels(doc), (std::vector<std::string>{"i", "ii", "A-5", "A-6", "AA"}));
    EXPECT_EQ(labels(doc), pypdfLabels(file));
    // Lookup by label returns the 1-based page; a label no page carries returns 0.
    EXPECT_EQ(doc.FindPageNumForLabel("A-6"), 4);
    EXPECT_EQ(doc.FindPageNumForLabel("iii"), 0);
    // GetPageLabel returns only a range that starts at that page. Page 3 starts one, while page 2
    // lies inside the first range.
    ASSERT_NE(doc.GetPageLabel(3), nullptr);
    EXPECT_EQ(doc.GetPageLabel(2), nullptr);
    std::string untouched = "keep";
    // Page 6 is past the end, so the caller's text stays.
    doc.GetLabelForPage(6, untouched);
    EXPECT_EQ(untouched, "keep");

    // A new range at page 3 uses lower letters from 1 and a two-character prefix whose second
    // character is non-ASCII UTF-8.
    doc.SetPageLabel(3, TqzPDPageLabelStyle::plsLettersLower, "x\xC3\xA9", 1);
    // Removing the range at page 5 lets page 5 continue the new range, so it reads c.
    doc.RemovePageLabel(5);
    doc.RemovePageLabel(2);  // no range starts there: nothing changes
    // Prefix and letter are separate literals because a hex escape would otherwise take in a
    // following a, b or c.
    EXPECT_EQ(labels(doc), (std::vector<std::string>{"i", "ii", "x\xC3\xA9" "a", "x\xC3\xA9" "b", "x\xC3\xA9" "c"}));
    const std::filesystem::path saved = dir_.Path() / "saved.pdf";
    doc.SaveDocument(saved, FullSave());
    // After a full save, pypdf reads the same labels from the written file.
    EXPECT_EQ(pypdfLabels(saved), labels(doc));

    PdfBuilder huge = MinimalDocument(2);
    huge.Set(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /R /St 2000000000 >> "
                "1 << /S /a /St 0 >> ] >> >>");
    TqzPDDocument big;
    big.LoadDocument(Write("huge.pdf", huge.Write()));
    // Numbers that the style cannot show fall back to plain digits: 2,000,000,000 in roman and 0
    // in letters.
    EXPECT_EQ(labels(big), (std::vector<std::string>{"2000000000", "0"}));
    // Without labels every page keeps the caller's text.
    TqzPDDocument plain;
    plain.LoadDocument(Write("plain.pdf", MinimalDocument(1).Write()));
    EXPECT_EQ(labels(plain), std::vector<std::string>{"<none>"});
}

// What the file holds answers the document-level questions; the operations
// the model has no part for answer as fixed.
TEST_F(DocumentTest, DocumentLevelEntriesAndFixedAnswers) {
    PdfBuilder b = MinimalDocument(1);
    // The catalog holds a URI open action, two optional-content groups and one article thread.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /URI /URI (http://example.org/) >> "
             "/OCProperties << /OCGs [20 0 R 21 0 R] /D << >> >> /Threads [22 0 R] >>");
    b.Set(20, "<< /Type /OCG /Name (one) >>");
    b.Set(21, "<< /Type /OCG /Name (two) >>");
    b.Set(22, "<< /Type /Thread >>");
    b.Set(30, "<< /Title (T) /Trapped /True >>");
    b.SetInfo(30);
    TqzPDDocument doc;
    doc.LoadDocument(Write("entries.pdf", b.Write()));

    EXPECT_EQ(doc.GetTrapped(), TqzPDTrapped::trapTrue);
    // SetTrapped is reflected at once by the getter.
    doc.SetTrapped(TqzPDTrapped::trapFalse);
    EXPECT_EQ(doc.GetTrapped(), TqzPDTrapped::trapFalse);
    std::string title;
    doc.GetInfo("Title", title);
    EXPECT_EQ(title, "T");
    std::string first = "none", second = "none";
    // Both file identifiers are written into the strings, replacing the markers.
    doc.GetDocID(first, second);
    EXPECT_NE(first, "none");
    EXPECT_NE(second, "none");

    EXPECT_TRUE(doc.HasOC());
    EXPECT_EQ(doc.GetNumOCGs(), 2);
    EXPECT_EQ(doc.GetNumThreads(), 1);
    EXPECT_NE(doc.GetThread(0), nullptr);
    EXPECT_EQ(doc.GetThread(1), nullptr);
    // A thread index out of range on either side gives null.
    EXPECT_EQ(doc.GetThread(-1), nullptr);

    // Returns a new action owned by the caller; after RemoveOpenAction, the same call gives null.
    std::unique_ptr<TqzPDAction> open = doc.GetOpenAction();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetType(), TqzPDActionType::actionURI);
    doc.RemoveOpenAction();
    EXPECT_EQ(doc.GetOpenAction(), nullptr);
    TqzPDURIAction uri("http://example.com/");
    // Setting an open action from a URI action makes it readable again as a URI action.
    doc.SetOpenAction(uri);
    open = doc.GetOpenAction();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetType(), TqzPDActionType::actionURI);

    // A document without these entries.
    TqzPDDocument plain;
    plain.LoadDocument(Write("plain.pdf", MinimalDocument(1).Write()));
    // Without a /Trapped entry the answer is unknown.
    EXPECT_EQ(plain.GetTrapped(), TqzPDTrapped::trapUnknown);
    EXPECT_FALSE(plain.HasOC());
    EXPECT_EQ(plain.GetNumOCGs(), 0);
    EXPECT_EQ(plain.GetNumThreads(), 0);
    EXPECT_EQ(plain.GetOpenAction(), nullptr);
    // The catalog dictionary is not a form field, so looking it up by reference gives null.
    EXPECT_EQ(plain.GetFormFieldByRef(plain.GetCatalog()->GetDict()), nullptr);

    // Fixed answers: nothing made, imported or flattened; outputs untouched.
    EXPECT_FALSE(doc.FlattenOC());
    EXPECT_FALSE(doc.ImportNotes(plain, TqzPDColorValue{}));
    EXPECT_FALSE(doc.ImportNotes(plain, TqzPDAnnotImportFilterEvent{}));
    EXPECT_EQ(doc.ExportNotes(), nullptr);
    EXPECT_EQ(doc.GetNameTree(TqzPDNameTreeType::nttDests), nullptr);
    EXPECT_EQ(doc.CreateNameTree(TqzPDNameTreeType::nttEmbeddedFiles), nullptr);
    // XMP queries answer as empty: no items are counted, and the output string is left as it was.
    EXPECT_EQ(doc.CountXMPMetadataArrayItems("http://purl.org/dc/elements/1.1/", "creator"), 0);
    std::string property = "keep";
    doc.GetXMPMetadataProperty("http://purl.org/dc/elements/1.1/", "title", property);
    EXPECT_EQ(property, "keep");
}

}  // namespace
}  // namespace qz::document
