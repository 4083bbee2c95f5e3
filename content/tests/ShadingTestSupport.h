#pragma once
// Shadings and patterns made from PDF text in memory for the tests: objects
// parsed without a document, mesh data packed bit by bit.

#include <cstdint>
#include <memory>
#include <string>

#include "core/FileStream.h"
#include "core/PDBaseObject.h"
#include "core/PDDictionary.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "core/PDStream.h"
#include "core/ParentDocument.h"
#include "filters/Registration.h"
#include "platform/Streams.h"

namespace qz::content::testing {

// One direct object, streams allowed, parsed from PDF syntax (ParsedObject.h
// has a stream-less ParseObject).
inline std::unique_ptr<core::TqzPDBaseObject> ParseWithStreams(const std::string& text) {
    filters::RegisterFilters();
    auto file = std::make_shared<platform::MemoryStream>(text);
    auto stream = std::make_shared<core::TqzFileStream>(file, 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), true);
    return parser.GetObject();
}

// A stream object's text: dictionary entries `entries`, data `data`.
inline std::string StreamText(const std::string& entries, const std::string& data) {
    return "<<" + entries + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

// `object`, a dictionary or stream, with `key` set to the parsed `value`
// (so that a function stream can sit inside a shading in memory).
inline void SetEntry(core::TqzPDBaseObject& object, const std::string& key, const std::string& value) {
    core::TqzPDDictionary* dict = object.IsStream() ? static_cast<core::TqzPDStream&>(object).GetDict()
                                                     : static_cast<core::TqzPDDictionary*>(&object);
    dict->SetKeyValue(key, ParseWithStreams(value));
}

// Packs values most significant bit first, as mesh data is stored.
class BitWriter {
public:
    BitWriter& Put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            const auto bit = static_cast<unsigned>((value >> static_cast<unsigned>(i)) & 1u);
            FByte = static_cast<uint8_t>((static_cast<unsigned>(FByte) << 1) | bit);
            if (++FCount == 8) Flush();
        }
        return *this;
    }
    // Pads to the next byte, as each vertex and patch ends.
    BitWriter& Align() {
        while (FCount != 0) Put(0, 1);
        return *this;
    }
    std::string Data() {
        Align();
        return FOut;
    }

private:
    void Flush() {
        FOut.push_back(static_cast<char>(FByte));
        FByte = 0;
        FCount = 0;
    }
    std::string FOut;
    uint8_t FByte = 0;
    int FCount = 0;
};

}  // namespace qz::content::testing
