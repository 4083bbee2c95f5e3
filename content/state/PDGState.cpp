/*
 * Reads the entries of one graphics-state parameter dictionary, matching keys exactly, and turns
 * them into the values the gs operator applies. Numbers, integers and the dash pair are read
 * afresh on each call. The alphas and the soft mask are cached once found. The font and the
 * transfer are built on the first call and kept, whether or not anything was found. A wrapped
 * object that is not a dictionary makes every entry read as absent.
 */
#include "content/state/PDGState.h"

#include <cstdint>
#include <string_view>

#include "content/colour/Transfer.h"
#include "content/device/ContentOperands.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "document/PDResource.h"

namespace qz::content {

namespace {

// The entry whose key is exactly `key`, the last of several. Dictionary
// look-ups fall back to keys equal but for case, which would read /CA for /ca
// and the other way round.
core::TqzPDBaseObject* LookUpExact(const core::TqzPDDictionary& dict, std::string_view key) {
    // Counting down from the end makes the first match found the last such key; the i-- > 0 test
    // stops after index 0 and makes no pass at all on an empty dictionary.
    for (int32_t i = dict.GetLength(); i-- > 0;) {
        if (dict.GetKey(i) == key) return dict.GetValue(i);
    }
    return nullptr;
}

// An integer entry as the operators take one: beyond 32 bits it stands at
// the nearest end; -1 when absent or not an integer.
int32_t IntegerOf(const core::TqzPDBaseObject* value) {
    if (value == nullptr || !value->IsInteger()) return -1;
    return SaturatedInt32(static_cast<const core::TqzPDInteger*>(value)->GetValue());
}

}  // namespace

TqzPDGState::TqzPDGState(document::TqzPDDocument* parentDoc, core::TqzPDElement* parentElement,
                         core::TqzPDBaseObject* baseObject, std::string tag)
    : document::TqzPDGState(parentDoc, parentElement, baseObject, std::move(tag)) {}

TqzPDGState::~TqzPDGState() = default;

const core::TqzPDBaseObject* TqzPDGState::Entry(std::string_view key) const {
    const core::TqzPDDictionary* dict = AsDict(FBaseObject);
    return dict != nullptr ? LookUpExact(*dict, key) : nullptr;
}

double TqzPDGState::ReadNumber(std::string_view key) const {
    const core::TqzPDBaseObject* value = Entry(key);
    // -1 doubles as the mark for absence, so a stored -1 reads the same as a missing entry.
    return value != nullptr && value->IsNumber() ? OperandNumber(value) : -1;
}

double TqzPDGState::GetLineWidth() const { return ReadNumber("LW"); }

double TqzPDGState::GetMiterLimit() const { return ReadNumber("ML"); }

int32_t TqzPDGState::GetLineCap() const { return IntegerOf(Entry("LC")); }

int32_t TqzPDGState::GetLineJoin() const { return IntegerOf(Entry("LJ")); }

bool TqzPDGState::GetLineDash(std::vector<float>& lengths, double& phase) const {
    const core::TqzPDBaseObject* value = Entry("D");
    if (value == nullptr || !value->IsArray()) return false;
    const auto& pair = static_cast<const core::TqzPDArray&>(*value);
    const core::TqzPDBaseObject* array = pair.Get(0);
    const core::TqzPDBaseObject* start = pair.Get(1);
    if (pair.GetLength() != 2 || array == nullptr || !array->IsArray() || start == nullptr || !start->IsNumber())
        return false;
    lengths = DashLengths(static_cast<const core::TqzPDArray&>(*array));
    phase = OperandNumber(start);
    return true;
}

document::TqzPDFont* TqzPDGState::GetFont(double& size) {
    if (!FFontRead) {
        // Set before the look-up so that a malformed /Font is not tried again on later calls.
        FFontRead = true;
        const core::TqzPDBaseObject* value = Entry("Font");
        const auto* pair = value != nullptr && value->IsArray() ? static_cast<const core::TqzPDArray*>(value) : nullptr;
        const core::TqzPDBaseObject* fontSize = pair != nullptr ? pair->Get(1) : nullptr;
        // Null when the parent is not a resource dictionary; it is passed on as it is.
        auto* resource = dynamic_cast<document::TqzPDResource*>(FParentElement);
        if (pair != nullptr && pair->GetLength() == 2 && fontSize != nullptr && fontSize->IsNumber() &&
            FDocument != nullptr) {
            FFont = document::MakeFont(*FDocument, resource, pair->Get(0), FTag);
            FFontSize = OperandNumber(fontSize);
        }
    }
    // The size stays 0 unless the array had a numeric second entry, even when no font element came
    // of it.
    size = FFontSize;
    return FFont.get();
}

// Presence only: an entry of any type counts, so GetTransfer may still return none.
bool TqzPDGState::HasTransfer() const { return Entry("TR2") != nullptr || Entry("TR") != nullptr; }

const TqzTransfer* TqzPDGState::GetTransfer() {
    if (!FTransferRead) {
        FTransferRead = true;
        core::TqzPDDictionary* dict = AsDict(FBaseObject);
        core::TqzPDBaseObject* value = dict != nullptr ? LookUpExact(*dict, "TR2") : nullptr;
        // /TR is consulted only when /TR2 is missing altogether, not when /TR2 holds a value that
        // cannot be used.
        if (value == nullptr && dict != nullptr) value = LookUpExact(*dict, "TR");
        FTransfer = MakeTransfer(value);
    }
    return FTransfer.get();
}

double TqzPDGState::GetStrokeAlpha() {
    if (FStrokeAlpha == -1) FStrokeAlpha = ReadNumber("CA");
    return FStrokeAlpha;
}

double TqzPDGState::GetNonStrokeAlpha() {
    if (FNonStrokeAlpha == -1) FNonStrokeAlpha = ReadNumber("ca");
    return FNonStrokeAlpha;
}

core::TqzPDDictionary* TqzPDGState::GetSMask() {
    if (FSMask == nullptr) {
        const core::TqzPDDictionary* dict = AsDict(FBaseObject);
        // Unlike the other entries, this goes through the dictionary's own look-up with its case
        // fallback; a value that is not a dictionary leaves FSMask null, so it is sought again on
        // the next call.
        if (dict != nullptr) FSMask = AsDict(dict->LookUp("SMask"));
    }
    return FSMask;
}

}  // namespace qz::content
