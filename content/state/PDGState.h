#pragma once
// One graphics-state parameter dictionary of a resource dictionary's
// /ExtGState, as the gs operator uses it: the stroking and non-stroking
// alphas, the soft mask, the line parameters, the font and the transfer
// function, read on first use. The resource dictionary that made it owns
// it; it borrows the dictionary it wraps and owns the font element made
// from its /Font and the transfer made from its /TR2 or /TR.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/ContentFactories.h"

namespace qz::core {
class TqzPDDictionary;
}

namespace qz::content {

struct TqzTransfer;

class TqzPDGState : public document::TqzPDGState {
  public:
    TqzPDGState(document::TqzPDDocument* parentDoc, core::TqzPDElement* parentElement,
                core::TqzPDBaseObject* baseObject, std::string tag);
    ~TqzPDGState() override;

    // /CA and /ca (keys matched exactly): the number, or -1 when absent or
    // not a number (then looked up again on the next call).
    double GetStrokeAlpha();
    double GetNonStrokeAlpha();
    // /SMask when it is a dictionary, else none (a name such as /None).
    core::TqzPDDictionary* GetSMask();
    // /LW and /ML: the number, -1 when absent or not a number (neither is
    // negative where it counts).
    double GetLineWidth() const;
    double GetMiterLimit() const;
    // /LC and /LJ: the integer, -1 when absent or not an integer.
    int32_t GetLineCap() const;
    int32_t GetLineJoin() const;
    // /D [[dash lengths] phase]: false when absent or not of that form.
    bool GetLineDash(std::vector<float>& lengths, double& phase) const;
    // /Font [font size]: the font element (made on first call, owned here)
    // and its size; none when /Font is absent, not such an array, or names
    // no font.
    document::TqzPDFont* GetFont(double& size);
    // Whether /TR2 or /TR is present; the transfer it sets (/TR2 before
    // /TR), made on first call and kept: none for one that leaves colours
    // as they are.
    bool HasTransfer() const;
    const TqzTransfer* GetTransfer();

  private:
    // The number under `key` (matched exactly), -1 when absent or not a
    // number.
    double ReadNumber(std::string_view key) const;
    const core::TqzPDBaseObject* Entry(std::string_view key) const;

    double FStrokeAlpha = -1;
    double FNonStrokeAlpha = -1;
    core::TqzPDDictionary* FSMask = nullptr;
    bool FFontRead = false;
    std::unique_ptr<document::TqzPDFont> FFont;
    double FFontSize = 0;
    bool FTransferRead = false;
    std::unique_ptr<const TqzTransfer> FTransfer;
};

}  // namespace qz::content
