// The interpreter's handlers for text objects, the text state, text
// positioning and text showing.

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "content/device/ContentOperands.h"
#include "content/device/DrawingBudget.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDExportDevice.h"
#include "content/fonts/FontCharNames.h"
#include "content/fonts/PD8bitFont.h"
#include "content/fonts/PDFont.h"
#include "content/state/PDState.h"
#include "core/Conversions.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "document/ContentFactories.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::content {

using core::TqzPDBaseObject;

// ---- text objects and text state ----

void TqzPDContentStream::OpBeginText(TqzPDBaseObject* const*, int32_t) {
    FState->SetTextMatrix(core::TqzPDMatrix());
    FState->TextMoveTo(0, 0);
    FExportDev->UpdateTextMatrix(*FState);
    FExportDev->UpdateTextPos(*FState);
    FExportDev->BeginTextObject(*FState);
    FFontChanged = true;
}

void TqzPDContentStream::OpEndText(TqzPDBaseObject* const*, int32_t) { FExportDev->EndTextObject(*FState); }

void TqzPDContentStream::OpSetCharSpacing(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetCharSpace(OperandNumber(Operands[0]));
    FExportDev->UpdateCharSpace(*FState);
}

void TqzPDContentStream::OpSetWordSpacing(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetWordSpace(OperandNumber(Operands[0]));
    FExportDev->UpdateWordSpace(*FState);
}

void TqzPDContentStream::OpSetHorizScaling(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetHorizScaling(OperandNumber(Operands[0]) / 100);
    FExportDev->UpdateHorizScaling(*FState);
    FFontChanged = true;
}

void TqzPDContentStream::OpSetTextLeading(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetLeading(OperandNumber(Operands[0]));
}

void TqzPDContentStream::OpSetTextRise(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetRise(OperandNumber(Operands[0]));
    FExportDev->UpdateRise(*FState);
}

void TqzPDContentStream::OpSetTextRender(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetRender(OperandNumber(Operands[0]));
    FExportDev->UpdateRender(*FState);
}

void TqzPDContentStream::OpSetFont(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (FPageResource == nullptr) return;
    document::TqzPDFont* font = FPageResource->LookUpFont(OperandName(Operands[0]));
    if (font != nullptr) SelectFont(font, OperandNumber(Operands[1]));
}

void TqzPDContentStream::SelectFont(document::TqzPDFont* Font, double Size) {
    FState->SetFont(Font);
    FState->SetFontSize(Size);
    // The device hears of the font at the next text shown.
    FFontChanged = true;
}

void TqzPDContentStream::OpSetTextMatrix(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    FState->SetTextMatrix(core::TqzPDMatrix(OperandNumber(Operands[0]), OperandNumber(Operands[1]), OperandNumber(Operands[2]),
                                            OperandNumber(Operands[3]), OperandNumber(Operands[4]), OperandNumber(Operands[5])));
    FState->TextMoveTo(0, 0);
    FExportDev->UpdateTextMatrix(*FState);
    FExportDev->UpdateTextPos(*FState);
    FFontChanged = true;
}

// ---- text positioning ----

bool TqzPDContentStream::IsVerticalFont() const {
    const auto* font = dynamic_cast<const TqzPDFont*>(FState->GetFont());
    return font != nullptr && font->WritingMode() == TqzWritingMode::wmVertical;
}

void TqzPDContentStream::OpTextMove(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    // The line moves by the operands whatever the writing mode: turning ty
    // round for vertical fonts put columns of vertical text above the page.
    FState->TextMoveTo(FState->GetLineX() + OperandNumber(Operands[0]), FState->GetLineY() + OperandNumber(Operands[1]));
    FExportDev->UpdateTextPos(*FState);
}

void TqzPDContentStream::OpTextMoveSet(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    const double tx = OperandNumber(Operands[0]);
    const double ty = OperandNumber(Operands[1]);
    FState->SetLeading(-ty);
    FState->TextMoveTo(FState->GetLineX() + tx, FState->GetLineY() + ty);
    FExportDev->UpdateTextPos(*FState);
}

void TqzPDContentStream::MoveToNextLine() {
    FState->TextMoveTo(FState->GetLineX(), FState->GetLineY() - FState->GetLeading());
}

void TqzPDContentStream::OpTextNextLine(TqzPDBaseObject* const*, int32_t) {
    MoveToNextLine();
    FExportDev->UpdateTextPos(*FState);
}

// ---- text showing ----

bool TqzPDContentStream::PrepareFont() {
    if (FState->GetFont() == nullptr) return false;
    if (FFontChanged) {
        FExportDev->UpdateFont(*FState);
        FFontChanged = false;
    }
    return true;
}

void TqzPDContentStream::ShowString(const TqzPDBaseObject* Str) {
    const auto& string = static_cast<const core::TqzPDString&>(*Str);
    if (string.IsHexString()) {
        DoShowHexText(string.GetString());
    } else {
        DoShowText(string.GetString());
    }
}

void TqzPDContentStream::DoShowHexText(const std::string& Digits) {
    // Two digits make a byte and an odd last digit is followed by 0, as in
    // every other PDF string: grouping digits by four would split the codes
    // of composite fonts and give stray zero bytes to simple ones.
    DoShowText(core::HexToByteArray(Digits));
}

void TqzPDContentStream::DoShowText(const std::string& Str) {
    if (FExportDev->FInterpretType3Chars) {
        auto* font = dynamic_cast<TqzPDFont*>(FState->GetFont());
        if (font != nullptr && font->GetFontType() == TqzPDFontType::Type3) {
            DoShowType3Text(*font, Str);
            FIsCapitalTJ = false;
            return;
        }
    }
    if (!FExportDev->FUseDrawChar) {
        if (!Hidden()) FExportDev->RawTextOut(*FState, FState->GetCurX(), FState->GetCurY(), Str);
        FIsCapitalTJ = false;
        return;
    }
    // Hidden text still moves the text position on.
    if (!Hidden()) FExportDev->BeginString(*FState, Str);
    ShowGlyphs(Str);
    if (!Hidden()) FExportDev->EndString(*FState);
    FIsCapitalTJ = false;
}

void TqzPDContentStream::ShowGlyphs(const std::string& Str) {
    auto* font = dynamic_cast<TqzPDFont*>(FState->GetFont());
    if (font == nullptr) return;
    const bool vertical = font->WritingMode() == TqzWritingMode::wmVertical;
    // Composite strings reach a device that does not want them decoded one
    // byte per DrawChar; the font still decodes them so that the advance
    // is right, given with the last byte of each character.
    const bool bytesOnly = !FExportDev->FCIDToGIDNeeded && font->IsCIDFont();
    // Type 3 widths are glyph units; the font matrix takes them to text space.
    double widthScale = 1;
    if (font->GetFontType() == TqzPDFontType::Type3) {
        const core::TqzPDMatrix* matrix = font->GetFontMatrix();
        widthScale = matrix != nullptr ? matrix->FM11 : 0.001;
    }
    const double fontSize = FState->GetFontSize();
    std::string charName;
    size_t position = 0;
    while (position < Str.size()) {
        int32_t nextLen = 1;
        uint32_t code = 0;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        font->GetNextChar(Str, position, nextLen, code, charName, dx, dy, ox, oy);
        const size_t length = std::clamp<size_t>(static_cast<size_t>(std::max(nextLen, 1)), 1, Str.size() - position);
        const auto firstByte = static_cast<uint8_t>(Str[position]);
        if (bytesOnly) charName.clear();
        // A composite font's code 0 is its own (CID 0, or a program's glyph
        // 0 that a subset put a real glyph at), not the first byte.
        if (code == 0 && charName.empty() && !font->IsCIDFont()) code = firstByte;
        dx *= widthScale;
        dy *= widthScale;
        // Code 0 is a character like any other (TeX's symbol fonts put the
        // minus sign there); a font without a glyph for it draws nothing.
        // Word spacing goes with the single-byte code 32 only, not with
        // byte 32 inside a longer code.
        const bool wordSpace = length == 1 && firstByte == 32;
        const double spacing = FState->GetCharSpace() + (wordSpace ? FState->GetWordSpace() : 0);
        if (vertical) {
            // The advance is negative down the column and the spacing adds
            // to it as it stands: negative character spacing moves the next
            // glyph further down, as other readers place it.
            FState->SetCurCharW(-dy * fontSize);
            FState->SetCurCharV(ox, oy);
            dx = 0;
            dy = dy * fontSize + spacing;
        } else {
            FState->SetCurCharW(dx * fontSize);
            FState->SetCurCharV(0, 0);
            dx = (dx * fontSize + spacing) * FState->GetHorizScaling();
            dy = 0;
        }
        if (Hidden()) {
            // Nothing reaches the device; the advance below still applies.
        } else if (!ChargeGlyph()) {
            break;
        } else if (bytesOnly) {
            for (size_t k = 0; k < length; ++k) {
                const auto byte = static_cast<uint8_t>(Str[position + k]);
                const bool last = k + 1 == length;
                if (byte != 0) {
                    FExportDev->DrawChar(*FState, FState->GetCurX(), FState->GetCurY(), last ? dx : 0, last ? dy : 0,
                                         byte, charName);
                }
            }
        } else {
            FExportDev->DrawChar(*FState, FState->GetCurX(), FState->GetCurY(), dx, dy, static_cast<int32_t>(code),
                                 charName);
        }
        FState->Shift(dx, dy);
        position += length;
    }
}

bool TqzPDContentStream::ChargeGlyph() { return FCharge == nullptr || FCharge->Charge(kGlyphWork); }

void TqzPDContentStream::OpShowText(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!PrepareFont()) return;
    FExportDev->BeginStringOp(*FState);
    ShowString(Operands[0]);
    FExportDev->EndStringOp(*FState);
}

void TqzPDContentStream::OpMoveShowText(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!PrepareFont()) return;
    MoveToNextLine();
    FExportDev->UpdateTextPos(*FState);
    FExportDev->BeginStringOp(*FState);
    ShowString(Operands[0]);
    FExportDev->EndStringOp(*FState);
}

void TqzPDContentStream::OpMoveSetShowText(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!PrepareFont()) return;
    FState->SetWordSpace(OperandNumber(Operands[0]));
    FState->SetCharSpace(OperandNumber(Operands[1]));
    MoveToNextLine();
    FExportDev->UpdateWordSpace(*FState);
    FExportDev->UpdateCharSpace(*FState);
    FExportDev->UpdateTextPos(*FState);
    FExportDev->BeginStringOp(*FState);
    ShowString(Operands[2]);
    FExportDev->EndStringOp(*FState);
}

void TqzPDContentStream::OpShowSpaceText(TqzPDBaseObject* const* Operands, int32_t /*Count*/) {
    if (!PrepareFont()) return;
    FExportDev->BeginStringOp(*FState);
    const bool vertical = IsVerticalFont();
    SaveState();
    const auto& array = static_cast<const core::TqzPDArray&>(*Operands[0]);
    for (int32_t i = 0; i < array.GetLength(); ++i) {
        const TqzPDBaseObject* element = array.Get(i);
        if (element == nullptr) continue;
        if (element->IsNumber()) {
            const double n = OperandNumber(element);
            const double shift = -n * 0.001 * std::fabs(FState->GetFontSize());
            if (vertical) {
                FState->Shift(0, shift);
            } else {
                // Horizontal scaling widens the gaps as it widens the glyphs.
                FState->Shift(shift * FState->GetHorizScaling(), 0);
            }
            FExportDev->UpdateTextShift(*FState, n);
        } else if (element->IsString()) {
            FIsCapitalTJ = true;
            ShowString(element);
        }
    }
    RestoreState();
    FExportDev->EndStringOp(*FState);
}

// ---- Type 3 glyphs ----

namespace {

// Fonts without a matrix are read as the usual thousandth of an em.
core::TqzPDMatrix Type3FontMatrix(const TqzPDFont& font) {
    const core::TqzPDMatrix* matrix = font.GetFontMatrix();
    return matrix != nullptr ? *matrix : core::TqzPDMatrix(0.001, 0, 0, 0.001, 0, 0);
}

}  // namespace

void TqzPDContentStream::DoShowType3Text(TqzPDFont& Font, const std::string& Str) {
    if (FExportDev->FUseDrawChar) FExportDev->BeginString(*FState, Str);
    const core::TqzPDMatrix fontMatrix = Type3FontMatrix(Font);
    document::TqzPDResource* resources = Font.GetResources();
    // Old fonts without resources of their own use those of the page.
    if (resources == nullptr) resources = FPageResource;
    // Invisible text (mode 3) moves on without drawing its glyphs. Text
    // that only clips (mode 7) draws them for their shapes, which the
    // device adds to the clip without painting them (the render mode is in
    // the glyph's state).
    const double render = FState->GetRender();
    const bool paint = render != 3 && !Hidden();
    const double fontSize = FState->GetFontSize();
    for (size_t i = 0; i < Str.size(); ++i) {
        const auto code = static_cast<uint8_t>(Str[i]);
        // A code without a glyph procedure draws nothing but still moves on
        // by its width and spacing (a space without a glyph takes the word
        // spacing). Glyphs showing glyphs end: a procedure runs at most once
        // on the stack, nesting is bounded as for forms, and each glyph
        // drawn from inside another stream is charged to the page's budget.
        std::unique_ptr<TqzPDContentStream> glyph = GetContentStreamToRender(code);
        if (glyph != nullptr && paint && !ChargeGlyph()) break;
        if (glyph != nullptr && paint) {
            // Glyph space: the font matrix, the size with horizontal scaling
            // and rise, the current point and the text matrix, in this order.
            const core::TqzPDMatrix glyphMatrix =
                FState->GetTextMatrix()
                    .PreMultiply(core::TqzPDMatrix(1, 0, 0, 1, FState->GetCurX(), FState->GetCurY()))
                    .PreMultiply(core::TqzPDMatrix(fontSize * FState->GetHorizScaling(), 0, 0, fontSize, 0,
                                                   FState->GetRise()))
                    .PreMultiply(fontMatrix);
            // The glyph draws on a copy, so its path and positions never
            // reach the text's current point.
            std::unique_ptr<TqzPDState> glyphState = FState->Copy();
            glyphState->ClearPath();
            glyphState->ConcatCTM(glyphMatrix);
            FExportDev->SaveState(*FState);
            FExportDev->UpdateCTM(*glyphState, glyphMatrix);
            try {
                FExportDev->DrawType3Glyph(*glyphState, *glyph, resources);
            } catch (const std::exception&) {
                // A bad glyph procedure draws what it could; the text goes on.
            }
            FExportDev->EndExGState(*glyphState);
            FExportDev->RestoreState(*FState);
            // The glyph may have told the device of fonts of its own.
            FFontChanged = true;
        }
        int32_t nextLen = 1;
        uint32_t charCode = 0;
        std::string charName;
        double dx = 0, dy = 0, ox = 0, oy = 0;
        Font.GetNextChar(Str, i, nextLen, charCode, charName, dx, dy, ox, oy);
        const double width = dx * fontMatrix.FM11 * fontSize;
        FState->SetCurCharW(width);
        const double spacing = FState->GetCharSpace() + (code == 32 ? FState->GetWordSpace() : 0);
        FState->Shift((width + spacing) * FState->GetHorizScaling(), 0);
    }
    if (FExportDev->FUseDrawChar) FExportDev->EndString(*FState);
}

std::unique_ptr<TqzPDContentStream> TqzPDContentStream::GetContentStreamToRender(uint16_t Code) {
    const auto* font = dynamic_cast<const TqzPDFont*>(FState->GetFont());
    if (font == nullptr) return nullptr;
    // The font's own dictionary is the one its resource name leads to; the
    // names are looked up only for a font made without one.
    const core::TqzPDDictionary* dict = font->GetFontDict();
    if (dict == nullptr) dict = FontDictInResources(FPageResource);
    std::string name = GetGlyphIDFromCharCode(Code, dict);
    if (name.empty() && font->GetFontDict() == nullptr && FDocument != nullptr && FDocument->IsLoaded() &&
        FPageNum >= 1 && FPageNum <= FDocument->GetPageCount()) {
        if (document::TqzPDPage* page = FDocument->GetPage(FPageNum)) {
            dict = FontDictInResources(page->GetResource());
            name = GetGlyphIDFromCharCode(Code, dict);
        }
    }
    // Where the file names nothing, the font's own table does, as text
    // export reads it: a font without /Encoding, or with /Differences
    // alone, stands on the standard encoding.
    if (name.empty() && Code <= 0xFF) {
        if (const auto* simple = dynamic_cast<const TqzPD8bitFont*>(font)) name = simple->GetEncoding(Code);
    }
    if (name.empty()) return nullptr;
    return GetContentStreamOfTheGlyphID(name, dict);
}

std::string TqzPDContentStream::GetGlyphIDFromCharCode(uint16_t Code, const core::TqzPDDictionary* FontDict) {
    // The names the file gives, as text export reads them: /Differences,
    // else a named base encoding, which many producers give as the whole
    // /Encoding of a Type 3 font.
    if (FontDict == nullptr || Code > 0xFF) return {};
    if (FType3Names == nullptr || FType3NamesOf != FontDict) {
        FType3Names = std::make_unique<TqzFileEncoding>(FileEncodingNames(FontDict));
        FType3NamesOf = FontDict;
    }
    return FType3Names->Names[Code];
}

std::unique_ptr<TqzPDContentStream> TqzPDContentStream::GetContentStreamOfTheGlyphID(
    const std::string& Name, const core::TqzPDDictionary* FontDict) {
    if (FontDict == nullptr) return nullptr;
    const core::TqzPDBaseObject* procs = FontDict->LookUp("CharProcs");
    if (procs == nullptr || !procs->IsDict()) return nullptr;
    // Glyph names differ by case (a and A are two glyphs): the dictionary's
    // look-up, which settles for a key that differs only in case, would
    // draw one for the other.
    const auto& procDict = static_cast<const core::TqzPDDictionary&>(*procs);
    // The search prefers an exact key; one that only differs in case is none.
    const int32_t found = procDict.GetDict()->Find(Name);
    core::TqzPDBaseObject* proc =
        found >= 0 && procDict.GetDict()->Entries()[static_cast<size_t>(found)].first == Name ? procDict.GetValue(found)
                                                                                             : nullptr;
    if (proc == nullptr || !proc->IsStream()) return nullptr;
    auto glyph = std::make_unique<TqzPDContentStream>(FDocument, FParentElement, proc);
    glyph->FIsNestedCall = true;
    glyph->FPageNum = FPageNum;
    return glyph;
}

const core::TqzPDDictionary* TqzPDContentStream::FontDictInResources(document::TqzPDResource* Resources) const {
    const auto* font = dynamic_cast<const TqzPDFont*>(FState->GetFont());
    if (Resources == nullptr || Resources->GetDict() == nullptr || font == nullptr) return nullptr;
    const core::TqzPDBaseObject* fonts = Resources->GetDict()->LookUp("Font");
    if (fonts == nullptr || !fonts->IsDict()) return nullptr;
    const core::TqzPDBaseObject* entry = static_cast<const core::TqzPDDictionary*>(fonts)->LookUp(font->GetTag());
    return entry != nullptr && entry->IsDict() ? static_cast<const core::TqzPDDictionary*>(entry) : nullptr;
}

}  // namespace qz::content
