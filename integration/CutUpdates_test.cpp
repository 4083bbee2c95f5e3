// Files of two revisions whose update was cut short, as an interrupted
// incremental save leaves them, cut where the cut changes what can be read:
// inside the update's new content, inside a new encryption dictionary, in its
// section, its trailer and its "startxref". Each is read for its text,
// stamped in full, saved as an update and merged first, as the tools do:
// each gives the words of the newest whole revision (the update's once a
// trailer after its objects shows how they were encrypted) and keeps the
// /ID of the newest whole trailer, or is refused for its encryption; never
// a page without words. (The tools name the file of a refusal:
// EncryptedSaves_test.) The inputs: a file with cross-reference tables, one
// whose update is a cross-reference stream, and one qpdf encrypted (RC4)
// whose update is encrypted with its key, with the key of another
// encryption dictionary the update brings or names in its trailer, or is
// plain and names no encryption.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "component/PDFDocument.h"
#include "core/Conversions.h"
#include "document/PDBaseDoc.h"
#include "filters/RC4.h"
#include "filters/StandardSecurity.h"
#include "integration/ComponentSaves.h"
#include "integration/Fixtures.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;
using testing::QpdfEncryption;

constexpr const char* kOlder = "OLDWORDS";
constexpr const char* kNewer = "NEWWORDS";
// The builder's page content object of a one-page file.
constexpr int32_t kContent = 5;

std::string Group(const std::string& pattern, const std::string& text, size_t from = 0) {
    const auto found = testing::Regex(pattern).Search(text.substr(from));
    if (!found) throw std::runtime_error("no " + pattern);
    return (*found)[1];
}

std::string Rc4(const std::string& key, const std::string& data) {
    filters::TqzRC4Data state;
    filters::RC4Init(state, reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
    std::string out(data.size(), '\0');
    filters::RC4Crypt(state, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                      reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// `plain` as qpdf encrypts it (RC4-128, no object streams), made in `dir`.
std::string QpdfRc4(testing::TempDir& dir, const std::string& plain) {
    const fs::path plainPath = dir.Write("plain.pdf", plain);
    const fs::path rc4Path = dir.File("rc4.pdf");
    std::vector<std::string> args = {"--object-streams=disable"};
    for (const std::string& a : testing::QpdfEncryptArgs("", "owner", QpdfEncryption::Rc4_128)) args.push_back(a);
    testing::QpdfTransform(plainPath, rc4Path, args);
    return platform::ReadFileBytes(rc4Path);
}

// How an update of a file qpdf encrypted (RC4-128) writes its page's new
// content.
enum class Rc4Update {
    SameKey,       // under the file's key, naming the file's /Encrypt
    NewKey,        // under the key of a new encryption dictionary of another /P, an object of its own
    NewKeyDirect,  // the same, the dictionary standing in the update's trailer
    Dropped,       // plain, its trailer naming no /Encrypt
};

// `encrypted`, a one-page file qpdf encrypted with RC4-128 and no object
// streams, with an update that gives its page new content as `how` says,
// appended to `base` (`encrypted` itself, or what is left of it when cut).
// The update's trailer names /Encrypt before its other entries.
std::string Rc4Updated(const std::string& encrypted, Rc4Update how, std::optional<std::string> base = std::nullopt) {
    const size_t trailer = encrypted.rfind("trailer");
    const std::string encrypt = Group(R"(/Encrypt (\d+) 0 R)", encrypted, trailer);
    const std::string root = Group(R"(/Root (\d+) 0 R)", encrypted, trailer);
    const std::string id = Group(R"(/ID \[<([0-9a-fA-F]+)>)", encrypted, trailer);
    const std::string previous = Group(R"(startxref\s+(\d+))", encrypted, trailer);
    const std::string content = Group(R"(/Contents (\d+) 0 R)", encrypted);
    const size_t dictAt = encrypted.find("\n" + encrypt + " 0 obj\n") + 1;
    const std::string dict = encrypted.substr(encrypted.find("<<", dictAt),
                                              encrypted.find("endobj", dictAt) - encrypted.find("<<", dictAt));
    filters::StandardKeyValues values;
    values.revision = 3;
    values.keyLength = 16;
    values.ownerValue = core::HexToByteArray(Group(R"(/O <([0-9a-fA-F]+)>)", dict));
    values.permissions = std::stoi(Group(R"(/P (-?\d+))", dict));
    values.fileID = core::HexToByteArray(id);
    const bool newKey = how == Rc4Update::NewKey || how == Rc4Update::NewKeyDirect;
    std::string newDict;
    if (newKey) {
        values.permissions = values.permissions == -3904 ? -44 : -3904;
        newDict = testing::Regex(R"(/P -?\d+)").ReplaceAll(dict, "/P " + std::to_string(values.permissions));
        while (!newDict.empty() && std::isspace(static_cast<unsigned char>(newDict.back()))) newDict.pop_back();
    }
    const std::string fileKey = filters::ComputeFileKey(values, "");
    const std::string page = testing::MarkerPageContent(kNewer, 1);
    const uint32_t contentNumber = static_cast<uint32_t>(std::stoul(content));
    const std::string data = how == Rc4Update::Dropped
                                 ? page
                                 : Rc4(filters::ObjectKey(fileKey, filters::CryptMethod::RC4, contentNumber, 0), page);
    std::string pdf = base.value_or(encrypted);
    std::string lines = "xref\n0 1\n0000000000 65535 f \n";
    const auto add = [&](const std::string& number, const std::string& body) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        lines += number + " 1\n" + line;
        pdf += number + " 0 obj\n" + body + "\nendobj\n";
    };
    add(content, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    const std::string newEncrypt = "900";
    if (how == Rc4Update::NewKey) add(newEncrypt, newDict);
    const std::string entry = how == Rc4Update::SameKey       ? "/Encrypt " + encrypt + " 0 R "
                              : how == Rc4Update::NewKey       ? "/Encrypt " + newEncrypt + " 0 R "
                              : how == Rc4Update::NewKeyDirect ? "/Encrypt " + newDict + " "
                                                               : std::string();
    const size_t xref = pdf.size();
    pdf += lines + "trailer\n<< " + entry + "/Size 901 /Root " + root + " 0 R /ID [<" + id + "> <" + id + ">] /Prev " +
           previous + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// What a cut input must give.
enum class Reads { Older, Newer, Refused };

// The shapes of update, each cut at the same points.
enum Kind { kPlain, kSameKey, kNewKey, kNewKeyDirect, kDropped, kKinds };

struct CutPoint {
    const char* name;
    std::optional<size_t> at;  // where the file ends; none: the shape has no such point
    Reads reads[kKinds];       // by Kind
};

// The points of `whole` the cuts are made at; `update` is where the
// update's new content object begins. The update's objects are read once
// a trailer after them shows how they were encrypted: a whole one, or one
// the file ends inside whose /Encrypt another entry follows.
std::vector<CutPoint> CutPoints(const std::string& whole, size_t update) {
    const auto found = [&whole](const std::string& what, size_t from, size_t past = 0) -> std::optional<size_t> {
        const size_t at = whole.find(what, from);
        return at == std::string::npos ? std::nullopt : std::optional<size_t>(at + past);
    };
    const size_t afterContent = whole.find("endobj", update) + 7;
    // The update's table, or its cross-reference stream's header.
    size_t section = whole.rfind("\nxref\n");
    section = section != std::string::npos ? section + 1 : whole.rfind("\n", whole.rfind(" 0 obj", whole.rfind("/XRef"))) + 1;
    const size_t keyword = whole.rfind("startxref");
    const std::optional<size_t> trailer = found("trailer", afterContent);
    const std::optional<size_t> newEncrypt = found("\n900 0 obj", afterContent, 1);
    const auto in = [&](std::optional<size_t> from, const std::string& what, size_t past) {
        return from ? found(what, *from, past) : std::nullopt;
    };
    using enum Reads;
    return {
        {"inside the new content", whole.find("stream", update) + 20, {Older, Older, Older, Older, Older}},
        {"inside the new encryption dictionary, before /O", in(newEncrypt, "/Filter", 10),
         {Older, Older, Older, Older, Older}},
        {"inside the new encryption dictionary, after /O", in(newEncrypt, "/U", 0), {Older, Older, Older, Older, Older}},
        {"inside the update's section", section + 12, {Older, Older, Older, Older, Older}},
        // Its objects all stand before it, and its dictionary is whole.
        {"inside the stream keyword after the cross-reference stream's dictionary",
         found(">>\nstream", section, 5), {Newer, Newer, Refused, Refused, Refused}},
        {"inside the trailer's /Encrypt", in(trailer, "/Encrypt", 13), {Older, Older, Older, Older, Older}},
        {"inside the trailer's /ID, after its /Encrypt", in(trailer, "/ID", 9), {Older, Newer, Refused, Refused, Older}},
        {"at the trailer's end", in(trailer, ">>\nstartxref", 0), {Older, Newer, Refused, Refused, Older}},
        {"before startxref", keyword, {Newer, Newer, Refused, Refused, Refused}},
        {"inside startxref's number", keyword + 11, {Newer, Newer, Refused, Refused, Refused}},
    };
}

struct Shape {
    const char* name;
    std::string whole;
    Kind kind;
};

// The words of `text` among the two revisions'.
std::string WordsOf(const std::string& text) {
    const bool older = text.find(kOlder) != std::string::npos;
    const bool newer = text.find(kNewer) != std::string::npos;
    return older && newer ? "both" : older ? kOlder : newer ? kNewer : "none";
}

// The text our reader finds on page 1 of `pdf`; throws where it refuses
// the file.
std::string PageText(const fs::path& pdf) {
    TqzPDFDocument component;
    if (!component.LoadFromFile(pdf, "")) throw std::runtime_error("not loaded");
    const auto lines = component.ExtractTextFromPage(1, false);
    std::string text;
    for (int32_t i = 0; lines != nullptr && i < lines->GetCount(); ++i) text += platform::Utf16ToUtf8(lines->Get(i)) + "\n";
    return text;
}

// The first string of the first /ID in `text`, in lower case; empty when none.
std::string FirstId(const std::string& text) {
    const auto found = testing::Regex(R"(/ID *\[ *<([0-9a-fA-F]+)>)").Search(text);
    std::string id = found ? (*found)[1] : std::string();
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

// That of the newest trailer qpdf reads in `pdf`.
std::string NewestId(const fs::path& pdf) {
    return FirstId(testing::RunProgram({"qpdf", "--show-object=trailer", pdf.string()}).out);
}

TEST(CutUpdates, EachCutGivesTheNewestWholeRevisionOrIsRefused) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext");
    testing::TempDir dir("qz-cut-updates");
    testing::PdfBuilder b = testing::MinimalDocument(1, kOlder);
    const std::string older = b.Write();
    b.NewRevision();
    b.SetStream(kContent, "<< >>", testing::MarkerPageContent(kNewer, 1));
    const std::string rc4 = QpdfRc4(dir, older);
    const Shape shapes[] = {
        {"tables", b.Write(), kPlain},
        {"an update by cross-reference stream", b.Write({.form = testing::XrefForm::Stream}), kPlain},
        {"RC4, the update under the file's key", Rc4Updated(rc4, Rc4Update::SameKey), kSameKey},
        {"RC4, the update under a new dictionary's key", Rc4Updated(rc4, Rc4Update::NewKey), kNewKey},
        {"RC4, the update under the key of a dictionary in its trailer", Rc4Updated(rc4, Rc4Update::NewKeyDirect),
         kNewKeyDirect},
        {"RC4, the update plain and naming no encryption", Rc4Updated(rc4, Rc4Update::Dropped), kDropped},
    };
    const fs::path other = dir.Write("other.pdf", testing::MinimalDocument(1, "OTHERFILE").Write());
    int32_t made = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const bool encrypted = shape.whole.find("/Encrypt") != std::string::npos;
        const size_t update = shape.whole.find("startxref");
        const size_t contentAt = encrypted
                                     ? shape.whole.find(Group(R"(/Contents (\d+) 0 R)", shape.whole) + " 0 obj", update)
                                     : shape.whole.find(std::to_string(kContent) + " 0 obj", update);
        ASSERT_NE(contentAt, std::string::npos);
        for (const CutPoint& cut : CutPoints(shape.whole, contentAt)) {
            if (!cut.at) continue;
            SCOPED_TRACE(cut.name);
            const Reads want = cut.reads[shape.kind];
            const std::string wanted = want == Reads::Older ? kOlder : kNewer;
            const fs::path in = dir.Write("in-" + std::to_string(made++) + ".pdf", shape.whole.substr(0, *cut.at));

            std::string words;
            try {
                words = PageText(in);
            } catch (const std::exception& e) {
                EXPECT_EQ(want, Reads::Refused) << e.what();
                EXPECT_NE(std::string(e.what()).find("encryption"), std::string::npos) << e.what();
                continue;
            }
            if (want == Reads::Refused) {
                ADD_FAILURE() << "read: " << words;
                continue;
            }
            EXPECT_EQ(WordsOf(words), wanted);

            const fs::path stamped = dir.File("stamped-" + std::to_string(made++) + ".pdf");
            Stamp(in, stamped);
            const fs::path updated = dir.File("updated-" + std::to_string(made++) + ".pdf");
            {
                TqzPDFDocument component;
                ASSERT_TRUE(component.LoadFromFile(in, ""));
                component.GetDocInfo()->SetTitle("Updated");
                component.SaveToFile(updated, true, false);
            }
            const fs::path merged = dir.File("merged-" + std::to_string(made++) + ".pdf");
            MergeLikeTheWindow({in, other}, merged);
            for (const fs::path& out : {stamped, updated, merged}) {
                SCOPED_TRACE(out.filename().string());
                EXPECT_EQ(WordsOf(testing::PdfToText(out)), wanted);
                const testing::QpdfCheckResult check = testing::QpdfCheck(out);
                EXPECT_TRUE(check.ok) << check.output;
                // A merge's output is a new file, of an identifier of its own.
                if (out != merged) {
                    EXPECT_EQ(NewestId(out), FirstId(shape.whole));
                }
            }
        }
    }
}

// An encrypted file whose first trailer was cut short, with an intact
// update appended after what is left: the cut trailer runs on into the
// update's bytes, and tells nothing of how the first revision was
// encrypted but the /Encrypt it still names; the file is read with the
// update's encryption, as pdftotext and qpdf read it.
TEST(CutUpdates, AnUpdateAfterAFirstTrailerCutShortIsRead) {
    QZ_REQUIRE_TOOLS("qpdf");
    testing::TempDir dir("qz-cut-first");
    const std::string rc4 = QpdfRc4(dir, testing::MinimalDocument(1, kOlder).Write());
    const size_t trailer = rc4.rfind("trailer");
    for (const std::string& at : {std::string("/ID"), std::string("/Encrypt"), std::string(">>")}) {
        for (const size_t past : {size_t{0}, size_t{9}}) {
            const size_t keep = rc4.find(at, trailer) + past;
            SCOPED_TRACE(keep);
            const fs::path in = dir.Write("in.pdf", Rc4Updated(rc4, Rc4Update::SameKey, rc4.substr(0, keep) + "\n"));
            EXPECT_EQ(WordsOf(PageText(in)), kNewer);
        }
    }
}

// An encrypted file of one revision cut anywhere in its trailer, before
// or inside its /Encrypt entry too: its words, or a refusal that names the
// encryption, never a page read with no key.
TEST(CutUpdates, AnEncryptedFileCutInItsTrailerIsReadOrRefused) {
    QZ_REQUIRE_TOOLS("qpdf");
    testing::TempDir dir("qz-cut-trailer");
    const std::string rc4 = QpdfRc4(dir, testing::MinimalDocument(1, kOlder).Write());
    const size_t trailer = rc4.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos);
    int32_t refused = 0;
    for (size_t end = trailer + 8; end < rc4.size(); ++end) {
        SCOPED_TRACE(end);
        const fs::path in = dir.Write("cut.pdf", rc4.substr(0, end));
        std::string words;
        try {
            words = PageText(in);
        } catch (const std::exception& e) {
            // Cut just past "trailer", no table is left to read at all.
            if (std::string(e.what()).find("encryption") != std::string::npos) ++refused;
            continue;
        }
        EXPECT_EQ(WordsOf(words), kOlder);
    }
    // The cuts before /Encrypt is whole leave no way to the key.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qz::integration
