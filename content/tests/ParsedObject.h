#pragma once
// One direct object parsed from PDF syntax, without a document, for tests
// that build colour spaces and image entries from text.

#include <memory>
#include <string>

#include "core/FileStream.h"
#include "core/PDBaseObject.h"
#include "core/PDLexer.h"
#include "core/PDParser.h"
#include "platform/Streams.h"

namespace qz::content::testing {

inline std::unique_ptr<core::TqzPDBaseObject> ParseDirectObject(const std::string& text) {
    auto file = std::make_shared<platform::MemoryStream>(text);
    auto stream = std::make_shared<core::TqzFileStream>(file, 0, 0, false);
    core::TqzPDParser parser(static_cast<core::TqzParentDocument*>(nullptr),
                             std::make_unique<core::TqzPDLexer>(stream), false);
    return parser.GetObject();
}

}  // namespace qz::content::testing
