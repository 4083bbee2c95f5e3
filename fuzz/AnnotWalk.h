/*
 * Reads an annotation in three steps and returns how many forms were drawn. First, each base
 * getter runs inside its own Guarded call. Next, ReadKindGetters tries a dynamic_cast to each
 * annotation kind and calls that kind's getters. Last, the annotation is displayed through a
 * FormCountingDevice. That device draws each form it is handed by running the form's content
 * stream back into itself, so nested forms are counted and followed too. An exception from one
 * read ends only that read, so every later read still runs on the same annotation.
 */
#pragma once
// Reads an annotation the way every user of it might: every getter of the
// base and of its kind, and its normal appearance drawn through a device that
// follows forms into their content as a renderer does. The annotation fuzz
// target and the bad-input tests share it.

#include <cstdint>
#include <exception>
#include <memory>

#include "content/device/PDContentStream.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "document/PDAction.h"
#include "document/PDDestination.h"
#include "document/PDDocInfo.h"
#include "document/PDFileSpec.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/annotations/PDAppearanceStream.h"
#include "forms/annotations/PDMarkupAnnots.h"
#include "forms/annotations/PDMediaAnnots.h"
#include "forms/annotations/PDShapeAnnots.h"
#include "platform/Streams.h"

namespace qz::fuzz {

// Follows every form it is handed into its content and counts the forms.
class FormCountingDevice : public content::TqzPDExportDevice {
public:
    // Counts every DrawFormXObject call, nested ones included, because a form's own content
    // reaches this same device.
    int32_t forms = 0;

    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        ++forms;
        // The form's matrix is applied to a copy, so the caller's state keeps its transform once
        // the form returns.
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        // A form without a matrix draws in the caller's space unchanged.
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
        // Handing over *this sends any form inside this one back into this method, where it is
        // counted and followed in turn.
        stream.DispalyObject(*this, *copy, Form.GetResources());
    }
};

// Runs `read`; a bad entry may be refused with an exception, which ends only
// that one read.
template <class Read>
void Guarded(Read&& read) {
    // Only std::exception is caught; any other throw leaves this function.
    try {
        read();
    } catch (const std::exception&) {
    }
}

// An attachment's data read at most this far: enough to run the decoders.
inline constexpr int64_t kMaxAttachmentRead = int64_t{1} << 20;

inline void ReadKindGetters(forms::TqzPDAnnot& annot) {
    using namespace qz::forms;
    // Each test is a separate if rather than an else-if. An annotation whose class derives from
    // several of these kinds therefore gets every group it matches.
    if (auto* shape = dynamic_cast<TqzPDBorderEffectAnnot*>(&annot)) {
        Guarded([&] { shape->GetInteriorColor(); });
        Guarded([&] { shape->GetIntensity(); });
        Guarded([&] { shape->GetIsCloudy(); });
    }
    if (auto* polygon = dynamic_cast<TqzPDPolygonAnnot*>(&annot)) {
        Guarded([&] { polygon->GetLineBeginningStyle(); });
        Guarded([&] { polygon->GetLineEndingStyle(); });
        // The vertex list also goes through CommaTextNumbers, so that call runs on whatever the
        // getter returned.
        Guarded([&] { CommaTextNumbers(polygon->GetVertices()); });
    }
    if (auto* polyLine = dynamic_cast<TqzPDPolyLineAnnot*>(&annot)) {
        Guarded([&] { polyLine->GetInteriorColor(); });
        Guarded([&] { polyLine->GetLineBeginningStyle(); });
        Guarded([&] { polyLine->GetLineEndingStyle(); });
        Guarded([&] { CommaTextNumbers(polyLine->GetVertices()); });
    }
    if (auto* line = dynamic_cast<TqzPDLineAnnot*>(&annot)) {
        // All four coordinates are read in one guarded call, so a throw from one of them skips the
        // ones after it.
        Guarded([&] { (void)(line->GetX1() + line->GetY1() + line->GetX2() + line->GetY2()); });
        Guarded([&] { line->GetLineBeginningStyle(); });
        Guarded([&] { line->GetLineEndingStyle(); });
        Guarded([&] { line->GetInteriorColor(); });
        Guarded([&] { line->GetLeaderLines(); });
    }
    if (auto* ink = dynamic_cast<TqzPDInkAnnot*>(&annot)) Guarded([&] { ink->GetInkList(); });
    if (auto* markup = dynamic_cast<TqzPDMarkUpAnnot*>(&annot)) {
        Guarded([&] { CommaTextNumbers(markup->GetQuadPoints()); });
    }
    if (auto* caret = dynamic_cast<TqzPDCaretAnnot*>(&annot)) Guarded([&] { caret->GetCaretSymbol(); });
    if (auto* text = dynamic_cast<TqzPDTextAnnot*>(&annot)) {
        Guarded([&] { text->GetOpen(); });
        Guarded([&] { text->GetState(); });
        Guarded([&] { text->GetStateModel(); });
    }
    if (auto* freeText = dynamic_cast<TqzPDFreeTextAnnot*>(&annot)) {
        Guarded([&] { freeText->GetIntent(); });
        Guarded([&] { freeText->GetTextAllign(); });
        Guarded([&] { freeText->GetFont(); });
    }
    if (auto* stamp = dynamic_cast<TqzPDRubberStampAnnot*>(&annot)) {
        Guarded([&] { stamp->GetIconName(); });
        Guarded([&] { stamp->GetStampName(); });
    }
    if (auto* link = dynamic_cast<TqzPDLinkAnnot*>(&annot)) {
        // The action's destination and the link's own destination sit in separate guards, so a
        // failure in one still lets the other be read.
        Guarded([&] {
            if (document::TqzPDAction* action = link->GetAction()) {
                if (document::TqzPDDestination* destination = action->GetDest()) destination->GetPage();
            }
        });
        Guarded([&] {
            if (document::TqzPDDestination* destination = link->GetDestination()) {
                destination->GetPage();
                destination->GetRect();
            }
        });
        Guarded([&] { link->GetHighLightType(); });
    }
    if (auto* attachment = dynamic_cast<TqzPDFileAttachmentAnnot*>(&annot)) {
        Guarded([&] { attachment->GetFileName(); });
        Guarded([&] { attachment->GetSubject(); });
        Guarded([&] { attachment->GetAuthor(); });
        Guarded([&] { attachment->GetIconColor(); });
        Guarded([&] { attachment->GetAttachmentIcon(); });
        Guarded([&] { attachment->GetFileSpec(); });
        Guarded([&] {
            platform::MemoryStream out;
            // The attachment's data is written to a scratch stream that is then discarded, and the
            // write is capped at kMaxAttachmentRead bytes.
            attachment->SaveToStream(out, kMaxAttachmentRead);
        });
    }
    if (auto* sound = dynamic_cast<TqzPDSoundAnnot*>(&annot)) {
        Guarded([&] { sound->GetSoundStream(); });
        Guarded([&] { sound->GetIconName(); });
        Guarded([&] { sound->GetSampleRate(); });
        Guarded([&] { sound->GetNoOfSoundChannels(); });
        Guarded([&] { sound->GetNoOfBitsPerSample(); });
        Guarded([&] { sound->GetSoundEncoding(); });
    }
    if (auto* movie = dynamic_cast<TqzPDMovieAnnot*>(&annot)) {
        Guarded([&] { movie->GetMovieTitle(); });
        Guarded([&] { movie->GetFileName(); });
        Guarded([&] { movie->GetAspect(); });
        Guarded([&] { movie->GetMovieRotate(); });
        Guarded([&] { movie->GetHasPoster(); });
        Guarded([&] { (void)(movie->GetRate() + movie->GetVolume() + movie->GetXPos() + movie->GetYPos()); });
        Guarded([&] { movie->GetShowControls(); });
        Guarded([&] { movie->GetPlayMode(); });
        Guarded([&] { movie->GetSynchronous(); });
    }
    if (auto* popup = dynamic_cast<TqzPDPopUpAnnot*>(&annot)) {
        Guarded([&] { popup->GetIsOpen(); });
        Guarded([&] { popup->GetParent(); });
    }
}

// Every getter, then the normal appearance drawn; the number of forms the
// device was handed.
inline int32_t ReadEverything(forms::TqzPDAnnot& annot) {
    // Each getter has its own guard, so a refusal in one never skips the getters below it.
    Guarded([&] { annot.GetRect(); });
    Guarded([&] { annot.GetContents(); });
    Guarded([&] { annot.GetName(); });
    Guarded([&] { annot.GetTitle(); });
    Guarded([&] {
        // The date is only fetched; the cast marks the pointer as deliberately unused.
        if (document::TqzPDDate* date = annot.GetDate()) (void)date;
    });
    Guarded([&] { annot.GetColor(); });
    Guarded([&] { annot.GetOCMD(); });
    Guarded([&] { annot.GetType(); });
    Guarded([&] { annot.GetActions(); });
    Guarded([&] { annot.GetAdditionalAction(); });
    Guarded([&] { annot.GetPage(); });
    Guarded([&] { annot.GetFlags(); });
    Guarded([&] { annot.GetBorderStyle(); });
    Guarded([&] { annot.GetBorderWidth(); });
    Guarded([&] { annot.GetRotate(); });
    Guarded([&] { annot.IsValid(); });
    Guarded([&] {
        if (forms::TqzPDAppearanceStream* appearance = annot.GetNormalAP()) appearance->GetDestRect();
    });
    // The kind getters run after the base getters and before the drawing, on the same annotation.
    ReadKindGetters(annot);
    FormCountingDevice device;
    // If Display throws partway through, the forms counted up to that point are still returned.
    Guarded([&] { annot.Display(device, 72, 72); });
    return device.forms;
}

}  // namespace qz::fuzz
