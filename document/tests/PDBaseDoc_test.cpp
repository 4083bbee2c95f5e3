/*
 * Tests TqzPDBaseDoc by building PDF bytes with PdfBuilder, or encrypting them with the qpdf tool,
 * and loading them from memory through the fixture's Load. Each test then checks what the document
 * reports: its catalog, object table, information dictionary, trailer /Prev and /ID, linearization
 * dictionary, encryption state and permissions, and what a save writes and keeps. Saves need
 * SetSaveOptions or SetUserEncryptionSettings first. The encrypted suite makes its qpdf outputs
 * once in a shared temporary directory, and its tests skip when qpdf is absent.
 */
#include "document/PDBaseDoc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDArray.h"
#include "core/PDBaseExceptions.h"
#include "core/PDCollection.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReader.h"
#include "core/PDString.h"
#include "core/PDXRef.h"
#include "document/tests/DocumentTestSupport.h"
#include "filters/Registration.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::document {
namespace {

using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;

// Base fixture: every test loads its own document, so no state passes between tests apart from the
// filter registration.
class BaseDocTest : public ::testing::Test {
protected:
    // Runs before every test, so compressed streams and encryption filters can be decoded by any
    // document the test loads.
    void SetUp() override { filters::RegisterFilters(); }

    // A base document loaded from `bytes` with `password`.
    static std::unique_ptr<TqzPDBaseDoc> Load(const std::string& bytes, const std::string& password = "") {
        // Errors thrown by LoadDocument propagate out of Load, which is why EXPECT_THROW can wrap
        // Load calls directly.
        auto doc = std::make_unique<TqzPDBaseDoc>();
        doc->LoadDocument(MemoryFile(bytes), password);
        return doc;
    }
};

// Each malformed catalog still loads; the fault only surfaces when GetDocRoot is called, as an
// exception whose text is the class's kMessage.
TEST_F(BaseDocTest, CatalogErrorsNameTheirCause) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    PdfBuilder noRoot;
    noRoot.Set(1, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Only object 1 exists, so the trailer's /Root resolves to no object and gives ExBadRootObj.
    noRoot.SetRoot(99);  // a reference to nothing
    PdfBuilder integerRoot;
    // The root resolves, but to an integer rather than a dictionary, which is treated like a
    // missing root.
    integerRoot.Set(1, "42");
    integerRoot.SetRoot(1);
    PdfBuilder noPages;
    noPages.Set(1, "<< /Type /Catalog >>");
    PdfBuilder pagesNotDict;
    // /Pages holds the integer 7 directly, not a reference or dictionary, so it is reported like a
    // missing /Pages.
    pagesNotDict.Set(1, "<< /Type /Catalog /Pages 7 >>");
    const Case cases[] = {
        {"no root object", noRoot.Write(), core::ExBadRootObj::kMessage},
        {"root is an integer", integerRoot.Write(), core::ExBadRootObj::kMessage},
        {"catalog without /Pages", noPages.Write(), core::ExNoPageTreeObj::kMessage},
        {"/Pages not a dictionary", pagesNotDict.Write(), core::ExNoPageTreeObj::kMessage},
    };
    // ADD_FAILURE records a case that did not throw and lets the loop go on to the remaining
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Load(c.bytes);
        try {
            doc->GetDocRoot();
            ADD_FAILURE() << "no exception";
        } catch (const core::EBrevanto& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(BaseDocTest, OnlyTheTrailersRootIsTheCatalog) {
    // Object 5 looks like a catalog and is reached through a reference; it
    // must not replace the real one.
    PdfBuilder b = MinimalDocument(1);
    b.Set(5, "<< /Type /Catalog /Pages 2 0 R /Stale true >>");
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Other 5 0 R >>");
    auto doc = Load(b.Write());
    // Object 1 is the catalog because the trailer names it, even though object 5 also carries
    // /Type /Catalog.
    core::TqzPDDictionary* root = doc->GetDocRoot();
    ASSERT_NE(root, nullptr);
    core::TqzPDBaseObject* stale = root->LookUp("Other");
    ASSERT_NE(stale, nullptr);
    EXPECT_NE(stale, root);
    EXPECT_EQ(doc->GetDocRoot(), root);
    // The root is the cached table entry for object 1, so GetObject(1) returns the very same
    // pointer.
    EXPECT_EQ(doc->GetObject(1), root);
    EXPECT_EQ(doc->GetObject(5), stale);
    // No /Stale key on the root shows that object 5's keys were never taken into the real catalog.
    EXPECT_EQ(root->LookUp("Stale"), nullptr);
}

TEST_F(BaseDocTest, ObjectsAreFetchedOnceAndMissingOnesAreNone) {
    auto doc = Load(MinimalDocument(2).Write());
    doc->GetDocRoot();
    core::TqzPDBaseObject* font = doc->GetObject(3);
    ASSERT_NE(font, nullptr);
    // A second fetch returns the cached pointer instead of parsing the object again.
    EXPECT_EQ(doc->GetObject(3), font);
    // Object 0 is never a real object, and numbers past the table or past kMaxObjectNumber give
    // nullptr rather than an exception.
    EXPECT_EQ(doc->GetObject(0), nullptr);
    EXPECT_EQ(doc->GetObject(500), nullptr);
    EXPECT_EQ(doc->GetObject(core::kMaxObjectNumber + 10), nullptr);
}

TEST_F(BaseDocTest, MissingInfoIsMadeAboveTheLastNumberAndReferenced) {
    auto doc = Load(MinimalDocument(1).Write());  // objects 1 to 5, no /Info
    // Read before GetDocInfo, because making the dictionary raises the last number.
    const uint32_t last = doc->GetLastObjectNumber();
    // With no /Info in the trailer, GetDocInfo makes one: if the last number were 5, it becomes
    // object 6, generation 0, and the last number becomes 6.
    core::TqzPDDictionary* info = doc->GetDocInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetObjNumber(), last + 1);
    EXPECT_EQ(info->GetGenNumber(), 0u);
    EXPECT_EQ(doc->GetLastObjectNumber(), last + 1);
    EXPECT_EQ(TextOf(info->LookUp("Producer")), kBaseDocProducer);
    // The trailer gains an indirect reference to the new dictionary, so a later save writes it as
    // an object.
    const core::TqzPDBaseObject* ref = doc->GetTrailer()->LookupRefObj("Info");
    ASSERT_NE(ref, nullptr);
    ASSERT_TRUE(ref->IsIndirectRef());
    EXPECT_EQ(ref->GetObjNumber(), last + 1);
    EXPECT_EQ(doc->GetObject(last + 1), info);
    // A second call returns the existing dictionary rather than making another one.
    EXPECT_EQ(doc->GetDocInfo(), info);
}

TEST_F(BaseDocTest, HexCreationDateBecomesLiteral) {
    PdfBuilder b = MinimalDocument(1);
    // /CreationDate is stored as a hex string; the load turns it into a literal string holding the
    // same bytes.
    const int32_t info = b.Add("<< /CreationDate <443A3230323130333034> /Title (T) >>");
    b.SetInfo(info);
    auto doc = Load(b.Write());
    const auto* date = doc->GetDocInfo()->LookUp("CreationDate");
    ASSERT_NE(date, nullptr);
    ASSERT_TRUE(date->IsString());
    EXPECT_FALSE(static_cast<const core::TqzPDString*>(date)->IsHexString());
    EXPECT_EQ(static_cast<const core::TqzPDString*>(date)->GetString(), "D:20210304");
}

TEST_F(BaseDocTest, TrailerDropsPrevOnlyForFullSaves) {
    auto doc = Load(MinimalDocument(1).Write());
    // /Prev is added by hand so the test does not depend on the builder writing revisions.
    doc->GetTrailer()->Add("Prev", std::make_unique<core::TqzPDInteger>(1234));
    EXPECT_NE(doc->GetTrailer()->LookupRefObj("Prev"), nullptr);
    core::TqzPDSaveOptions options;
    options.Full = true;
    // /Prev is dropped as soon as full-save options are set, before any save happens.
    doc->SetSaveOptions(options);
    EXPECT_EQ(doc->GetTrailer()->LookupRefObj("Prev"), nullptr);
}

TEST_F(BaseDocTest, UserSettingsNoneKeepsTheEarlierOnes) {
    auto doc = Load(MinimalDocument(1).Write());
    auto settings = std::make_unique<filters::TqzEncryptionSettings>();
    settings->SetOwnerPassword("o");
    doc->SetUserEncryptionSettings(std::move(settings));
    // Passing nullptr is ignored; the settings given earlier stay in force.
    doc->SetUserEncryptionSettings(nullptr);
    ASSERT_NE(doc->GetUserEncryptionSettings(), nullptr);
    EXPECT_EQ(doc->GetUserEncryptionSettings()->OwnerPassword(), "o");
}

TEST_F(BaseDocTest, DocIdIsReadAndReplacedWhateverTheTrailerHeld) {
    // An encrypted output's key is made with the identifiers SetDocID sets:
    // they must stand in the trailer as a direct pair of strings, however
    // malformed the /ID they replace.
    struct Case {
        const char* name;
        // The {n} marks in this text are replaced by fill with the numbers given to the objects
        // below.
        std::string extra;  // the trailer's /ID, and objects it refers to
        // Added in order, so "{1} 0 R" in the first object makes a chain that leads to the second.
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"direct pair", "/ID [<01> <02>]", {}},
        {"missing", "", {}},
        {"null", "/ID null", {}},
        {"one string", "/ID [<01>]", {}},
        {"three strings", "/ID [<01> <02> <03>]", {}},
        {"not an array", "/ID (text)", {}},
        {"reference to nothing", "/ID 90 0 R", {}},
        {"reference to a pair", "/ID {0} 0 R", {"[<01> <02>]"}},
        {"reference to a stream", "/ID {0} 0 R", {"stream"}},
        {"chain of references", "/ID {0} 0 R", {"{1} 0 R", "[<01> <02>]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b = MinimalDocument(1);
        const auto fill = qz::testing::AddMarkedObjects(b, c.objects);
        b.TrailerExtra(fill(c.extra));
        // writeId is false so that the trailer holds only the case's own /ID text and not one the
        // builder writes.
        auto doc = Load(b.Write({.writeId = false}));
        // SetDocID must replace whatever /ID was there: missing, null, the wrong length, a string,
        // a dangling reference or a chain.
        doc->SetDocID("0011", "AABB");
        const core::TqzPDBaseObject* id = doc->GetTrailer()->LookupRefObj("ID");
        // The new /ID must be a direct array, even when the old one was a reference to another
        // object.
        ASSERT_TRUE(id != nullptr && id->IsArray() && id->IsDirect());
        const auto* pair = static_cast<const core::TqzPDArray*>(id);
        ASSERT_EQ(pair->GetLength(), 2);
        std::string instance;
        std::string permanent;
        // GetDocID returns the two strings in the order SetDocID took them: instance first, then
        // permanent.
        doc->GetDocID(instance, permanent);
        EXPECT_EQ(instance, "0011");
        EXPECT_EQ(permanent, "AABB");
    }
}

// A damaged file whose newest trailer names an encryption dictionary that
// nothing of the file was encrypted with (the password check fails), while
// its older trailer names none: read unencrypted when its first page decodes
// as plain data. Unfiltered pages give no sign, so the password error stands.
TEST_F(BaseDocTest, ALeftoverEncryptionOfARepairedFileIsDroppedWhenThePagesReadPlain) {
    // compressContents chooses whether the first page's contents are filtered, which decides
    // whether that page can show that it reads as plain data.
    const auto leftover = [](bool compressContents) {
        PdfBuilder b = MinimalDocument(2, "LEFT", compressContents);
        b.NewRevision();
        // Filler /O and /U of 64 hex digits that no password check can match.
        const int32_t encrypt = b.Add("<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, '1') +
                                      "> /U <" + std::string(64, '2') + "> >>");
        b.TrailerExtra("/Encrypt " + std::to_string(encrypt) + " 0 R");
        // startxref points at a bogus offset, so the reader rebuilds the cross-reference and finds
        // both trailers.
        return b.Write({.damage = {.startxref = 3}});
    };
    // Compressed contents decode without decryption, so the leftover /Encrypt is dropped and the
    // file is read unencrypted.
    auto doc = Load(leftover(true));
    EXPECT_FALSE(doc->GetIsEncrypted());
    EXPECT_EQ(doc->GetEncrypt(), nullptr);
    EXPECT_NE(doc->GetDocRoot(), nullptr);
    // Unfiltered contents give no evidence either way, so the password failure is raised from the
    // load.
    EXPECT_THROW(Load(leftover(false)), core::ExInvalidPassword);
}

TEST_F(BaseDocTest, ObjectTableSurvivesSavesAndASecondSaveIsComplete) {
    qz::testing::TempDir dir("qz-basedoc");
    auto doc = Load(MinimalDocument(2).Write());
    core::TqzPDDictionary* root = doc->GetDocRoot();
    core::TqzPDBaseObject* font = doc->GetObject(3);
    // An object made by the model lives only in the table.
    auto made = std::make_unique<core::TqzPDDictionary>(doc.get());
    made->Add("Made", std::make_unique<core::TqzPDName>("Here"));
    core::TqzPDBaseObject* added = doc->AddNewObject(std::move(made));
    // Without this reference from the catalog, the made object would not be reached and written.
    root->Add("Extra", std::make_unique<core::TqzPDIndirectRef>(added->GetObjNumber(), 0));

    core::TqzPDSaveOptions options;
    options.Full = true;
    options.Header = "%PDF-1.4\r\n";
    doc->SetSaveOptions(options);
    doc->SaveDocument(dir.File("first.pdf"));
    // The pointers are still good and the second save writes everything again.
    EXPECT_EQ(doc->GetObject(3), font);
    // The font pointer taken before the save still points at a live dictionary.
    EXPECT_TRUE(font->IsDict());
    // What only the save read (a page's contents) it let go.
    EXPECT_EQ(doc->GetCollection()->GetObject(5), nullptr);
    doc->SaveDocument(dir.File("second.pdf"));
    const std::string first = platform::ReadFileBytes(dir.File("first.pdf"));
    const std::string second = platform::ReadFileBytes(dir.File("second.pdf"));
    // The same objects under the same numbers and the same trailer (stream
    // data is not compared here).
    const auto objects = [](const std::string& text) {
        int32_t count = 0;
        // Counts object headers; every object here is written with generation 0.
        for (size_t p = text.find(" 0 obj"); p != std::string::npos; p = text.find(" 0 obj", p + 1)) ++count;
        return count;
    };
    const auto trailer = [](const std::string& text) {
        const size_t start = text.find("trailer");
        return text.substr(start, text.find("startxref") - start);
    };
    EXPECT_EQ(objects(first), 9);
    EXPECT_EQ(objects(second), objects(first));
    // The text from "trailer" to "startxref" must match exactly, so the second full save names the
    // same objects as the first.
    EXPECT_EQ(trailer(second), trailer(first));

    // Loading the second output shows that the /Extra reference still resolves to the made
    // dictionary.
    auto again = std::make_unique<TqzPDBaseDoc>();
    again->LoadDocument(dir.File("second.pdf"), "");
    const auto* extra = again->GetDocRoot()->LookUp("Extra");
    ASSERT_NE(extra, nullptr);
    ASSERT_TRUE(extra->IsDict());
    EXPECT_TRUE(static_cast<const core::TqzPDDictionary*>(extra)->LookUp("Made")->IsName("Here"));
}

// What a save reads for itself it lets go once written; a reference met
// after that, from a second page or around a cycle, still names the number
// the object was written under.
TEST_F(BaseDocTest, WhatASaveReadsItLetsGoAndReferencesKeepTheirWrittenNumbers) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 7 0 R "
             "/Annots [8 0 R] >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 7 0 R >>");
    b.Set(5, "<< /Font << /F1 6 0 R >> >>");
    b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Both pages refer to this one contents stream and to the same resources object 5, so the save
    // meets them twice.
    b.SetStream(7, "<< >>", "BT /F1 12 Tf 10 10 Td (shared) Tj ET", true);
    b.Set(8, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P 3 0 R /Next 9 0 R >>");
    // Object 9 refers to itself and back to 8, while 8 refers to 9, so the save must cope with a
    // cycle.
    b.Set(9, "<< /Self 9 0 R /Back 8 0 R >>");
    auto doc = Load(b.Write());
    // Reads the catalog and the page-tree root before the save; objects 3 to 9 are only read by
    // the save.
    doc->GetDocRoot();
    core::TqzPDSaveOptions options;
    options.Full = true;
    doc->SetSaveOptions(options);
    platform::MemoryStream out;
    doc->SaveDocument(out);
    // The catalog's check read the page tree's root before the save.
    for (uint32_t number = 3; number <= 9; ++number) {
        EXPECT_EQ(doc->GetCollection()->GetObject(number), nullptr) << number << " is still held";
    }

    const std::string bytes = out.Bytes();
    size_t objects = 0;
    for (size_t at = bytes.find(" 0 obj"); at != std::string::npos; at = bytes.find(" 0 obj", at + 1)) ++objects;
    // And the information dictionary the save made.
    EXPECT_EQ(objects, 10u) << "each object written once";
    auto saved = Load(bytes);
    const auto* pages = static_cast<core::TqzPDDictionary*>(saved->GetDocRoot()->LookUp("Pages"));
    const auto* kids = static_cast<const core::TqzPDArray*>(pages->LookUp("Kids"));
    ASSERT_EQ(kids->GetLength(), 2);
    const auto* first = static_cast<const core::TqzPDDictionary*>(kids->Get(0));
    const auto* second = static_cast<const core::TqzPDDictionary*>(kids->Get(1));
    for (const char* key : {"Resources", "Contents"}) {
        SCOPED_TRACE(key);
        // Both pages still refer to one resources object and one contents stream under the same
        // number, so sharing survived the save.
        ASSERT_TRUE(first->LookupRefObj(key)->IsIndirectRef());
        EXPECT_EQ(first->LookupRefObj(key)->GetObjNumber(), second->LookupRefObj(key)->GetObjNumber());
    }
    const auto* font = static_cast<core::TqzPDDictionary*>(
        static_cast<core::TqzPDDictionary*>(second->LookUp("Resources"))->LookUp("Font"))->LookUp("F1");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(static_cast<const core::TqzPDDictionary*>(font)->LookUp("BaseFont")->IsName("Helvetica"));
    const auto* annot = static_cast<const core::TqzPDDictionary*>(
        static_cast<const core::TqzPDArray*>(first->LookUp("Annots"))->Get(0));
    // The annotation's /P names the number the first page was written under, even though the page
    // was written before the annotation.
    EXPECT_EQ(annot->LookupRefObj("P")->GetObjNumber(), kids->GetRefObj(0)->GetObjNumber());
    const auto* next = static_cast<const core::TqzPDDictionary*>(annot->LookUp("Next"));
    // Object 9's /Self still names the number it was written under, which equals what the
    // annotation's /Next refers to.
    EXPECT_EQ(next->LookupRefObj("Self")->GetObjNumber(), annot->LookupRefObj("Next")->GetObjNumber());
    // /Back resolves to the same annotation object, closing the cycle in the loaded output.
    EXPECT_EQ(next->LookUp("Back"), annot);
}

TEST_F(BaseDocTest, LinearizationDictionaryIsFoundOnlyFirst) {
    auto linearized = Load(MinimalDocument(2).Write({.form = qz::testing::XrefForm::Linearized}));
    // Only the linearized output has a dictionary with /Linearized; a second call returns the same
    // pointer.
    core::TqzPDDictionary* dict = linearized->GetLinearized();
    ASSERT_NE(dict, nullptr);
    EXPECT_NE(dict->LookUp("Linearized"), nullptr);
    EXPECT_EQ(linearized->GetLinearized(), dict);
    EXPECT_EQ(Load(MinimalDocument(2).Write())->GetLinearized(), nullptr);
}

TEST_F(BaseDocTest, SaveToEmptyNameIsRefused) {
    auto doc = Load(MinimalDocument(1).Write());
    // An empty path is refused with ExInvalidFileName.
    EXPECT_THROW(doc->SaveDocument(std::filesystem::path()), core::ExInvalidFileName);
}

TEST_F(BaseDocTest, MissingFileIsReported) {
    TqzPDBaseDoc doc;
    // The same document object is reused after each throw: a missing path, a null stream and empty
    // bytes each give their own exception.
    EXPECT_THROW(doc.LoadDocument(std::filesystem::path("/nonexistent/x.pdf"), ""), core::ExFileNotFound);
    EXPECT_THROW(doc.LoadDocument(std::shared_ptr<platform::Stream>(), ""), core::ExInvalidStream);
    EXPECT_THROW(doc.LoadDocument(MemoryFile(""), ""), core::ExInvalidPDFFile);
}

TEST_F(BaseDocTest, RepairedTrailerNamingNoSecurityHandlerLeavesTheFileUnencrypted) {
    // A trailer the repair found may belong to an older revision or to a file
    // embedded in this one: when its /Encrypt leads to no security handler's
    // dictionary, the file is read as it is. An intact trailer naming the same
    // is refused clearly.
    const struct {
        const char* what;
        // The trailer text added for the case: a reference or a direct dictionary.
        std::string encrypt;
        // Body of object 6; it is set even when "null" so that the object still exists.
        std::string object6;
        // Whether the undamaged file with the same trailer must throw ExUnsupportedFeature; a
        // dangling reference does not.
        bool intactRefused;
    } cases[] = {
        {"a missing object", "/Encrypt 40 0 R", "null", false},
        {"an integer", "/Encrypt 6 0 R", "42", true},
        {"a font", "/Encrypt 3 0 R", "null", true},
        {"a dictionary of no handler", "/Encrypt 6 0 R", "<< /Filter /FlateDecode /V 1 >>", true},
        {"a direct dictionary of no handler", "/Encrypt << /Length 40 >>", "null", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b = MinimalDocument(1);
        b.Set(6, c.object6);
        b.TrailerExtra(c.encrypt);
        qz::testing::WriteOptions damaged;
        // A startxref that leads to an object, not a section: the
        // cross-reference is rebuilt.
        damaged.damage.startxref = b.Build().offsets.at(1);
        auto repaired = Load(b.Write(damaged));
        ASSERT_TRUE(repaired->GetReader()->GetXRef()->IsTrailerRepaired());
        EXPECT_FALSE(repaired->GetIsEncrypted());
        EXPECT_EQ(repaired->GetEncrypt(), nullptr);
        // The repaired trailer no longer holds /Encrypt at all.
        EXPECT_EQ(repaired->GetTrailer()->LookupRefObj("Encrypt"), nullptr);
        ASSERT_NE(repaired->GetDocRoot(), nullptr);
        // What /Encrypt named is an ordinary object of the file.
        EXPECT_TRUE(repaired->GetObject(3)->IsDict());

        if (c.intactRefused) {
            try {
                Load(b.Write());
                ADD_FAILURE() << "intact file loaded";
            } catch (const core::ExUnsupportedFeature& e) {
                // Only the start of the message is checked, since the part after the colon differs
                // from case to case.
                EXPECT_TRUE(std::string(e.what()).starts_with("Unsupported encryption: "))
                    << e.what();
            }
        } else {
            // A reference to a missing object is ignored even in an intact file.
            EXPECT_FALSE(Load(b.Write())->GetIsEncrypted());
        }
    }
}

class EncryptedBaseDocTest : public BaseDocTest {
protected:
    static void SetUpTestSuite() {
        // Without qpdf, dir_ stays null, and each test's QZ_REQUIRE_TOOLS skips the test before
        // Bytes is used.
        if (!qz::testing::HaveTool("qpdf")) return;
        dir_ = new qz::testing::TempDir("qz-basedoc-enc");
        const auto plain = dir_->Write("plain.pdf", MinimalDocument(2).Write());
        using qz::testing::QpdfEncryption;
        // 40-bit RC4 with an empty user password and printing denied.
        qz::testing::QpdfTransform(plain, dir_->File("rc4-40.pdf"),
                                   qz::testing::QpdfEncryptArgs("", "owner", QpdfEncryption::Rc4_40, {"--print=n"}));
        // 128-bit RC4 with user password "user" and low-resolution printing only.
        qz::testing::QpdfTransform(plain, dir_->File("rc4-128.pdf"),
                                   qz::testing::QpdfEncryptArgs("user", "owner", QpdfEncryption::Rc4_128,
                                                                {"--print=low"}));
        // AES-128 with an empty user password and no permission arguments.
        qz::testing::QpdfTransform(plain, dir_->File("aes-128.pdf"),
                                   qz::testing::QpdfEncryptArgs("", "owner", QpdfEncryption::Aes128));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Bytes(const char* name) { return platform::ReadFileBytes(dir_->File(name)); }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite; tests share
    // the files written into it.
    static qz::testing::TempDir* dir_;
};

qz::testing::TempDir* EncryptedBaseDocTest::dir_ = nullptr;

TEST_F(EncryptedBaseDocTest, SettingsAndPermissionsComeFromTheFile) {
    QZ_REQUIRE_TOOLS("qpdf");
    using filters::TqzPDFEncryptionLevel;
    using filters::TqzUserPermissionsType;
    {
        // The empty user password opens the file, but not as owner.
        auto doc = Load(Bytes("rc4-40.pdf"));
        ASSERT_TRUE(doc->GetIsEncrypted());
        EXPECT_FALSE(doc->GetIsOwner());
        EXPECT_EQ(doc->GetEncryptSettings()->Level(), TqzPDFEncryptionLevel::elRC4_40Bit);
        // An empty argument set gives exactly what the file's /P grants.
        const auto rights = doc->GetPermissions({});
        EXPECT_FALSE(rights.Contains(TqzUserPermissionsType::AllowPrint));
        EXPECT_TRUE(rights.Contains(TqzUserPermissionsType::AllowCopy));
        // 40-bit keys know only the first four rights.
        EXPECT_FALSE(rights.Contains(TqzUserPermissionsType::AllowDocAssembly));
        // An argument right is added to what /P grants.
        EXPECT_TRUE(doc->GetPermissions({TqzUserPermissionsType::AllowPrint}).Contains(TqzUserPermissionsType::AllowPrint));
    }
    {
        auto doc = Load(Bytes("rc4-128.pdf"), "user");
        EXPECT_EQ(doc->GetEncryptSettings()->Level(), TqzPDFEncryptionLevel::elRC4_128Bit);
        const auto rights = doc->GetPermissions({});
        EXPECT_TRUE(rights.Contains(TqzUserPermissionsType::AllowPrint));
        // --print=low grants printing but not high-resolution printing.
        EXPECT_FALSE(rights.Contains(TqzUserPermissionsType::AllowHighResPrint));
        EXPECT_TRUE(rights.Contains(TqzUserPermissionsType::AllowDocAssembly));
    }
    {
        auto doc = Load(Bytes("rc4-128.pdf"), "owner");
        EXPECT_TRUE(doc->GetIsOwner());
        // Opening with the owner password makes GetIsOwner true, and GetPassword returns the
        // password used.
        EXPECT_EQ(doc->GetPassword(), "owner");
    }
    {
        auto doc = Load(Bytes("aes-128.pdf"));
        EXPECT_EQ(doc->GetEncryptSettings()->Level(), TqzPDFEncryptionLevel::elAES_128Bit);
        EXPECT_EQ(doc->GetEncryptSettings()->Algorithm(), filters::TqzCryptAlgorithm::cryptAES);
        // Strings and streams read decrypted.
        ASSERT_NE(doc->GetDocRoot(), nullptr);
        // Reading object 3 as a dictionary shows that decryption worked for AES.
        EXPECT_TRUE(doc->GetObject(3)->IsDict());
    }
}

TEST_F(EncryptedBaseDocTest, RepairedTrailerOfAnEncryptedFileKeepsItsEncryption) {
    QZ_REQUIRE_TOOLS("qpdf");
    std::string bytes = Bytes("rc4-128.pdf");
    // A startxref that leads nowhere: the cross-reference is rebuilt.
    const size_t digits = bytes.find_first_of("0123456789", bytes.rfind("startxref"));
    ASSERT_NE(digits, std::string::npos);
    // The first digit after the last "startxref" becomes '9' and another '9' is put in front, so
    // an offset of 1234 would read 99234, past the real data.
    bytes[digits] = '9';
    bytes.insert(digits, "9");
    // The rebuilt trailer keeps /Encrypt, so a wrong password still fails.
    EXPECT_THROW(Load(bytes, "wrong"), core::ExInvalidPassword);
    auto doc = Load(bytes, "user");
    ASSERT_TRUE(doc->GetReader()->GetXRef()->IsTrailerRepaired());
    EXPECT_TRUE(doc->GetIsEncrypted());
    EXPECT_EQ(doc->GetEncryptSettings()->Level(), filters::TqzPDFEncryptionLevel::elRC4_128Bit);
    ASSERT_NE(doc->GetDocRoot(), nullptr);
}

TEST_F(EncryptedBaseDocTest, KeyLengthLeftOutIsSettledByThePassword) {
    // Without /Length the key is 40 bits; a 128-bit file that leaves it out
    // opens all the same and reports its level after the check.
    QZ_REQUIRE_TOOLS("qpdf");
    std::string bytes = Bytes("rc4-128.pdf");
    // qpdf writes the keys in order: /Length follows /Filter.
    const size_t length = bytes.find("/Length 128", bytes.find("/Filter /Standard"));
    ASSERT_NE(length, std::string::npos);
    // "/Length 128" is 11 characters; replacing them with 11 spaces keeps every byte offset, so
    // the cross-reference stays valid.
    bytes.replace(length, 11, 11, ' ');
    auto doc = Load(bytes, "user");
    EXPECT_EQ(doc->GetEncryptSettings()->Level(), filters::TqzPDFEncryptionLevel::elRC4_128Bit);
    // After the password check, both the read settings and the user settings report 128 bits, not
    // the 40-bit default.
    EXPECT_EQ(doc->GetUserEncryptionSettings()->Level(),
              filters::TqzPDFEncryptionLevel::elRC4_128Bit);
    EXPECT_TRUE(
        doc->GetPermissions({}).Contains(filters::TqzUserPermissionsType::AllowDocAssembly));
    EXPECT_TRUE(doc->GetObject(3)->IsDict());
}

TEST_F(EncryptedBaseDocTest, WrongPasswordIsInvalidPassword) {
    QZ_REQUIRE_TOOLS("qpdf");
    try {
        Load(Bytes("rc4-128.pdf"), "wrong");
        FAIL() << "no exception";
    } catch (const core::ExInvalidPassword& e) {
        // The exception text is checked exactly.
        EXPECT_STREQ(e.what(), "Invalid password");
    }
}

// The stored /Contents of every signature dictionary below: DER-like bytes
// and the zeros a signer leaves unused.
const std::string kSignatureBytes =
    std::string("\x30\x82\x01\x0A\x06\x09\x2A\x86\x48\xFF\x00\x7F", 12) + std::string(25, '\0');

// The signature dictionaries the form's fields hold, in field order.
std::vector<core::TqzPDDictionary*> SignatureValues(TqzPDBaseDoc& doc) {
    // The static casts assume the layout SignedDocument writes: /AcroForm holds /Fields, and each
    // field's /V is a signature dictionary.
    std::vector<core::TqzPDDictionary*> values;
    const auto* form = static_cast<core::TqzPDDictionary*>(doc.GetDocRoot()->LookUp("AcroForm"));
    const auto* fields = static_cast<core::TqzPDArray*>(form->LookUp("Fields"));
    for (int32_t i = 0; i < fields->GetLength(); ++i) {
        const auto* field = static_cast<core::TqzPDDictionary*>(fields->Get(i));
        values.push_back(static_cast<core::TqzPDDictionary*>(field->LookUp("V")));
    }
    return values;
}

// The /Contents of the text annotation: an ordinary string.
std::string NoteContents(TqzPDBaseDoc& doc) {
    const auto* pages = static_cast<core::TqzPDDictionary*>(doc.GetDocRoot()->LookUp("Pages"));
    const auto* page = static_cast<core::TqzPDDictionary*>(
        static_cast<core::TqzPDArray*>(pages->LookUp("Kids"))->Get(0));
    const auto* annots = static_cast<core::TqzPDArray*>(page->LookUp("Annots"));
    // Index 3 is the first page's fourth annotation, the text note whose /Contents is an ordinary
    // encrypted string.
    return TextOf(static_cast<core::TqzPDDictionary*>(annots->Get(3))->LookUp("Contents"));
}

TEST_F(EncryptedBaseDocTest, SignatureContentsAreReadAsStored) {
    // qpdf leaves the /Contents of /Type /Sig dictionaries unencrypted, as
    // signers do; every other string is encrypted.
    QZ_REQUIRE_TOOLS("qpdf");
    const auto plain =
        dir_->Write("signed.pdf", qz::testing::SignedDocument(kSignatureBytes).Write());
    using qz::testing::QpdfEncryption;
    for (const QpdfEncryption level :
         {QpdfEncryption::Rc4_40, QpdfEncryption::Rc4_128, QpdfEncryption::Aes128}) {
        SCOPED_TRACE(static_cast<int>(level));
        // Each level overwrites the same output file, since each iteration reads it back before
        // the next one.
        const auto encrypted = dir_->File("signed-encrypted.pdf");
        qz::testing::QpdfTransform(plain, encrypted,
                                   qz::testing::QpdfEncryptArgs("", "owner", level));
        auto doc = Load(platform::ReadFileBytes(encrypted));
        const auto values = SignatureValues(*doc);
        ASSERT_EQ(values.size(), 3u);
        // The signature's /Contents reads back as the stored bytes, while /Reason in the same
        // dictionary is decrypted normally.
        EXPECT_EQ(TextOf(values[0]->LookUp("Contents")), kSignatureBytes);
        EXPECT_EQ(TextOf(values[0]->LookUp("Reason")), "Approved");
        // The note's /Contents is decrypted, showing the exception applies only to signature
        // dictionaries.
        EXPECT_EQ(NoteContents(*doc), "A note");
    }
}

TEST_F(EncryptedBaseDocTest, SignatureContentsAreWrittenUnencrypted) {
    // Every kind of signature dictionary keeps its /Contents as stored in an
    // encrypted output, and reads back so.
    QZ_REQUIRE_TOOLS("qpdf");
    using filters::TqzPDFEncryptionLevel;
    // Hex form of the signature bytes, used to find where the output stores them in the clear.
    const std::string hex = core::StringToHex2(kSignatureBytes);
    for (const TqzPDFEncryptionLevel level :
         {TqzPDFEncryptionLevel::elRC4_40Bit, TqzPDFEncryptionLevel::elAES_128Bit}) {
        SCOPED_TRACE(static_cast<int>(level));
        auto doc = Load(qz::testing::SignedDocument(kSignatureBytes).Write());
        auto settings = std::make_unique<filters::TqzEncryptionSettings>();
        settings->SetEnabled(true);
        settings->SetLevel(level);
        // Enabled settings at the given level make the save write an encrypted output.
        doc->SetUserEncryptionSettings(std::move(settings));
        doc->SetSaveOptions("%PDF-1.6\r\n", false, true, false, false, false, false, false, false);
        const auto out = dir_->File("signed-out.pdf");
        doc->SaveDocument(out);
        // qpdf's check must accept the encrypted output.
        EXPECT_TRUE(qz::testing::QpdfCheckPasses(out));
        std::string stored = platform::ReadFileBytes(out);
        // Uppercasing the whole output lets the search match hex digits written in either case.
        for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        size_t plainCopies = 0;
        for (size_t at = stored.find(hex); at != std::string::npos; at = stored.find(hex, at + 1))
            ++plainCopies;
        // Three plain copies, one for each of the three signature dictionaries that SignedDocument
        // makes.
        EXPECT_EQ(plainCopies, 3u);
        // qpdf reads the /Type /Sig one as stored too.
        const auto decrypted =
            qz::testing::RunProgram({"qpdf", "--decrypt", "--qdf", out.string(), "-"});
        std::string lowerHex = hex;
        for (char& c : lowerHex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(decrypted.out.find("/Contents <" + lowerHex + ">"), std::string::npos)
            << decrypted.Describe();

        auto again = Load(platform::ReadFileBytes(out));
        ASSERT_TRUE(again->GetIsEncrypted());
        // Every signature dictionary, not just the first, reads back with its stored /Contents and
        // a decrypted /Reason.
        for (core::TqzPDDictionary* value : SignatureValues(*again)) {
            EXPECT_EQ(TextOf(value->LookUp("Contents")), kSignatureBytes);
            EXPECT_EQ(TextOf(value->LookUp("Reason")), "Approved");
        }
        EXPECT_EQ(NoteContents(*again), "A note");
    }
}

TEST_F(BaseDocTest, OrdinaryStringsUnderOAndUAreEncrypted) {
    // Only the security handler's own /O and /U stay unencrypted: any other
    // dictionary's strings under those keys read back as they were.
    PdfBuilder b = MinimalDocument(1);
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Extra 6 0 R >>");
    // /Filter /NotAHandler keeps this dictionary from looking like a security handler's, so its /O
    // and /U are ordinary strings.
    b.Set(6, "<< /O (owner text) /U (user text) /Filter /NotAHandler >>");
    auto doc = Load(b.Write());
    auto settings = std::make_unique<filters::TqzEncryptionSettings>();
    settings->SetEnabled(true);
    settings->SetLevel(filters::TqzPDFEncryptionLevel::elRC4_128Bit);
    doc->SetUserEncryptionSettings(std::move(settings));
    doc->SetSaveOptions("%PDF-1.6\r\n", false, true, false, false, false, false, false, false);
    auto out = std::make_shared<platform::MemoryStream>();
    doc->SaveDocument(*out);

    auto again = Load(out->Bytes());
    ASSERT_TRUE(again->GetIsEncrypted());
    const auto* extra = static_cast<core::TqzPDDictionary*>(again->GetDocRoot()->LookUp("Extra"));
    // The strings read back as written, which needs them to have been encrypted on save and
    // decrypted on load.
    EXPECT_EQ(TextOf(extra->LookUp("O")), "owner text");
    EXPECT_EQ(TextOf(extra->LookUp("U")), "user text");
}

}  // namespace
}  // namespace qz::document
