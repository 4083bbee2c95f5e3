// The resource element: look-ups through the content factories (filled
// here with small test makers), ownership of its lists, and generated names.

#include "document/PDResource.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "document/ContentFactories.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/Random.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"

namespace qz::document {
namespace {

using qz::testing::PdfBuilder;

// Test font whose display name is "Name-" plus its tag, so GetFontByName can be checked against
// the tag, and whose Update only counts calls.
class TestFont : public TqzPDFont {
public:
    TestFont(TqzPDDocument* doc, TqzPDResource* res, core::TqzPDBaseObject* object, const std::string& tag)
        : TqzPDFont(doc, res, object, tag) {
        FName = "Name-" + tag;
    }
    void Update() override { ++updates; }
    // One counter serves all instances, and a test resets it before counting.
    static inline int32_t updates = 0;
};

// Form XObject that records whatever resource element is handed to it, so a test can see which
// resources a form was given.
class TestForm : public TqzPDXObject {
public:
    using TqzPDXObject::TqzPDXObject;
    bool IsForm() const override { return true; }
    TqzPDResource* GetResources() override { return resources; }
    void SetResources(TqzPDResource* value) override { resources = value; }
    TqzPDResource* resources = nullptr;
};

// Makers for the content layer's elements, removed again after each test.
class ResourceTest : public ::testing::Test {
protected:
    ResourceTest() {
        auto& f = ContentFactories();
        // The maker captures the fixture to count every font model made, which shows when the
        // resource element builds its font list anew.
        f.Font = [this](TqzPDDocument& d, TqzPDResource* r, core::TqzPDBaseObject* o, const std::string& tag) {
            ++fontsMade;
            return std::make_unique<TestFont>(&d, r, o, tag);
        };
        f.XObject = [](TqzPDDocument& d, TqzPDResource* r, const std::string& name, core::TqzPDBaseObject* o) {
            return std::unique_ptr<TqzPDXObject>(std::make_unique<TestForm>(&d, r, o, name));
        };
        f.Pattern = [](TqzPDDocument& d, TqzPDResource* r, core::TqzPDBaseObject* o, const std::string& tag) {
            return std::make_unique<TqzPDPattern>(&d, r, o, tag);
        };
        // Shading patterns are made by the same maker as other patterns.
        f.ShaddingPattern = f.Pattern;
        f.GState = [](TqzPDDocument& d, const std::string& name, core::TqzPDBaseObject* o, TqzPDResource* r) {
            return std::make_unique<TqzPDGState>(&d, r, o, name);
        };
        PdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // The page's resources mix several cases: a font entry that is a string, an XObject name
        // whose object 99 does not exist, two XObject names for object 6, and direct dictionaries
        // for the graphics state, pattern and shading.
        b.Set(3, "<< /Type /Page /Parent 2 0 R /Resources << "
                 "/Font << /F1 4 0 R /F2 5 0 R /F3 (not a font) >> "
                 "/XObject << /Gone 99 0 R /X1 6 0 R /X2 6 0 R >> "
                 "/ExtGState << /GS1 << /CA 0.5 >> >> "
                 "/Pattern << /P1 << /PatternType 2 >> >> /Shading << /Sh1 << /ShadingType 2 >> >> >> >>");
        b.Set(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        b.SetStream(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", "");
        doc.LoadDocument(MemoryFile(b.Write()));
    }
    // The makers are global and the font maker points at this fixture, so they are cleared before
    // the fixture goes away.
    ~ResourceTest() override { ContentFactories() = TqzContentFactories{}; }

    TqzPDResource& Resources() { return *doc.GetPage(1)->GetResource(); }

    TqzPDDocument doc;
    int32_t fontsMade = 0;
};

TEST_F(ResourceTest, FontsByNameAndRebuiltAfterUpdate) {
    TqzPDResource& res = Resources();
    TqzPDFont* second = res.LookUpFont("F2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetTag(), "F2");
    EXPECT_EQ(res.LookUpFont("F2"), second);
    EXPECT_EQ(res.GetFontCount(), 2);  // the string entry is no font
    // F1's model is the first in the list and is found by its "Name-F1" display name.
    EXPECT_EQ(res.GetFontByName("Name-F1"), res.GetFont(0));
    // Index 2 lies past the two fonts and gives null.
    EXPECT_EQ(res.GetFont(2), nullptr);
    ASSERT_NE(res.GetFontList(), nullptr);
    TestFont::updates = 0;
    res.Update();
    // Update calls each of the two fonts' Update once.
    EXPECT_EQ(TestFont::updates, 2);
    EXPECT_EQ(fontsMade, 2);
    EXPECT_EQ(res.GetFontCount(), 2);
    // Update dropped the list: the count of models made stays at 2 until GetFontCount reads the
    // fonts again and makes two more.
    EXPECT_EQ(fontsMade, 4);

    // A list handed in stays its giver's.
    std::vector<std::unique_ptr<TqzPDFont>> mine;
    mine.push_back(std::make_unique<TestFont>(&doc, &res, nullptr, "M1"));
    res.SetFontResource({mine[0].get()});
    EXPECT_EQ(res.LookUpFont("M1"), mine[0].get());
    res.Update();
    EXPECT_EQ(mine[0]->GetTag(), "M1");  // still alive
}

// Pages with resource dictionaries of their own that name one font of the
// file alike share its model; a name of its own, a direct dictionary or one
// changed since the file was read gets a model of its own.
TEST_F(ResourceTest, ResourceDictionariesShareTheModelOfAFontOfTheFile) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    const std::string fonts = "/F1 5 0 R /F2 6 0 R /D << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts + " >> >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts + " /G1 5 0 R >> >> >>");
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.Set(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    TqzPDDocument shared;
    shared.LoadDocument(MemoryFile(b.Write()));
    // Changed after reading: it may change again under a model.
    static_cast<core::TqzPDDictionary*>(shared.GetBaseDoc()->GetObject(6))->SetKeyValue(
        "FirstChar", std::make_unique<core::TqzPDInteger>(32));
    TqzPDResource& one = *shared.GetPage(1)->GetResource();
    TqzPDResource& two = *shared.GetPage(2)->GetResource();
    ASSERT_NE(one.LookUpFont("F1"), nullptr);
    EXPECT_EQ(one.LookUpFont("F1"), two.LookUpFont("F1"));
    EXPECT_EQ(two.LookUpFont("F1")->GetTag(), "F1");
    // Each page has its own F2 because object 6 changed, and its own D because that dictionary is
    // direct.
    EXPECT_NE(one.LookUpFont("F2"), two.LookUpFont("F2"));
    EXPECT_NE(one.LookUpFont("D"), two.LookUpFont("D"));
    ASSERT_NE(two.LookUpFont("G1"), nullptr);
    // G1 names the same object 5 as F1 but under another name, so it gets a model of its own,
    // tagged G1.
    EXPECT_NE(two.LookUpFont("G1"), two.LookUpFont("F1"));
    EXPECT_EQ(two.LookUpFont("G1")->GetTag(), "G1");
    // Six models were made: one shared F1, two F2, two D and one G1.
    EXPECT_EQ(fontsMade, 6);

    // Writing one resource dictionary lets later readers read the fonts
    // anew; what others hold stays theirs.
    TqzPDFont* held = two.LookUpFont("F1");
    one.Update();
    // After Update, page 1 reads F1 anew into a new model, while page 2 keeps the one it held,
    // with its tag intact.
    EXPECT_NE(one.LookUpFont("F1"), held);
    EXPECT_EQ(two.LookUpFont("F1"), held);
    EXPECT_EQ(held->GetTag(), "F1");
}

TEST_F(ResourceTest, ResourcesWithoutFonts) {
    PdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [/PDF] >> >>");
    TqzPDDocument plain;
    plain.LoadDocument(MemoryFile(b.Write()));
    TqzPDResource& res = *plain.GetPage(1)->GetResource();
    EXPECT_EQ(res.GetFontCount(), 0);
    // With no /Font entry there is no list at all, not an empty one.
    EXPECT_EQ(res.GetFontList(), nullptr);
    EXPECT_EQ(res.LookUpFont("F1"), nullptr);
    EXPECT_EQ(res.GetXObjectCount(), 0);
}

TEST_F(ResourceTest, XObjectListHoldsEachElementOnce) {
    TqzPDResource& res = Resources();
    // The entry that does not resolve keeps an empty place.
    ASSERT_EQ(res.GetXObjectCount(), 3);
    // Index 0 is the place of the unresolved Gone entry.
    EXPECT_EQ(res.GetXObject(0), nullptr);
    TqzPDXObject* x1 = res.LookUpXObject("X1");
    ASSERT_NE(x1, nullptr);
    // X1 and X2 name the same object 6 yet get separate elements.
    EXPECT_NE(res.LookUpXObject("X2"), x1);
    // A form without resources of its own draws with its user's.
    EXPECT_EQ(static_cast<TestForm*>(x1)->resources, &res);
    // Adding an element already in the list gives back its index, 1, and does not add it again.
    EXPECT_EQ(res.AddXObject(std::unique_ptr<TqzPDXObject>(x1)), 1);
    EXPECT_EQ(res.GetXObjectCount(), 3);
    // A new element goes at the end, at index 3.
    EXPECT_EQ(res.AddXObject(std::make_unique<TestForm>(&doc, &res, nullptr, "X3")), 3);
}

TEST_F(ResourceTest, GraphicsStatesAndPatterns) {
    TqzPDResource& res = Resources();
    ASSERT_NE(res.LookUpGState("GS1"), nullptr);
    EXPECT_EQ(res.GetGStateCount(), 1);
    // Looking P1 up twice gives the same model.
    TqzPDPattern* pattern = res.LookUpPattern("P1");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(res.LookUpPattern("P1"), pattern);
    // Shading entries are found through the pattern look-up too.
    ASSERT_NE(res.LookUpPattern("Sh1"), nullptr);
    EXPECT_EQ(res.LookUpPattern("Sh1")->GetTag(), "Sh1");
    EXPECT_EQ(res.AddPattern(std::make_unique<TqzPDPattern>(&doc, &res, nullptr, "P9")), 0);
    // The pattern added at index 0 is not found by LookUpPattern under its tag.
    EXPECT_EQ(res.LookUpPattern("P9"), nullptr);
}

// Draws a fixed sequence, then counts up.
class ScriptedRandom : public platform::RandomSource {
public:
    explicit ScriptedRandom(std::vector<uint32_t> values) : values_(std::move(values)) {}
    void Seed(uint32_t) override {}
    uint32_t Next(uint32_t) override { return index_ < values_.size() ? values_[index_++] : 1000 + static_cast<uint32_t>(index_++); }

private:
    std::vector<uint32_t> values_;
    size_t index_ = 0;
};

TEST_F(ResourceTest, GeneratedNamesAreNewToTheirCategory) {
    TqzPDResource& res = Resources();
    ScriptedRandom random({7, 7});
    platform::SetRandomSource(&random);
    const std::string first = res.GetResourceName(TqzPDResourceType::resXObject);
    // A generated name joins a category prefix and the drawn number.
    EXPECT_EQ(first, "KdXbj7");
    doc.GetPage(1)->AddResource(TqzPDResourceType::resXObject, first, doc.GetBaseDoc()->GetObject(6));
    // 7 is taken now: the next draw is used.
    EXPECT_EQ(res.GetResourceName(TqzPDResourceType::resXObject), "KdXbj1002");
    // The font name takes the next draw, 1003, because the draws run on in one sequence across
    // categories.
    EXPECT_EQ(res.GetResourceName(TqzPDResourceType::resFont), "KdFnt1003");
    // From here the names are not scripted, so only their form and their difference are checked.
    platform::SetRandomSource(nullptr);
    const qz::testing::Regex form("KdGS[0-9]{1,10}");
    const std::string a = res.GetResourceName(TqzPDResourceType::resExtGState);
    EXPECT_TRUE(form.Matches(a)) << a;
    EXPECT_NE(a, res.GetResourceName(TqzPDResourceType::resExtGState));
}

}  // namespace
}  // namespace qz::document
