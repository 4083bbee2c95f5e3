// The action dictionaries of new links and the embedded files of new file
// attachments: destinations turned to PDF's y on a copy, one embedded copy
// per file, one /T and one /F, and files refused before anything joins.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Limits.h"
#include "core/PDNull.h"
#include "document/PDAction.h"
#include "document/PDDestination.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/tests/PageAnnotTestSupport.h"
#include "platform/Streams.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

namespace fs = std::filesystem;
using document::TqzPageDisplayOptions;
using testing::BytesOf;
using testing::Keys;
using testing::NameOf;
using testing::Number;
using testing::StreamData;

class Files : public testing::PageAnnotsTest {
protected:
    // A destination on this document's page 1.
    std::unique_ptr<document::TqzPDDestination> Destination(TqzPageDisplayOptions option, double left, double top,
                                                            double right, double bottom) {
        auto destination =
            std::make_unique<document::TqzPDDestination>(doc_.get(), page_, option, nullptr);
        destination->SetRect(left, top, right, bottom);
        return destination;
    }
    // The written /D: numbers as numbers, names as "/Name", the page as "page",
    // null as "null".
    static std::vector<std::string> DestText(core::TqzPDDictionary& action) {
        std::vector<std::string> text;
        auto* dest = static_cast<core::TqzPDArray*>(action.LookUp("D"));
        if (dest == nullptr || !dest->IsArray()) return {"<no /D>"};
        for (int32_t i = 0; i < dest->GetLength(); ++i) {
            const core::TqzPDBaseObject* entry = dest->GetRefObj(i);
            if (entry->IsIndirectRef()) {
                text.push_back("page " + std::to_string(entry->GetObjNumber()));
            } else if (entry->IsName()) {
                text.push_back("/" + NameOf(entry));
            } else if (entry->IsNull()) {
                text.push_back("null");
            } else {
                text.push_back(core::FloatToStringLocale(Number(entry)));
            }
        }
        return text;
    }

    qz::testing::TempDir dir_{"qz-annot-files"};
};

TEST_F(Files, GoToDestinationsArePageSpaceAndTheDestinationStaysAsItWas) {
    struct Case {
        TqzPageDisplayOptions option;
        double left, top, right, bottom;
        std::vector<std::string> dest;
    };
    const std::vector<Case> cases = {
        {TqzPageDisplayOptions::FitZoom, 50, 100, 1.5, 0, {"page 3", "/XYZ", "50", "692", "1.5"}},
        {TqzPageDisplayOptions::FitRect, 10, 100, 300, 300, {"page 3", "/FitR", "10", "492", "300", "692"}},
        {TqzPageDisplayOptions::FitHeight, 0, 100, 0, 0, {"page 3", "/FitH", "692"}},
        {TqzPageDisplayOptions::FitAll, 0, 0, 0, 0, {"page 3", "/Fit"}},
        // A page alone is no destination.
        {TqzPageDisplayOptions::None, 0, 0, 0, 0, {"page 3", "/XYZ", "null", "null", "null"}},
    };
    for (const Case& c : cases) {
        document::TqzPDGoToAction action(Destination(c.option, c.left, c.top, c.right, c.bottom));
        // Written twice, the same: the destination is not changed in place.
        for (int32_t pass = 0; pass < 2; ++pass) {
            std::unique_ptr<core::TqzPDDictionary> dict = annots_->CreateActionDict(action);
            EXPECT_EQ(Keys(*dict), (std::vector<std::string>{"Type", "S", "D"}));
            EXPECT_EQ(NameOf(dict->LookUp("S")), "GoTo");
            EXPECT_EQ(DestText(*dict), c.dest) << static_cast<int>(c.option) << " pass " << pass;
        }
    }
}

TEST_F(Files, OtherActionsWriteTheirKindsEntries) {
    document::TqzPDGoToRemoteAction remote(Destination(TqzPageDisplayOptions::FitAll, 0, 0, 0, 0));
    remote.SetPageNum(2);  // the component's page 3
    remote.SetFileName("other.pdf");
    std::unique_ptr<core::TqzPDDictionary> dict = annots_->CreateActionDict(remote);
    EXPECT_EQ(DestText(*dict), (std::vector<std::string>{"2", "/Fit"}));
    EXPECT_EQ(BytesOf(dict->LookUp("F")), "other.pdf");

    document::TqzPDLaunchAction launch;
    launch.SetApplicationToLaunch("viewer");
    launch.SetLaunchActionType(document::TqzLaunchActionType::ltOpen);
    dict = annots_->CreateActionDict(launch);
    auto* win = static_cast<core::TqzPDDictionary*>(dict->LookUp("Win"));
    ASSERT_TRUE(win != nullptr && win->IsDict());
    EXPECT_EQ(BytesOf(win->LookUp("O")), "open");

    const std::vector<std::pair<document::TqzFormSubmitFormat, double>> formats = {
        {document::TqzFormSubmitFormat::fsfXML, 32},
        {document::TqzFormSubmitFormat::fsfFDF, 0},
        {document::TqzFormSubmitFormat::fsfHTML, 4},
    };
    for (const auto& [format, flags] : formats) {
        document::TqzPDSubmitFormAction submit;
        submit.SetURL("https://example.com/submit");
        submit.SetFormat(format);
        dict = annots_->CreateActionDict(submit);
        EXPECT_EQ(NameOf(dict->LookUp("S")), "SubmitForm");
        EXPECT_EQ(Number(dict->LookUp("Flags")), flags);
    }
    document::TqzPDResetFormAction reset;
    EXPECT_EQ(Number(annots_->CreateActionDict(reset)->LookUp("Flags")), 0);
}

TEST_F(Files, TheFileIsEmbeddedUnderItsBaseName) {
    // A name from Windows: its folders are split off at "\" too.
    const std::string bytes = std::string("first line\r\n\0binary\xff", 20);
    const fs::path file = dir_.Write("C:\\docs\\report.txt", bytes);
    TqzPDFileAttachmentAnnot attachment;
    attachment.SetFileName(file.string());
    const uint32_t before = LastNumber();
    std::unique_ptr<core::TqzPDIndirectRef> ref = annots_->CreateFileSpec(attachment);
    EXPECT_EQ(ref->GetObjNumber(), before + 1);
    core::TqzPDDictionary* spec = Dict(ref->GetObjNumber());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(Keys(*spec), (std::vector<std::string>{"Type", "F", "UF", "EF"}));
    EXPECT_EQ(NameOf(spec->LookUp("Type")), "Filespec");
    EXPECT_EQ(BytesOf(spec->LookUp("F")), "report.txt");
    EXPECT_EQ(BytesOf(spec->LookUp("UF")), "report.txt");
    auto* files = static_cast<core::TqzPDDictionary*>(spec->LookUp("EF"));
    ASSERT_TRUE(files != nullptr && files->IsDict());
    core::TqzPDBaseObject* embedded = files->LookUp("F");
    ASSERT_TRUE(embedded != nullptr && embedded->IsStream());
    EXPECT_EQ(StreamData(embedded), bytes);
    core::TqzPDDictionary& streamDict = *static_cast<core::TqzPDStream*>(embedded)->GetDict();
    EXPECT_EQ(Number(streamDict.LookUp("Length")), 20);
    auto* params = static_cast<core::TqzPDDictionary*>(streamDict.LookUp("Params"));
    ASSERT_TRUE(params != nullptr && params->IsDict());
    EXPECT_EQ(Keys(*params), (std::vector<std::string>{"CreationDate", "ModDate", "Size"}));
    EXPECT_EQ(Number(params->LookUp("Size")), 20);
}

TEST_F(Files, ANameBeyondAsciiIsUnicodeUnderUF) {
    const fs::path file = dir_.Write("r\xC3\xA9sum\xC3\xA9.txt", "cv");  // "résumé.txt" in UTF-8
    TqzPDFileAttachmentAnnot attachment;
    attachment.SetFileName(file.string());
    std::unique_ptr<core::TqzPDIndirectRef> ref = annots_->CreateFileSpec(attachment);
    core::TqzPDDictionary* spec = Dict(ref->GetObjNumber());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(BytesOf(spec->LookUp("F")), "r\xE9sum\xE9.txt");
    auto* unicode = static_cast<core::TqzPDString*>(spec->LookUp("UF"));
    ASSERT_TRUE(unicode != nullptr && unicode->IsString() && unicode->IsHexString());
    EXPECT_EQ(unicode->GetString(), "FEFF007200E900730075006D00E9002E007400780074");
}

TEST_F(Files, AttachmentsShareOneCopyOfAFileAndKeepOneTitleAndTheirFlags) {
    const fs::path file = dir_.Write("notes.txt", "some notes");
    const auto attach = [&](const std::string& author) {
        TqzPDFileAttachmentAnnot attachment;
        attachment.SetRect(core::TqzPDRect(10, 10, 30, 30));
        attachment.SetFileName(file.string());
        attachment.SetTitle("Title");
        attachment.SetAuthor(author);
        attachment.SetSubject("Subject");
        attachment.SetFlags({TqzPDAnnotFlag::afPrint});
        attachment.SetAttachmentIcon(TqzFileAttachmentIcon::faPaperclip);
        annots_->InsertAnnotation(attachment);
        return LastAnnot();
    };
    core::TqzPDDictionary* first = attach("Author");
    core::TqzPDDictionary* second = attach("");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (core::TqzPDDictionary* dict : {first, second}) {
        const std::vector<std::string> keys = Keys(*dict);
        for (const char* key : {"Type", "T", "F"}) EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << key;
        EXPECT_EQ(NameOf(dict->LookUp("Subtype")), "FileAttachment");
        EXPECT_EQ(NameOf(dict->LookUp("Name")), "Paperclip");
        EXPECT_EQ(Number(dict->LookUp("F")), 4) << "the caller's flags stay";
        EXPECT_EQ(testing::Numbers(dict->LookUp("C")), (std::vector<double>{1, 0, 0})) << "the icon colour";
        EXPECT_TRUE(static_cast<core::TqzPDString*>(dict->LookUp("Subj"))->IsHexString());
    }
    EXPECT_EQ(static_cast<core::TqzPDString*>(first->LookUp("T"))->GetHexToString(), "Author");
    EXPECT_EQ(BytesOf(second->LookUp("T")), "Title") << "without an author, the title";
    core::TqzPDBaseObject* firstSpec = first->LookupRefObj("FS");
    core::TqzPDBaseObject* secondSpec = second->LookupRefObj("FS");
    ASSERT_TRUE(firstSpec->IsIndirectRef() && secondSpec->IsIndirectRef());
    EXPECT_EQ(firstSpec->GetObjNumber(), secondSpec->GetObjNumber());
    ASSERT_EQ(doc_->GetFileSpecList().size(), 1U);
    EXPECT_EQ(doc_->GetFileSpecList()[0].FileName, file.string());

    // One embedded copy in the saved file too.
    const std::string saved = testing::SavedBytes(*doc_);
    size_t copies = 0;
    for (size_t at = saved.find("/Filespec"); at != std::string::npos; at = saved.find("/Filespec", at + 1)) ++copies;
    EXPECT_EQ(copies, 1U);
}

TEST_F(Files, AFileThatCannotBeEmbeddedIsRefusedBeforeAnythingJoins) {
    const fs::path large = dir_.File("large.bin");
    { std::ofstream(large, std::ios::binary).put('x'); }
    // Sparse: nothing is written, and nothing should be read.
    fs::resize_file(large, static_cast<std::uintmax_t>(core::kMaxDecodedStreamSize) + 1);
    fs::create_directory(dir_.File("folder"));
    const std::vector<std::string> refused = {
        dir_.File("missing.txt").string(), dir_.File("folder").string(), large.string(), "", "/dev/zero",
    };
    const uint32_t before = LastNumber();
    for (const std::string& name : refused) {
        TqzPDFileAttachmentAnnot attachment;
        attachment.SetRect(core::TqzPDRect(10, 10, 30, 30));
        attachment.SetFileName(name);
        try {
            annots_->InsertAnnotation(attachment);
            ADD_FAILURE() << "accepted " << name;
        } catch (const EAttachmentError& error) {
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
        EXPECT_THROW(annots_->CreateFileSpec(attachment), EAttachmentError) << name;
    }
    EXPECT_EQ(LastNumber(), before);
    EXPECT_EQ(PageDict().LookUp("Annots"), nullptr);
    EXPECT_TRUE(doc_->GetFileSpecList().empty());
}

}  // namespace
}  // namespace qz::forms
