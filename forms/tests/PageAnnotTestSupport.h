#pragma once
// What the page-side annotation tests share: a loaded one-page document
// (612 x 792) with its page's annotation operations, and readers of what
// they wrote (objects by number, stream data, numbers and names of arrays,
// the text of a saved object).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/annotations/PageAnnotations.h"
#include "forms/tests/FormsTestSupport.h"
#include "platform/Streams.h"

namespace qz::forms::testing {

class PageAnnotsTest : public ::testing::Test {
protected:
    // A new document whose page holds `annots` (objects 4, 5, ...).
    void Open(const std::vector<std::string>& annots = {}, const std::string& page = "",
              const std::string& catalog = "") {
        doc_ = AnnotDocument(annots, page, catalog);
        page_ = doc_->GetPage(1);
        ASSERT_NE(page_, nullptr);
        annots_ = std::make_unique<TqzPDPageAnnots>(*page_);
    }
    void SetUp() override { Open(); }

    core::TqzPDBaseObject* Object(uint32_t number) const { return doc_->GetBaseDoc()->GetObject(number); }
    core::TqzPDDictionary* Dict(uint32_t number) const {
        core::TqzPDBaseObject* object = Object(number);
        return object != nullptr && object->IsDict() ? static_cast<core::TqzPDDictionary*>(object) : nullptr;
    }
    uint32_t LastNumber() const { return doc_->GetBaseDoc()->GetLastObjectNumber(); }
    core::TqzPDDictionary& PageDict() const { return *page_->GetDict(); }
    // The page's /Annots resolved; none when absent or not an array.
    core::TqzPDArray* Annots() const {
        core::TqzPDBaseObject* annots = PageDict().LookUp("Annots");
        return annots != nullptr && annots->IsArray() ? static_cast<core::TqzPDArray*>(annots) : nullptr;
    }
    // The dictionary of the last annotation in /Annots.
    core::TqzPDDictionary* LastAnnot() const {
        core::TqzPDArray* annots = Annots();
        if (annots == nullptr || annots->GetLength() == 0) return nullptr;
        core::TqzPDBaseObject* last = annots->Get(annots->GetLength() - 1);
        return last != nullptr && last->IsDict() ? static_cast<core::TqzPDDictionary*>(last) : nullptr;
    }

    std::unique_ptr<document::TqzPDDocument> doc_;
    document::TqzPDPage* page_ = nullptr;
    std::unique_ptr<TqzPDPageAnnots> annots_;
};

// The numbers of an array (integers and reals); NaN marks anything else.
inline std::vector<double> Numbers(const core::TqzPDBaseObject* object) {
    std::vector<double> values;
    if (object == nullptr || !object->IsArray()) return values;
    const auto& array = static_cast<const core::TqzPDArray&>(*object);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const core::TqzPDBaseObject* entry = array.GetRefObj(i);
        if (entry->IsInteger()) {
            values.push_back(static_cast<double>(static_cast<const core::TqzPDInteger*>(entry)->GetValue()));
        } else if (entry->IsReal()) {
            values.push_back(static_cast<const core::TqzPDReal*>(entry)->GetValue());
        } else {
            values.push_back(std::nan(""));
        }
    }
    return values;
}

inline double Number(const core::TqzPDBaseObject* object) {
    if (object != nullptr && object->IsInteger()) {
        return static_cast<double>(static_cast<const core::TqzPDInteger*>(object)->GetValue());
    }
    if (object != nullptr && object->IsReal()) return static_cast<const core::TqzPDReal*>(object)->GetValue();
    return std::nan("");
}

inline std::string NameOf(const core::TqzPDBaseObject* object) {
    if (object == nullptr || !object->IsName()) return "<not a name>";
    return static_cast<const core::TqzPDName*>(object)->GetValue();
}

// The keys of a dictionary in order.
inline std::vector<std::string> Keys(const core::TqzPDDictionary& dict) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < dict.GetLength(); ++i) keys.push_back(dict.GetKey(i));
    return keys;
}

// A stream object's data as held.
inline std::string StreamData(core::TqzPDBaseObject* object) {
    if (object == nullptr || !object->IsStream()) return "<not a stream>";
    auto& stream = static_cast<core::TqzPDStream&>(*object);
    stream.Reset();
    std::string data;
    std::string chunk(4096, '\0');
    for (int32_t got = 0; (got = stream.Read(chunk, 4096)) > 0;) data.append(chunk, 0, static_cast<size_t>(got));
    return data;
}

// The document saved into memory.
inline std::string SavedBytes(document::TqzPDDocument& doc) {
    platform::MemoryStream out;
    doc.SaveDocument(out, document::TqzPDSaveFlags{});
    return out.Bytes();
}

}  // namespace qz::forms::testing
