// Sound, movie, screen and pop-up annotations: their kinds, their own
// entries beside the base properties, and pop-up parents found without
// recursion or new elements.

#include "forms/annotations/PDMediaAnnots.h"

#include <gtest/gtest.h>

#include <string>

#include "forms/tests/FormsTestSupport.h"

namespace qz::forms {
namespace {

using testing::AnnotDocument;
using testing::AnnotPageBuilder;
using testing::LoadForms;
using testing::PageAnnots;

// Casts a listed annotation to the class under test; a wrong class throws, so the test fails with
// a message instead of using a null reference.
template <class T>
T& As(TqzPDAnnot* annot) {
    auto* typed = dynamic_cast<T*>(annot);
    if (typed == nullptr) throw std::runtime_error("annotation of another class");
    return *typed;
}

TEST(MediaAnnotsTest, SoundReadsItsStreamBesideTheBaseProperties) {
    // The first sound has a full set of base entries and /Sound pointing at stream 6; the second
    // has /Sound as a string and an icon name outside the known set.
    auto b = AnnotPageBuilder({"<< /Type /Annot /Subtype /Sound /Rect [10 20 30 40] /Contents (Beep) /F 4 /Name /Mic"
                               " /Sound 6 0 R >>",
                               "<< /Type /Annot /Subtype /Sound /Sound (none) /Name /Loud >>"});
    // Stream 6 carries rate, channels, bits per sample and encoding in its dictionary; the four
    // data bytes are not checked.
    b.SetStream(6, "<< /Type /Sound /R 44100 /C 2 /B 16 /E /Signed >>", "\x01\x02\x03\x04");
    auto doc = LoadForms(b.Write());
    const auto annots = PageAnnots(*doc);
    ASSERT_EQ(annots.size(), 2u);
    auto& sound = As<TqzPDSoundAnnot>(annots[0]);
    EXPECT_EQ(sound.GetType(), TqzPDAnnotType::annotSound);
    // Rect y values are flipped against the 792 page height: the second value 752 is 792 - 40 and
    // the fourth 772 is 792 - 20.
    EXPECT_EQ(testing::RectValues(*sound.GetRect()), (std::vector<double>{10, 752, 30, 772}));
    EXPECT_EQ(sound.GetContents(), "Beep");
    EXPECT_EQ(sound.GetFlags().Bits(), 4u);
    // Without /CA the opacity reads as 100.
    EXPECT_EQ(sound.GetOpacity(), 100.0);
    EXPECT_EQ(sound.GetIconName(), TqzSoundAnnotIcon::siMic);
    ASSERT_NE(sound.GetSoundStream(), nullptr);
    EXPECT_EQ(sound.GetSampleRate(), 44100);
    EXPECT_EQ(sound.GetNoOfSoundChannels(), 2);
    EXPECT_EQ(sound.GetNoOfBitsPerSample(), 16);
    EXPECT_EQ(sound.GetSoundEncoding(), TqzSoundEncoding::seSigned);
    sound.SetSampleRate(8000);
    sound.SetSoundEncoding(TqzSoundEncoding::seALaw);
    // The setters change what the getters return; the stream dictionary itself is not inspected
    // here.
    EXPECT_EQ(sound.GetSampleRate(), 8000);
    EXPECT_EQ(sound.GetSoundEncoding(), TqzSoundEncoding::seALaw);

    auto& bare = As<TqzPDSoundAnnot>(annots[1]);
    // A string /Sound gives no stream, the unknown /Loud falls back to siSpeaker, and the sample
    // rate to 0.
    EXPECT_EQ(bare.GetSoundStream(), nullptr);
    EXPECT_EQ(bare.GetIconName(), TqzSoundAnnotIcon::siSpeaker);
    EXPECT_EQ(bare.GetSampleRate(), 0);
}

TEST(MediaAnnotsTest, MovieKeepsItsOwnTitleAndRotation) {
    // The annotation's /Rotate 180 and the movie dictionary's /Rotate 90 are separate values; /A
    // holds the activation entries.
    auto doc = AnnotDocument({
        "<< /Type /Annot /Subtype /Movie /T (Clip) /Rotate 180 /Movie << /F << /Type /Filespec /F (a.mov)"
        " /UF <FEFF006D00E9002E006D006F0076> >> /Aspect [640 480] /Rotate 90 /Poster true >>"
        " /A << /Rate 2 /Volume 0.5 /ShowControls true /Mode /Palindrome /Synchronous true /FWPosition [0 1] >> >>",
        "<< /Type /Annot /Subtype /Movie /Movie << /F (b.mov) /Rotate (x) >> /A true >>",
    });
    const auto annots = PageAnnots(*doc);
    ASSERT_EQ(annots.size(), 2u);
    auto& movie = As<TqzPDMovieAnnot>(annots[0]);
    EXPECT_EQ(movie.GetType(), TqzPDAnnotType::annotMovie);
    EXPECT_EQ(movie.GetMovieTitle(), "Clip");
    EXPECT_EQ(movie.GetRotate(), 180);
    EXPECT_EQ(movie.GetMovieRotate(), 90);
    // The file name comes from /UF, decoded from UTF-16 into the single-byte text the test
    // expects.
    EXPECT_EQ(movie.GetFileName(), "m\xE9.mov");
    EXPECT_EQ(movie.GetAspect().Width, 640);
    EXPECT_EQ(movie.GetAspect().Height, 480);
    EXPECT_TRUE(movie.GetHasPoster());
    EXPECT_EQ(movie.GetRate(), 2);
    EXPECT_EQ(movie.GetVolume(), 0.5);
    EXPECT_TRUE(movie.GetShowControls());
    EXPECT_EQ(movie.GetPlayMode(), TqzMoviePlayMode::mmPalindrome);
    EXPECT_TRUE(movie.GetSynchronous());
    EXPECT_EQ(movie.GetXPos(), 0);
    EXPECT_EQ(movie.GetYPos(), 1);
    // Changing the movie's rotation leaves the annotation's /Rotate untouched.
    movie.SetMovieRotate(270);
    EXPECT_EQ(movie.GetMovieRotate(), 270);
    EXPECT_EQ(movie.GetRotate(), 180);

    // Defaults where the dictionaries say nothing.
    auto& plain = As<TqzPDMovieAnnot>(annots[1]);
    // A string /F is used as the file name and a string /Rotate reads as 0. /A true, not a
    // dictionary, gives the defaults below: rate 1, volume 1, play once, X position 0.5.
    EXPECT_EQ(plain.GetFileName(), "b.mov");
    EXPECT_EQ(plain.GetMovieRotate(), 0);
    EXPECT_EQ(plain.GetRate(), 1);
    EXPECT_EQ(plain.GetVolume(), 1);
    EXPECT_EQ(plain.GetPlayMode(), TqzMoviePlayMode::mmOnce);
    EXPECT_EQ(plain.GetXPos(), 0.5);
    EXPECT_FALSE(plain.GetHasPoster());
}

TEST(MediaAnnotsTest, ScreenIsItsOwnKind) {
    auto doc = AnnotDocument({"<< /Type /Annot /Subtype /Screen /Rect [0 0 100 50] /T (S) >>"});
    // at(0) throws rather than reading past the end if the list is empty.
    auto& screen = As<TqzPDScreenAnnot>(PageAnnots(*doc).at(0));
    EXPECT_EQ(screen.GetType(), TqzPDAnnotType::annotScreen);
    EXPECT_EQ(screen.GetTitle(), "S");
}

TEST(MediaAnnotsTest, PopUpParentIsFoundAmongExistingElementsOnly) {
    // 4 a note with its pop-up 5; 6 a pop-up whose /Parent is itself; 7 and
    // 8 pop-ups naming each other; 9 names a widget (no element); 10 names
    // an annotation not listed on the page.
    auto b = AnnotPageBuilder({
        "<< /Type /Annot /Subtype /Text /Popup 5 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Open true >>",
        "<< /Type /Annot /Subtype /Popup /Parent 6 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 8 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 7 0 R /Open (yes) >>",
        "<< /Type /Annot /Subtype /Popup /Parent 11 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 12 0 R >>",
    });
    // Object 11 is a widget with a text field type and is never listed on the page.
    b.Set(11, "<< /Type /Annot /Subtype /Widget /FT /Tx >>");
    // Object 12 is a note that exists in the file but is not in /Annots.
    b.Set(12, "<< /Type /Annot /Subtype /Text >>");
    auto doc = LoadForms(b.Write());
    const auto annots = PageAnnots(*doc);
    ASSERT_EQ(annots.size(), 7u);
    auto& popup = As<TqzPDPopUpAnnot>(annots[1]);
    EXPECT_TRUE(popup.GetIsOpen());
    // The parent is the element already in the list, compared by pointer.
    EXPECT_EQ(popup.GetParent(), annots[0]);
    // A pop-up naming itself gets no parent.
    EXPECT_EQ(As<TqzPDPopUpAnnot>(annots[2]).GetParent(), nullptr);
    // Pop-ups 7 and 8 each find the other without looping.
    EXPECT_EQ(As<TqzPDPopUpAnnot>(annots[3]).GetParent(), annots[4]);
    EXPECT_EQ(As<TqzPDPopUpAnnot>(annots[4]).GetParent(), annots[3]);
    // /Open as a string reads as false.
    EXPECT_FALSE(As<TqzPDPopUpAnnot>(annots[4]).GetIsOpen());
    // A /Parent outside the listed annotations gives nullptr, both for the widget and for the
    // unlisted note.
    EXPECT_EQ(As<TqzPDPopUpAnnot>(annots[5]).GetParent(), nullptr);
    EXPECT_EQ(As<TqzPDPopUpAnnot>(annots[6]).GetParent(), nullptr);
    EXPECT_EQ(PageAnnots(*doc).size(), 7u);  // nothing was added to the list

    // SetParent(nullptr) clears the link alongside closing the pop-up.
    popup.SetIsOpen(false);
    popup.SetParent(nullptr);
    EXPECT_FALSE(popup.GetIsOpen());
    EXPECT_EQ(popup.GetParent(), nullptr);
}

}  // namespace
}  // namespace qz::forms
