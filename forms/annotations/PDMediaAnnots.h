#pragma once
// The sound, movie, screen and pop-up annotations: each is its own kind so
// that the factory gives every such dictionary an object with the base
// class's properties. Their own properties are read from the dictionary on
// first request and kept; setters hold the value and write nothing, since
// these kinds are read here, never made.
//
// Like every annotation they borrow their dictionary, document and parent
// element. A sound annotation borrows its sound stream; a pop-up borrows its
// parent annotation, which is an element of the document's store.

#include <cstdint>
#include <string>

#include "forms/annotations/PDAnnot.h"

namespace qz::core {
class TqzPDStream;
}  // namespace qz::core

namespace qz::forms {

enum class TqzSoundAnnotIcon : uint8_t { siSpeaker, siMic };
enum class TqzSoundEncoding : uint8_t { seRaw, seSigned, semuLaw, seALaw };
enum class TqzMoviePlayMode : uint8_t { mmOnce, mmOpen, mmRepeat, mmPalindrome };

struct TqzDiamension {
    double Width = 0;
    double Height = 0;
};

class TqzPDSoundAnnot : public TqzPDAnnot {
public:
    TqzPDSoundAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                    core::TqzPDBaseObject* ABaseObject);

    // /Sound when it is a stream; none otherwise.
    core::TqzPDStream* GetSoundStream();
    void SetSoundStream(core::TqzPDStream* Value);
    // /Name: Speaker or Mic.
    TqzSoundAnnotIcon GetIconName();
    void SetIconName(TqzSoundAnnotIcon Value);
    // The sound stream's /R, /C (1 without one), /B (8 without one) and /E.
    double GetSampleRate();
    void SetSampleRate(double Value);
    int32_t GetNoOfSoundChannels();
    void SetNoOfSoundChannels(int32_t Value);
    int32_t GetNoOfBitsPerSample();
    void SetNoOfBitsPerSample(int32_t Value);
    TqzSoundEncoding GetSoundEncoding();
    void SetSoundEncoding(TqzSoundEncoding Value);

private:
    void Read();

    bool FRead = false;
    core::TqzPDStream* FSoundStream = nullptr;
    TqzSoundAnnotIcon FIconName = TqzSoundAnnotIcon::siSpeaker;
    double FSamplingRate = 0;
    int32_t FNoOfSoundChannels = 0;
    int32_t FNoOfBitsPerSample = 0;
    TqzSoundEncoding FSoundEncoding = TqzSoundEncoding::seRaw;
};

// The movie's title and rotation are its own (/T of the annotation, /Rotate
// of the movie dictionary), distinct from the base class's Title and Rotate.
class TqzPDMovieAnnot : public TqzPDAnnot {
public:
    TqzPDMovieAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                    core::TqzPDBaseObject* ABaseObject);

    const std::string& GetMovieTitle();
    void SetMovieTitle(const std::string& Value);
    // /Movie /F: a string, or a /Filespec dictionary's /UF or /F.
    const std::string& GetFileName();
    void SetFileName(const std::string& Value);
    // /Movie /Aspect [width height].
    TqzDiamension GetAspect();
    void SetAspect(TqzDiamension Value);
    // /Movie /Rotate.
    int32_t GetMovieRotate();
    void SetMovieRotate(int32_t Value);
    // /Movie /Poster true or a stream.
    bool GetHasPoster();
    void SetHasPoster(bool Value);
    // The activation dictionary /A (or true): /Rate (1), /Volume (1),
    // /ShowControls, /Mode, /Synchronous, /FWPosition [x y] (0.5 0.5).
    double GetRate();
    void SetRate(double Value);
    double GetVolume();
    void SetVolume(double Value);
    bool GetShowControls();
    void SetShowControls(bool Value);
    TqzMoviePlayMode GetPlayMode();
    void SetPlayMode(TqzMoviePlayMode Value);
    bool GetSynchronous();
    void SetSynchronous(bool Value);
    double GetXPos();
    void SetXPos(double Value);
    double GetYPos();
    void SetYPos(double Value);

private:
    void Read();

    bool FRead = false;
    std::string FMovieTitle;
    std::string FFileName;
    TqzDiamension FAspect;
    int32_t FMovieRotate = 0;
    bool FHasPoster = false;
    double FRate = 0;
    double FVolume = 0;
    bool FShowControls = false;
    TqzMoviePlayMode FPlayMode = TqzMoviePlayMode::mmOnce;
    bool FSynchronous = false;
    double FXPos = 0;
    double FYPos = 0;
};

class TqzPDScreenAnnot : public TqzPDAnnot {
public:
    TqzPDScreenAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject);
};

class TqzPDPopUpAnnot : public TqzPDAnnot {
public:
    TqzPDPopUpAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                    core::TqzPDBaseObject* ABaseObject);

    // /Open; false without one.
    bool GetIsOpen();
    void SetIsOpen(bool Value);
    // The annotation /Parent names, as its element in its page's list (the
    // document's store); none when it is not listed there or /Parent is
    // this pop-up itself. No element is made here.
    TqzPDAnnot* GetParent();
    void SetParent(TqzPDAnnot* Value);

private:
    bool FOpenRead = false;
    bool FIsOpen = false;
    bool FParentRead = false;
    TqzPDAnnot* FParent = nullptr;
};

}  // namespace qz::forms
