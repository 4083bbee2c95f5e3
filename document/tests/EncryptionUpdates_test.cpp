// Every reader decrypts a file with its newest trailer's /Encrypt, so an
// update that encrypts otherwise (another key, encryption added or dropped)
// leaves what earlier revisions wrote unreadable: such a file is refused by
// name, in every cross-reference form, however many sections stand between.
// An update that writes the same encryption again is sound. Hostile files
// that name encryption dictionaries from thousands of trailers, or large or
// overlapping ones, cost reads bounded by their size.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDBaseExceptions.h"
#include "core/PDReader.h"
#include "core/PDXRef.h"
#include "document/PDBaseDoc.h"
#include "document/tests/DocumentTestSupport.h"
#include "filters/Registration.h"
#include "filters/StandardSecurity.h"
#include "testing/CountingStream.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

using qz::testing::MinimalDocument;
using qz::testing::PdfBuilder;
using qz::testing::WriteOptions;
using qz::testing::XrefForm;

// The file identifier the builder writes in every trailer.
constexpr const char* kBuilderFileId = "51A2B3C4D5E6F708192A3B4C5D6E7F80";

// An encryption dictionary, as PDF text, that the empty user password opens
// in a file of the builder's identifier: at `revision` (2: RC4 of 40 bits,
// 3: RC4 of 128, 4: AES-128) with the owner password `owner`, `extra`
// entries added inside.
std::string EncryptionDictionary(int32_t revision, const std::string& owner, const std::string& extra = "") {
    const std::string id = core::HexToByteArray(kBuilderFileId);
    const uint32_t keyLength = revision == 2 ? 5 : 16;
    filters::StandardKeyValues values{revision, keyLength, filters::ComputeOwnerValue(owner, "", revision, keyLength),
                                      "", -4, id, true};
    values.userValue = filters::ComputeUserValue(filters::ComputeFileKey(values, ""), revision, id);
    std::string dict = "<< /Filter /Standard /V " + std::to_string(revision == 2 ? 1 : revision == 3 ? 2 : 4) +
                       " /R " + std::to_string(revision) + " /Length " + std::to_string(keyLength * 8) + " /O <" +
                       core::StringToHex2(values.ownerValue) + "> /U <" + core::StringToHex2(values.userValue) +
                       "> /P -4";
    if (revision == 4) dict += " /CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF";
    return dict + extra + " >>";
}

const std::string kAes = EncryptionDictionary(4, "owner");
const std::string kAesOtherKey = EncryptionDictionary(4, "other");

// A one-page file (catalog 1) whose encryption dictionary is object 10,
// generation 1 (kept out of object streams, as an encryption dictionary
// must be).
PdfBuilder EncryptedDocument(const std::string& dict = kAes) {
    PdfBuilder b = MinimalDocument(1);
    b.Set(10, dict, 1);
    b.TrailerExtra("/Encrypt 10 1 R");
    return b;
}

// A file grown by updates written by hand, as a hostile producer could:
// objects appended anywhere, sections listing any offsets.
class UpdatedFile {
public:
    explicit UpdatedFile(std::string base, int32_t root = 1) : bytes_(std::move(base)), root_(root) {
        const size_t at = bytes_.rfind("startxref");
        previous_ = std::stoll(bytes_.substr(bytes_.find_first_of("0123456789", at)));
    }
    // Appends `text` and returns where it begins.
    size_t Append(const std::string& text) {
        const size_t at = bytes_.size();
        bytes_ += text;
        return at;
    }
    // Appends object `number` (generation 0) and returns its listing.
    core::TqzListedObject Object(uint32_t number, const std::string& body) {
        const size_t at = Append(std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
        return {number, static_cast<uint32_t>(at), 0};
    }
    // Appends a section listing `listed`, whose trailer names the catalog,
    // `encrypt` as /Encrypt (none when empty) and the section before.
    void Section(const std::vector<core::TqzListedObject>& listed, const std::string& encrypt) {
        const size_t at = Append("xref\n");
        for (const core::TqzListedObject& object : listed) {
            char line[64];
            std::snprintf(line, sizeof line, "%u 1\n%010u %05u n \n", object.number, object.offset,
                          object.generation);
            bytes_ += line;
        }
        bytes_ += "trailer\n<< /Size 100000 /Root " + std::to_string(root_) + " 0 R /ID [<" + std::string(kBuilderFileId) + "><" +
                  kBuilderFileId + ">]" + (encrypt.empty() ? "" : " /Encrypt " + encrypt) +
                  " /Prev " + std::to_string(previous_) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        previous_ = static_cast<int64_t>(at);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    int32_t root_;
    int64_t previous_ = 0;
};

class EncryptionUpdatesTest : public ::testing::Test {
protected:
    void SetUp() override { filters::RegisterFilters(); }

    // What loading `file` with the empty password gives: "encrypted",
    // "plain", or the message of the refusal.
    static std::string Outcome(std::shared_ptr<platform::Stream> file) {
        try {
            TqzPDBaseDoc doc;
            doc.LoadDocument(std::move(file), "");
            return doc.GetIsEncrypted() ? "encrypted" : "plain";
        } catch (const core::ExUnsupportedFeature& e) {
            return e.what();
        }
    }
};

TEST_F(EncryptionUpdatesTest, AnUpdateThatEncryptsOtherwiseIsRefusedInEveryForm) {
    const std::string changed = TqzPDBaseDoc::kEncryptionChangedByUpdate;
    const struct {
        const char* what;
        bool baseEncrypted;
        int32_t number;  // the /Encrypt the update writes and names; 0: none
        std::string dict;
        std::string outcome;
    } cases[] = {
        {"the same number, another key", true, 10, kAesOtherKey, changed},
        {"the same number, the same values", true, 10, kAes, "encrypted"},
        {"the same number, the same values and entries no handler reads", true, 10,
         EncryptionDictionary(4, "owner", " /EncryptMetadata true /Producer (another)"), "encrypted"},
        {"a new object, another key", true, 11, kAesOtherKey, changed},
        {"a new object, another method", true, 11, EncryptionDictionary(3, "owner"), changed},
        {"a new object, the same values", true, 11, kAes, "encrypted"},
        {"/Encrypt added to an unencrypted file", false, 10, kAes, changed},
        {"/Encrypt dropped", true, 0, "", changed},
        {"no encryption before or after", false, 0, "", "plain"},
    };
    for (const XrefForm form : {XrefForm::Table, XrefForm::Stream, XrefForm::Hybrid}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(static_cast<int>(form)));
            PdfBuilder b = c.baseEncrypted ? EncryptedDocument() : MinimalDocument(1);
            b.NewRevision();
            b.Set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
            if (c.number != 0) {
                b.Set(c.number, c.dict, 1);
                b.TrailerExtra("/Encrypt " + std::to_string(c.number) + " 1 R");
            }
            EXPECT_EQ(Outcome(MemoryFile(b.Write({.form = form}))), c.outcome);
        }
    }
}

TEST_F(EncryptionUpdatesTest, AnEarlierEncryptThatLeadsToNoDictionaryIsNone) {
    // A reference to no object is null, and an object that is no
    // dictionary encrypts nothing: the first revision was written plain,
    // so the file is sound while the newest is plain too, and changed by an
    // update that encrypts it.
    const std::string changed = TqzPDBaseDoc::kEncryptionChangedByUpdate;
    const struct {
        const char* what;
        const char* earlier;  // the first revision's /Encrypt entry
        bool newestEncrypted;
        std::string outcome;
    } cases[] = {
        {"a reference to no object", "/Encrypt 99 0 R", false, "plain"},
        {"null", "/Encrypt null", false, "plain"},
        {"a reference to a number", "/Encrypt 11 0 R", false, "plain"},
        {"a number", "/Encrypt 7", false, "plain"},
        {"a reference to no object, the update encrypting", "/Encrypt 99 0 R", true, changed},
        {"a reference to a number, the update encrypting", "/Encrypt 11 0 R", true, changed},
    };
    for (const XrefForm form : {XrefForm::Table, XrefForm::Stream, XrefForm::Hybrid}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", form " + std::to_string(static_cast<int>(form)));
            PdfBuilder b = MinimalDocument(1);
            b.Set(11, "42");
            b.TrailerExtra(c.earlier);
            b.NewRevision();
            b.Set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
            if (c.newestEncrypted) {
                b.Set(10, kAes, 1);
                b.TrailerExtra("/Encrypt 10 1 R");
            }
            EXPECT_EQ(Outcome(MemoryFile(b.Write({.form = form}))), c.outcome);
        }
    }
}

TEST_F(EncryptionUpdatesTest, AnEarlierTrailerCutShortTellsOnlyTheEncryptionItNames) {
    // The first revision's trailer cut short, and an update appended after
    // what is left, its section leading back to the first one's: the cut
    // trailer runs on into the update's bytes, so its /ID and the lack of
    // an /Encrypt are no revision's; the file is read with the update's
    // encryption, as other readers read it.
    const std::string base = EncryptedDocument().Write();
    const std::string previous = base.substr(base.find_first_of("0123456789", base.rfind("startxref")));
    const size_t trailer = base.rfind("trailer");
    const struct {
        const char* what;
        size_t keep;
    } cuts[] = {
        {"inside its /ID", base.find("/ID", trailer) + 9},
        {"before its /Encrypt", base.find("/Encrypt", trailer)},
        {"inside its /Encrypt", base.find("/Encrypt", trailer) + 11},
        {"after its dictionary", base.find(">>", trailer) + 2},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        std::string file = base.substr(0, c.keep) + "\n";
        const size_t font = file.size();
        file += "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", font);
        const size_t xref = file.size();
        file += std::string("xref\n0 1\n0000000000 65535 f \n3 1\n") + line + "trailer\n<< /Size 11 /Root 1 0 R /ID [<" +
                kBuilderFileId + "><" + kBuilderFileId + ">] /Encrypt 10 1 R /Prev " +
                previous.substr(0, previous.find_first_not_of("0123456789")) + " >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
        EXPECT_EQ(Outcome(MemoryFile(file)), "encrypted");
    }
}

TEST_F(EncryptionUpdatesTest, SoundUpdatesOfEncryptedFilesOpen) {
    // Updates that keep the encryption, in files whose sections are read
    // otherwise than one after another: a first-page section leading
    // forward to the rest of a linearized file (whose trailer names no
    // /Encrypt), and an update whose earlier section is damaged, so that
    // the table is rebuilt.
    PdfBuilder linearized = MinimalDocument(1);
    linearized.Set(10, kAes, 1);
    const qz::testing::PdfFile numbering = linearized.Build({.form = XrefForm::Linearized});
    const std::string encrypt = std::to_string(numbering.Number(10)) + " 1 R";
    const std::string root = std::to_string(numbering.Number(1)) + " 0 R";
    linearized.TrailerExtra("/Encrypt " + encrypt);
    std::string base = linearized.Write({.form = XrefForm::Linearized});
    // The rest of the file, which the first-page section leads forward to,
    // names the catalog but no encryption; only its "startxref" follows.
    const size_t mainTrailer = base.rfind("trailer\n<<");
    ASSERT_NE(mainTrailer, std::string::npos);
    base.insert(mainTrailer + 10, " /Root " + root);
    UpdatedFile updated(base, numbering.Number(1));
    updated.Section({updated.Object(static_cast<uint32_t>(numbering.Number(3)), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")},
                    encrypt);
    EXPECT_EQ(Outcome(MemoryFile(updated.Bytes())), "encrypted");

    PdfBuilder damaged = EncryptedDocument();
    damaged.NewRevision();
    damaged.Set(10, kAes, 1);
    damaged.TrailerExtra("/Encrypt 10 1 R");
    const qz::testing::PdfFile intact = damaged.Build();
    // Bytes before the first section: the update's /Prev leads into it.
    WriteOptions options;
    options.damage.inject = {{intact.sections.front(), "(junk)"}};
    TqzPDBaseDoc doc;
    doc.LoadDocument(MemoryFile(damaged.Write(options)), "");
    EXPECT_TRUE(doc.GetReader()->GetXRef()->IsReconstructed());
    EXPECT_TRUE(doc.GetIsEncrypted());
}

TEST_F(EncryptionUpdatesTest, ManyUpdatesCostBoundedReads) {
    // Sections far past what sound files have, naming encryption
    // dictionaries that are large, many, or inside one another: each
    // dictionary is read once, and the bytes read stay a small multiple of
    // the file's size (reading a dictionary again for each trailer that
    // names it would read it thousands of times).
    constexpr int32_t kSections = 1100;
    const std::string base = EncryptedDocument().Write();
    const std::string unchecked = TqzPDBaseDoc::kEncryptionUpdatesUnchecked;
    struct Case {
        const char* what;
        std::string bytes;
        std::string outcome;
    };
    std::vector<Case> cases;
    {
        // One large dictionary of the same values, named by every trailer
        // but the newest, which names the file's own.
        std::string pad;
        for (int32_t k = 0; k < 50000; ++k) pad += "0 ";
        UpdatedFile file(base);
        const core::TqzListedObject large = file.Object(20, EncryptionDictionary(4, "owner", " /Pad [" + pad + "]"));
        file.Section({large}, "20 0 R");
        for (int32_t k = 0; k < kSections; ++k) file.Section({}, "20 0 R");
        file.Section({}, "10 1 R");
        cases.push_back({"thousands of trailers naming one large dictionary", file.Bytes(), "encrypted"});
    }
    {
        // Another key, thousands of sections before the newest.
        UpdatedFile file(base);
        file.Section({file.Object(11, kAesOtherKey)}, "11 0 R");
        for (int32_t k = 0; k < kSections; ++k) file.Section({}, "11 0 R");
        cases.push_back({"another key behind thousands of sections", file.Bytes(),
                         TqzPDBaseDoc::kEncryptionChangedByUpdate});
    }
    {
        // The same values under a new number in each update, more than are
        // read.
        UpdatedFile file(base);
        for (uint32_t n = 0; n <= core::kMaxEarlierEncryptDictionaries; ++n) {
            const uint32_t number = 100 + n;
            file.Section({file.Object(number, kAes)}, std::to_string(number) + " 0 R");
        }
        cases.push_back({"more dictionaries than are read", file.Bytes(), unchecked});
    }
    {
        // Dictionaries of the same values each inside a string of the one
        // before: each read takes in all the others.
        constexpr int32_t kNested = 200;
        // kAes without its closing ">>", each object's string closed after
        // the objects inside it.
        const std::string entries = kAes.substr(0, kAes.rfind(">>"));
        std::string text;
        for (int32_t k = 0; k < kNested; ++k)
            text += std::to_string(200 + k) + " 0 obj\n" + entries + " /Pad (" + std::string(1000, 'x');
        for (int32_t k = 0; k < kNested; ++k) text += ") >>";
        text += "\nendobj\n";
        UpdatedFile file(base);
        const size_t at = file.Append(text);
        for (int32_t k = 0; k < kNested; ++k) {
            const std::string number = std::to_string(200 + k);
            const size_t offset = text.find(number + " 0 obj");
            file.Section({{static_cast<uint32_t>(200 + k), static_cast<uint32_t>(at + offset), 0}},
                         number + " 0 R");
        }
        file.Section({}, "10 1 R");
        cases.push_back({"dictionaries inside one another", file.Bytes(), unchecked});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto counting = std::make_shared<qz::testing::CountingStream>(c.bytes);
        EXPECT_EQ(Outcome(counting), c.outcome);
        EXPECT_LT(counting->bytesRead, 4 * static_cast<int64_t>(c.bytes.size()));
    }
}

}  // namespace
}  // namespace qz::document
