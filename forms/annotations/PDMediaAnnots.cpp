/*
 * Reads the sound, movie and pop-up properties out of an annotation's dictionary the first time
 * one is asked for, then keeps them in members. The screen constructor only sets its kind. Every
 * sound and movie getter and setter calls Read first, so a value a setter holds is never replaced
 * by a later first read. The helpers in the unnamed namespace change a held value only when the
 * entry exists and has the expected kind; otherwise the member default stays. The pop-up tracks
 * /Open and /Parent with separate flags, so each is looked up at most once.
 */
#include "forms/annotations/PDMediaAnnots.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "document/DictEntries.h"
#include "document/PDPage.h"

namespace qz::forms {

using core::TqzPDBaseObject;
using core::TqzPDDictionary;

namespace {


// A null dictionary gives no entry, so callers can look up keys in an absent stream dictionary or
// annotation dictionary without checking first.
const TqzPDBaseObject* Entry(const TqzPDDictionary* dict, std::string_view key) {
    return dict != nullptr ? dict->LookUp(key) : nullptr;
}

void ReadBool(const TqzPDBaseObject* value, bool& held) {
    // Only a boolean entry overwrites; a missing entry or an integer 1 leaves the held flag as it
    // was.
    if (value != nullptr && value->IsBoolean()) held = static_cast<const core::TqzPDBoolean*>(value)->GetValue();
}

// An integer entry kept within `low`..`high` (counts and angles from a file).
void ReadInteger(const TqzPDBaseObject* value, int32_t low, int32_t high, int32_t& held) {
    if (value != nullptr && value->IsInteger()) {
        // Clamping in 64 bits before narrowing keeps huge values in range. For example, /C
        // 5000000000 becomes kMaxInt, and /C -2 with low 0 becomes 0.
        held = static_cast<int32_t>(std::clamp<int64_t>(static_cast<const core::TqzPDInteger*>(value)->GetValue(), low, high));
    }
}

// The index of a name entry in `names`; -1 for another name or kind.
template <size_t N>
int32_t NameIndex(const TqzPDBaseObject* value, const std::array<std::string_view, N>& names) {
    if (value == nullptr || !value->IsName()) return -1;
    const std::string& name = static_cast<const core::TqzPDName*>(value)->GetValue();
    for (size_t i = 0; i < N; ++i) {
        // The comparison is exact and case-sensitive, and the index follows the order of `names`.
        // That order matches the enum it is cast to, so "Mic" gives 1, which is siMic.
        if (name == names[i]) return static_cast<int32_t>(i);
    }
    return -1;
}

// Two numbers of an array, each left as it was when missing.
void ReadPair(const TqzPDBaseObject* value, double& first, double& second) {
    // A non-array leaves both numbers unchanged; an array with one number sets only `first`.
    if (value == nullptr || !value->IsArray()) return;
    const auto& array = static_cast<const core::TqzPDArray&>(*value);
    ReadAnnotNumber(array.Get(0), first);
    ReadAnnotNumber(array.Get(1), second);
}

constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

}  // namespace

// ---- sound ----

TqzPDSoundAnnot::TqzPDSoundAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    // The base class records the kind, which the factory and callers go by.
    FAnnotType = TqzPDAnnotType::annotSound;
}

void TqzPDSoundAnnot::Read() {
    if (FRead) return;
    // The flag is set before any reading, so an object without a dictionary is also marked read.
    // Later calls then return the member defaults without looking again.
    FRead = true;
    const TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    if (const int32_t icon = NameIndex(Entry(dict, "Name"), std::array<std::string_view, 2>{"Speaker", "Mic"}); icon >= 0) {
        FIconName = static_cast<TqzSoundAnnotIcon>(icon);
    }
    TqzPDBaseObject* sound = dict->LookUp("Sound");
    // Without a /Sound stream, Read returns before the defaults are applied. Channels and bits
    // stay 0, and the sample rate stays 0.
    if (sound == nullptr || !sound->IsStream()) return;
    FSoundStream = static_cast<core::TqzPDStream*>(sound);
    const TqzPDDictionary* streamDict = FSoundStream->GetDict();
    // Defaults of a sound object: one channel, eight bits, raw samples.
    FNoOfSoundChannels = 1;
    FNoOfBitsPerSample = 8;
    ReadAnnotNumber(Entry(streamDict, "R"), FSamplingRate);
    // A negative /C or /B reads as 0 here; an out-of-range value never wraps.
    ReadInteger(Entry(streamDict, "C"), 0, kMaxInt, FNoOfSoundChannels);
    ReadInteger(Entry(streamDict, "B"), 0, kMaxInt, FNoOfBitsPerSample);
    const int32_t encoding =
        NameIndex(Entry(streamDict, "E"), std::array<std::string_view, 4>{"Raw", "Signed", "muLaw", "ALaw"});
    if (encoding >= 0) FSoundEncoding = static_cast<TqzSoundEncoding>(encoding);
}

core::TqzPDStream* TqzPDSoundAnnot::GetSoundStream() { Read(); return FSoundStream; }
// The stream is borrowed: the object keeps only the pointer and writes nothing to the dictionary.
void TqzPDSoundAnnot::SetSoundStream(core::TqzPDStream* Value) { Read(); FSoundStream = Value; }
TqzSoundAnnotIcon TqzPDSoundAnnot::GetIconName() { Read(); return FIconName; }
void TqzPDSoundAnnot::SetIconName(TqzSoundAnnotIcon Value) { Read(); FIconName = Value; }
double TqzPDSoundAnnot::GetSampleRate() { Read(); return FSamplingRate; }
void TqzPDSoundAnnot::SetSampleRate(double Value) { Read(); FSamplingRate = Value; }
int32_t TqzPDSoundAnnot::GetNoOfSoundChannels() { Read(); return FNoOfSoundChannels; }
void TqzPDSoundAnnot::SetNoOfSoundChannels(int32_t Value) { Read(); FNoOfSoundChannels = Value; }
int32_t TqzPDSoundAnnot::GetNoOfBitsPerSample() { Read(); return FNoOfBitsPerSample; }
void TqzPDSoundAnnot::SetNoOfBitsPerSample(int32_t Value) { Read(); FNoOfBitsPerSample = Value; }
TqzSoundEncoding TqzPDSoundAnnot::GetSoundEncoding() { Read(); return FSoundEncoding; }
void TqzPDSoundAnnot::SetSoundEncoding(TqzSoundEncoding Value) { Read(); FSoundEncoding = Value; }

// ---- movie ----

TqzPDMovieAnnot::TqzPDMovieAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotMovie;
}

void TqzPDMovieAnnot::Read() {
    if (FRead) return;
    FRead = true;
    const TqzPDDictionary* dict = GetDict();
    if (dict == nullptr) return;
    // The activation defaults: normal rate, full volume, centred.
    FRate = 1;
    FVolume = 1;
    FXPos = 0.5;
    FYPos = 0.5;
    // Only a string /T is taken; any other kind leaves the title empty.
    if (const TqzPDBaseObject* title = dict->LookUp("T"); title != nullptr && title->IsString()) {
        FMovieTitle = AnnotTextOf(title);
    }
    if (const TqzPDDictionary* movie = document::AsDictionary(dict->LookUp("Movie"))) {
        // /F may be a plain string or a file specification dictionary. In the dictionary case /UF
        // is preferred when it is a string, and /F is used otherwise.
        const TqzPDBaseObject* file = movie->LookUp("F");
        if (file != nullptr && file->IsString()) {
            FFileName = AnnotTextOf(file);
        } else if (const TqzPDDictionary* spec = document::AsDictionary(file)) {
            const TqzPDBaseObject* name = spec->LookUp("UF");
            if (name == nullptr || !name->IsString()) name = spec->LookUp("F");
            FFileName = AnnotTextOf(name);
        }
        ReadPair(movie->LookUp("Aspect"), FAspect.Width, FAspect.Height);
        // The rotation is kept as given across the full int32 range; it is not reduced to
        // multiples of 90.
        ReadInteger(movie->LookUp("Rotate"), kMinInt, kMaxInt, FMovieRotate);
        const TqzPDBaseObject* poster = movie->LookUp("Poster");
        // The poster counts as present for a stream or a true boolean. A false boolean, another
        // kind or no entry gives false.
        FHasPoster = poster != nullptr && (poster->IsStream() ||
                                           (poster->IsBoolean() && static_cast<const core::TqzPDBoolean*>(poster)->GetValue()));
    }
    // Only a dictionary /A is read. Any other /A, such as a boolean, leaves the activation
    // defaults set above.
    if (const TqzPDDictionary* activation = document::AsDictionary(dict->LookUp("A"))) {
        ReadAnnotNumber(activation->LookUp("Rate"), FRate);
        ReadAnnotNumber(activation->LookUp("Volume"), FVolume);
        ReadBool(activation->LookUp("ShowControls"), FShowControls);
        const int32_t mode = NameIndex(activation->LookUp("Mode"),
                                       std::array<std::string_view, 4>{"Once", "Open", "Repeat", "Palindrome"});
        if (mode >= 0) FPlayMode = static_cast<TqzMoviePlayMode>(mode);
        ReadBool(activation->LookUp("Synchronous"), FSynchronous);
        // With /FWPosition missing, the centred 0.5, 0.5 position stays.
        ReadPair(activation->LookUp("FWPosition"), FXPos, FYPos);
    }
}

const std::string& TqzPDMovieAnnot::GetMovieTitle() { Read(); return FMovieTitle; }
void TqzPDMovieAnnot::SetMovieTitle(const std::string& Value) { Read(); FMovieTitle = Value; }
const std::string& TqzPDMovieAnnot::GetFileName() { Read(); return FFileName; }
void TqzPDMovieAnnot::SetFileName(const std::string& Value) { Read(); FFileName = Value; }
TqzDiamension TqzPDMovieAnnot::GetAspect() { Read(); return FAspect; }
void TqzPDMovieAnnot::SetAspect(TqzDiamension Value) { Read(); FAspect = Value; }
int32_t TqzPDMovieAnnot::GetMovieRotate() { Read(); return FMovieRotate; }
void TqzPDMovieAnnot::SetMovieRotate(int32_t Value) { Read(); FMovieRotate = Value; }
bool TqzPDMovieAnnot::GetHasPoster() { Read(); return FHasPoster; }
void TqzPDMovieAnnot::SetHasPoster(bool Value) { Read(); FHasPoster = Value; }
double TqzPDMovieAnnot::GetRate() { Read(); return FRate; }
void TqzPDMovieAnnot::SetRate(double Value) { Read(); FRate = Value; }
double TqzPDMovieAnnot::GetVolume() { Read(); return FVolume; }
void TqzPDMovieAnnot::SetVolume(double Value) { Read(); FVolume = Value; }
bool TqzPDMovieAnnot::GetShowControls() { Read(); return FShowControls; }
void TqzPDMovieAnnot::SetShowControls(bool Value) { Read(); FShowControls = Value; }
TqzMoviePlayMode TqzPDMovieAnnot::GetPlayMode() { Read(); return FPlayMode; }
void TqzPDMovieAnnot::SetPlayMode(TqzMoviePlayMode Value) { Read(); FPlayMode = Value; }
bool TqzPDMovieAnnot::GetSynchronous() { Read(); return FSynchronous; }
void TqzPDMovieAnnot::SetSynchronous(bool Value) { Read(); FSynchronous = Value; }
double TqzPDMovieAnnot::GetXPos() { Read(); return FXPos; }
void TqzPDMovieAnnot::SetXPos(double Value) { Read(); FXPos = Value; }
double TqzPDMovieAnnot::GetYPos() { Read(); return FYPos; }
void TqzPDMovieAnnot::SetYPos(double Value) { Read(); FYPos = Value; }

// ---- screen ----

TqzPDScreenAnnot::TqzPDScreenAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                   TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotScreen;
}

// ---- pop-up ----

TqzPDPopUpAnnot::TqzPDPopUpAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                                 TqzPDBaseObject* ABaseObject)
    : TqzPDAnnot(AParentDoc, AParentElement, ABaseObject) {
    FAnnotType = TqzPDAnnotType::annotPopup;
}

bool TqzPDPopUpAnnot::GetIsOpen() {
    // The flag is set before the look-up. Without a dictionary or a boolean /Open, the result
    // stays false on every later call.
    if (!FOpenRead) {
        FOpenRead = true;
        ReadBool(Entry(GetDict(), "Open"), FIsOpen);
    }
    return FIsOpen;
}

void TqzPDPopUpAnnot::SetIsOpen(bool Value) {
    // Marking the flag as read stops a later GetIsOpen from replacing the set value with /Open.
    FOpenRead = true;
    FIsOpen = Value;
}

TqzPDAnnot* TqzPDPopUpAnnot::GetParent() {
    if (FParentRead) return FParent;
    // The flag is set first, so every early return below also caches a null parent, and later
    // calls do not search again.
    FParentRead = true;
    const TqzPDDictionary* dict = GetDict();
    const TqzPDBaseObject* parent = Entry(dict, "Parent");
    // Only a look-up among the elements that exist: a /Parent naming this
    // pop-up (or any loop of /Parent links) ends here.
    if (parent == nullptr || !parent->IsDict() || parent == dict) return nullptr;
    // Without a page there is no list to search, so the parent is none, and it stays none for this
    // object.
    document::TqzPDPage* page = GetPage();
    if (page == nullptr) return nullptr;
    for (TqzPDAnnot* annot : AnnotsOf(*page)) {
        // The match is by object identity against each listed annotation's base object, skipping
        // this pop-up. The first match wins, and no new element is created.
        if (annot != this && annot->GetBaseObject() == parent) {
            FParent = annot;
            break;
        }
    }
    return FParent;
}

void TqzPDPopUpAnnot::SetParent(TqzPDAnnot* Value) {
    // The parent is borrowed and only held. From then on /Parent is never consulted.
    FParentRead = true;
    FParent = Value;
}

}  // namespace qz::forms
