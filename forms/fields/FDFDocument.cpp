#include "forms/fields/FDFDocument.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDName.h"
#include "core/PDString.h"
#include "core/PDXRef.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDModelException.h"
#include "document/PDPage.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PageFields.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace qz::forms {

namespace {

constexpr double kFDFVersion = 1.2;
constexpr const char* kLineEnd = "\r\n";
constexpr std::array<std::string_view, 8> kVersionTexts = {"", "", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7"};

// The object as the object writer spells it. The objects are made without a
// document, so nothing is encrypted and no reference is followed.
std::string ObjectText(core::TqzPDBaseObject& object) {
    core::TqzMemoryStream out;
    core::TqzPDXRef xref;
    object.SaveToStream(out, false, xref);
    return out.Bytes();
}

std::unique_ptr<core::TqzPDString> FdfLiteral(std::string bytes) {
    return std::make_unique<core::TqzPDString>(std::move(bytes), false);
}

// Characters whose code PDFDocEncoding and the code page share. Not U+00A0
// (the euro sign's code there), U+00AD, DEL or control characters other than
// tab and line ends: those codes read as other characters or as none.
bool SameInPdfDocEncoding(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0x7E) ||
           (c >= 0xA1 && c <= 0xFF && c != 0xAD);
}

// A text as a PDF text string: its 8-bit form when every character has the
// same code in PDFDocEncoding and the code page, else UTF-16BE with its byte
// order mark, so no character is lost. Text whose 8-bit form would begin
// with a byte order mark ("\xFE\xFF", "\xEF\xBB\xBF") would be read as
// Unicode: it is written wide too.
std::unique_ptr<core::TqzPDString> FdfTextString(const std::u16string& text) {
    const bool eightBit = std::all_of(text.begin(), text.end(), SameInPdfDocEncoding) &&
                          text.rfind(u"\u00FE\u00FF", 0) != 0 && text.rfind(u"\u00EF\u00BB\u00BF", 0) != 0;
    if (eightBit) return FdfLiteral(platform::Utf16ToCodePage(text));
    std::string bytes = "\xFE\xFF";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return FdfLiteral(std::move(bytes));
}

// A list box's value: several selected entries stay an array (as one
// string joined by CR they would name no option); one is a string.
std::unique_ptr<core::TqzPDBaseObject> ListValue(TqzPDFormField& field) {
    const std::u16string value = field.GetValue();
    const core::TqzPDBaseObject* stored = field.GetDict() != nullptr ? field.GetDict()->LookUp("V") : nullptr;
    if (stored == nullptr || !stored->IsArray()) return FdfTextString(value);
    auto entries = std::make_unique<core::TqzPDArray>(nullptr);
    size_t start = 0;
    for (size_t end = value.find(u'\r'); end != std::u16string::npos; end = value.find(u'\r', start)) {
        entries->Add(FdfTextString(value.substr(start, end - start)));
        start = end + 1;
    }
    if (start < value.size()) entries->Add(FdfTextString(value.substr(start)));
    return entries;
}

std::string FolderOf(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    return full.lexically_normal().parent_path().string();
}

}  // namespace

TqzPDFDFDocument::TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, platform::Stream& AStream)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, nullptr, nullptr),
      FDocument(AParentDoc),
      FStream(&AStream) {}

TqzPDFDFDocument::TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, std::unique_ptr<platform::Stream> AStream)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, nullptr, nullptr),
      FDocument(AParentDoc),
      FIsOwned(true),
      FStream(AStream.get()),
      FOwnedStream(std::move(AStream)) {}

TqzPDFDFDocument::TqzPDFDFDocument(document::TqzPDDocument* AParentDoc, const std::filesystem::path& FDFDocumentPath)
    : core::TqzPDElement(AParentDoc != nullptr ? AParentDoc->GetBaseDoc() : nullptr, nullptr, nullptr),
      FDocument(AParentDoc),
      FIsOwned(true),
      FFileName(FDFDocumentPath) {}

TqzPDFDFDocument::~TqzPDFDFDocument() = default;

bool TqzPDFDFDocument::ExportToFDFDocument() {
    InitDocument();
    WriteFDFBody();
    WriteFDFTriler();
    FinalizeDocument();
    return true;
}

void TqzPDFDFDocument::Write(const std::string& bytes) { FStream->WriteString(bytes); }

void TqzPDFDFDocument::InitDocument() {
    if (FStream == nullptr) {
        try {
            FOwnedStream = std::make_unique<platform::FileStream>(FFileName, platform::FileMode::Create);
        } catch (const platform::EStreamError&) {
            throw document::ExFileCreateError("");
        }
        FStream = FOwnedStream.get();
    }
    FHeader = "%FDF-" + core::FloatToStringLocale(kFDFVersion) + kLineEnd;
    Write(FHeader);
}

void TqzPDFDFDocument::WriteFDFBody() {
    FBody = nullptr;
    FRoot = std::make_unique<core::TqzPDDictionary>(nullptr);
    auto body = std::make_unique<core::TqzPDDictionary>(nullptr);
    body->Add("Fields", CreateFieldsArray());
    const auto version = static_cast<size_t>(FDocument != nullptr ? FDocument->GetVersion() : document::TqzPDVersion::v10);
    body->Add("Version", FdfLiteral(std::string(version < kVersionTexts.size() ? kVersionTexts[version] : "")));
    const std::string path = DocumentPathText();
    body->Add("F", FdfLiteral(platform::Utf8ToCodePage(path)));
    body->Add("UF", FdfTextString(platform::Utf8ToUtf16(path)));
    FBody = body.get();
    FRoot->Add("FDF", std::move(body));
    Write(std::string("1 0 obj") + kLineEnd + ObjectText(*FRoot) + kLineEnd + "endobj" + kLineEnd);
}

void TqzPDFDFDocument::WriteFDFTriler() {
    FTrailer = std::make_unique<core::TqzPDDictionary>(nullptr);
    FTrailer->Add("Root", std::make_unique<core::TqzPDIndirectRef>(1, 0));
    document::TqzPDBaseDoc* baseDoc = FDocument != nullptr ? FDocument->GetBaseDoc() : nullptr;
    core::TqzPDDictionary* trailer = baseDoc != nullptr ? baseDoc->GetTrailer() : nullptr;
    const core::TqzPDBaseObject* id = trailer != nullptr ? trailer->LookUp("ID") : nullptr;
    if (id != nullptr && id->IsArray()) {
        const auto* ids = static_cast<const core::TqzPDArray*>(id);
        const core::TqzPDBaseObject* first = ids->Get(0);
        const core::TqzPDBaseObject* second = ids->Get(1);
        // Each identifier keeps the form the document holds it in.
        if (first != nullptr && first->IsString() && second != nullptr && second->IsString() &&
            !static_cast<const core::TqzPDString*>(first)->GetBytes().empty()) {
            auto copy = std::make_unique<core::TqzPDArray>(nullptr);
            for (const core::TqzPDBaseObject* part : {first, second}) {
                const auto* text = static_cast<const core::TqzPDString*>(part);
                copy->Add(std::make_unique<core::TqzPDString>(text->GetString(), text->IsHexString()));
            }
            FTrailer->Add("ID", std::move(copy));
        }
    }
    Write(std::string("trailer") + kLineEnd + ObjectText(*FTrailer) + kLineEnd);
}

void TqzPDFDFDocument::FinalizeDocument() {
    Write("%%EOF");
    FBody = nullptr;
    FRoot.reset();
    if (auto* file = dynamic_cast<platform::FileStream*>(FStream)) file->Flush();
    // A file made here is closed now, so that it can be read back at once.
    if (FIsOwned) {
        FOwnedStream.reset();
        FStream = nullptr;
    }
}

std::unique_ptr<core::TqzPDArray> TqzPDFDFDocument::CreateFieldsArray() {
    auto fields = std::make_unique<core::TqzPDArray>(nullptr);
    if (FDocument == nullptr || !FDocument->IsLoaded()) return fields;
    const int32_t pageCount = FDocument->GetPageCount();
    for (int32_t pageNumber = 1; pageNumber <= pageCount; ++pageNumber) {
        document::TqzPDPage* page = FDocument->GetPage(pageNumber);
        if (page == nullptr) continue;
        for (TqzPDFormField* field : TqzPDPageFields(*page).GetFormFields()) {
            const TqzFormFieldType type = field->GetFormFieldType();
            if (type == TqzFormFieldType::ftButton) continue;
            auto entry = std::make_unique<core::TqzPDDictionary>(nullptr);
            // A field below others is named in full ("person.name"): its
            // partial name alone matches no field of the form when filled.
            const std::string& fullName = field->GetFullQualifiedName();
            const bool nested = field->GetDict() != nullptr && field->GetDict()->LookUp("Parent") != nullptr;
            entry->Add("T", FdfLiteral(nested && !fullName.empty() ? fullName : field->GetFieldName()));
            switch (type) {
                case TqzFormFieldType::ftCheckBox:
                case TqzFormFieldType::ftRadio: {
                    auto name = std::make_unique<core::TqzPDName>("");
                    name->SetName(platform::Utf16ToCodePage(field->GetValue()));
                    entry->Add("V", std::move(name));
                    break;
                }
                case TqzFormFieldType::ftListBox:
                    entry->Add("V", ListValue(*field));
                    break;
                case TqzFormFieldType::ftText:
                case TqzFormFieldType::ftComboBox:
                    entry->Add("V", FdfTextString(field->GetValue()));
                    break;
                case TqzFormFieldType::ftSignature:
                case TqzFormFieldType::ftButton:
                    // A signature's value is the signature itself: not form data.
                    break;
            }
            fields->Add(std::move(entry));
        }
    }
    return fields;
}

std::string TqzPDFDFDocument::DocumentPathText() const {
    const std::string& documentPath = FDocument != nullptr ? FDocument->GetFileName() : std::string();
    if (documentPath.empty()) return {};
    const std::filesystem::path path(documentPath);
    std::string text = path.string();
    if (!FFileName.empty() && FolderOf(path) == FolderOf(FFileName)) text = path.filename().string();
    return text;
}

bool ExportFieldsToFDF(document::TqzPDDocument& document, const std::filesystem::path& path) {
    TqzPDFDFDocument fdf(&document, path);
    return fdf.ExportToFDFDocument();
}

}  // namespace qz::forms
