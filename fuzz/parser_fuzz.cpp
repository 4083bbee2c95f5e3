// The lexer and the parser on the bytes of one or more objects, as a fetch,
// an object stream or a content stream hands them over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBaseObject.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDLexer.h"
#include "core/PDMalformedNumber.h"
#include "core/PDParser.h"
#include "core/PDReal.h"
#include "core/ParentDocument.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Objects parsed from one input at most: the parser makes progress on every
// call, so this only bounds the work of long inputs.
constexpr int kMaxObjects = 10000;

// Reads a container's values both as parsed (packed) and as objects, and
// stops on any difference between the two readings.
void CheckContainer(const qz::core::TqzPDBaseObject& object) {
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
    if (object.IsArray()) {
        const auto& array = static_cast<const qz::core::TqzPDArray&>(object);
        array.GetRefTargets(before);
        const int32_t length = array.GetLength();
        for (int32_t i = 0; i < length; i += 2) (void)array.GetRefObj(i);
        if (array.GetArray()->Elements().size() != static_cast<size_t>(length)) __builtin_trap();
        array.GetRefTargets(after);
    } else if (object.IsDict()) {
        const auto& dict = static_cast<const qz::core::TqzPDDictionary&>(object);
        dict.GetRefTargets(before);
        const int32_t length = dict.GetLength();
        for (int32_t i = 0; i < length; i += 2) (void)dict.GetValueRefObj(i);
        if (dict.GetDict()->Entries().size() != static_cast<size_t>(length)) __builtin_trap();
        dict.GetRefTargets(after);
    }
    if (before != after) __builtin_trap();
}

// A number is written back so that it reads as the same value: an integer
// as itself, a real as the same double, a number kept as text as that text;
// a malformed number as itself again.
void CheckNumberText(const qz::core::TqzPDBaseObject& object) {
    std::string text;
    if (const auto* malformed = dynamic_cast<const qz::core::TqzPDMalformedNumber*>(&object)) {
        qz::core::TqzPDLexer lexer(std::make_shared<qz::core::TqzMemoryStream>(malformed->GetText()));
        const std::unique_ptr<qz::core::TqzPDBaseObject> back = lexer.GetObject();
        const auto* again = dynamic_cast<const qz::core::TqzPDMalformedNumber*>(back.get());
        if (again == nullptr || again->GetText() != malformed->GetText() || !lexer.GetObject()->IsEOF())
            __builtin_trap();
        return;
    }
    if (object.IsInteger()) {
        text = qz::core::IntegerToString(
            static_cast<const qz::core::TqzPDInteger&>(object).GetValue());
    } else if (const auto* kept = dynamic_cast<const qz::core::TqzPDNumberText*>(&object)) {
        text = kept->GetText();
    } else if (object.IsReal()) {
        text = qz::core::RealToText(static_cast<const qz::core::TqzPDReal&>(object).GetValue());
    } else {
        return;
    }
    qz::core::TqzPDLexer lexer(std::make_shared<qz::core::TqzMemoryStream>(text));
    const std::unique_ptr<qz::core::TqzPDBaseObject> back = lexer.GetObject();
    if (!lexer.GetObject()->IsEOF()) __builtin_trap();
    if (object.IsInteger()) {
        if (!back->IsInteger() ||
            static_cast<const qz::core::TqzPDInteger&>(*back).GetValue() !=
                static_cast<const qz::core::TqzPDInteger&>(object).GetValue()) {
            __builtin_trap();
        }
        return;
    }
    const double value = static_cast<const qz::core::TqzPDReal&>(object).GetValue();
    const double read =
        back->IsInteger()
            ? static_cast<double>(static_cast<const qz::core::TqzPDInteger&>(*back).GetValue())
        : back->IsReal() ? static_cast<const qz::core::TqzPDReal&>(*back).GetValue()
                         : value + 1;
    if (read != value) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qz::fuzz::Setup();
    auto stream = std::make_shared<qz::core::TqzFileStream>(qz::fuzz::MemoryFile(data, size), 0, 0, false);
    // With streams allowed, as a fetch reads; the first byte turns them off,
    // as an object stream reads.
    const bool allowStreams = size == 0 || (data[0] & 1) == 0;
    qz::core::TqzPDParser parser(static_cast<qz::core::TqzParentDocument*>(nullptr), std::make_unique<qz::core::TqzPDLexer>(stream), allowStreams);
    for (int i = 0; i < kMaxObjects; ++i) {
        std::unique_ptr<qz::core::TqzPDBaseObject> object = parser.GetObject();
        if (object->IsEOF()) break;
        // A copy walks every value the parser made.
        const std::unique_ptr<qz::core::TqzPDBaseObject> copy = object->Clone();
        CheckContainer(*object);
        CheckContainer(*copy);
        CheckNumberText(*object);
    }
    return 0;
}
