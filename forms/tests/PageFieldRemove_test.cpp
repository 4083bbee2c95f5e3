// Taking form fields out of a page and its form: by position and by name,
// radio buttons with their kid widgets, the calculation order, positions
// and names the page lacks, and the saved file checked by outside readers
// for references left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "document/PDAction.h"
#include "forms/fields/DocumentFields.h"
#include "forms/tests/PageFieldTestSupport.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

class FieldRemove : public testing::PageFieldsTest {
protected:
    // Text fields a, b, c on the page, then a radio button r with two items.
    void AddFields() {
        for (const char* name : {"a", "b", "c"}) {
            auto field = TextField(name, u"x");
            fields_->AddFormField(*field);
        }
        auto radio = Radio("r", 2);
        radio->SetValue(u"opt1");
        fields_->AddFormField(*radio);
    }
    std::vector<std::string> FieldNames() {
        std::vector<std::string> names;
        for (TqzPDFormField* field : fields_->GetFormFields()) names.push_back(field->GetFieldName());
        return names;
    }
    bool InCatalogList(const TqzPDFormField* field) const {
        const auto& list = doc_->GetCatalog()->GetFormFieldList();
        return std::find(list.begin(), list.end(), field) != list.end();
    }
};

TEST_F(FieldRemove, ByPositionOrNameTheFieldLeavesFormPageAndLists) {
    struct Case {
        int32_t position;
        std::string name;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {2, "", {"a", "c", "r"}},
        {0, "b", {"a", "c", "r"}},
        {1, "", {"b", "c", "r"}},
        {0, "c", {"a", "b", "r"}},
    };
    for (const Case& c : cases) {
        Open();
        AddFields();
        const std::vector<uint32_t> before = FieldNumbers();
        TqzPDFormField* gone = c.name.empty() ? fields_->GetFormField(c.position) : fields_->GetFormField(c.name);
        ASSERT_NE(gone, nullptr);
        const uint32_t number = gone->GetBaseObject()->GetObjNumber();
        if (c.name.empty()) {
            fields_->RemoveFormField(c.position);
        } else {
            fields_->RemoveFormField(c.name);
        }
        EXPECT_EQ(FieldNames(), c.left) << c.position << c.name;
        EXPECT_EQ(fields_->GetFormFieldCount(), 3);
        std::vector<uint32_t> expected = before;
        std::erase(expected, number);
        EXPECT_EQ(FieldNumbers(), expected);
        const std::vector<uint32_t> annots = AnnotNumbers();
        EXPECT_EQ(std::count(annots.begin(), annots.end(), number), 0);
        EXPECT_EQ(annots.size(), 4U);  // two text fields and the radio's two kids
        EXPECT_FALSE(InCatalogList(gone));
        // Nothing is deleted: the dictionary stays in the object table.
        EXPECT_NE(Dict(number), nullptr);
    }
}

TEST_F(FieldRemove, RadioButtonTakesItsKidWidgetsAlong) {
    AddFields();
    core::TqzPDDictionary* parent = LastField();
    const std::vector<uint32_t> kids = RefNumbers(static_cast<core::TqzPDArray*>(parent->LookUp("Kids")));
    ASSERT_EQ(kids.size(), 2U);
    RemoveFormField(*doc_, 1, "r");
    const std::vector<uint32_t> annots = AnnotNumbers();
    for (uint32_t kid : kids) EXPECT_EQ(std::count(annots.begin(), annots.end(), kid), 0) << kid;
    EXPECT_EQ(FieldNumbers().size(), 3U);
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(FindFormField(*doc_, "r"), nullptr);
}

TEST_F(FieldRemove, PositionsAndNamesThePageLacksChangeNothing) {
    AddFields();
    const std::vector<uint32_t> fields = FieldNumbers();
    const std::vector<uint32_t> annots = AnnotNumbers();
    for (int32_t position : {0, -1, 5}) fields_->RemoveFormField(position);
    for (const char* name : {"", "zz", "A", "opt1"}) fields_->RemoveFormField(std::string(name));
    EXPECT_EQ(FieldNumbers(), fields);
    EXPECT_EQ(AnnotNumbers(), annots);
    EXPECT_EQ(fields_->GetFormFieldCount(), 4);
}

TEST_F(FieldRemove, CalculatedFieldLeavesTheCalculationOrder) {
    for (const char* name : {"sum", "other"}) {
        auto field = CalculatedField(name);
        fields_->AddFormField(*field);
    }
    ASSERT_EQ(RefNumbers(FormArray("CO")).size(), 2U);
    const uint32_t other = FieldNumbers().back();
    fields_->RemoveFormField("sum");
    EXPECT_EQ(RefNumbers(FormArray("CO")), std::vector<uint32_t>{other});
}

// After removals the saved file is sound for qpdf, and every entry of
// /Fields, /Kids, /Annots and /CO that pikepdf reads is a dictionary: none
// refers to an object that was left out.
TEST_F(FieldRemove, SavedFileKeepsNoReferenceToWhatWasRemoved) {
    QZ_REQUIRE_TOOLS("qpdf");
    AddFields();
    auto sum = CalculatedField("sum");
    fields_->AddFormField(*sum);
    fields_->RemoveFormField("r");
    fields_->RemoveFormField(2);
    fields_->RemoveFormField("sum");

    qz::testing::TempDir dir;
    const std::filesystem::path path = SaveIn(dir, "removed.pdf");
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(path));
    if (!qz::testing::HavePikepdf()) return;
    const std::string script =
        "import sys, pikepdf\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "form = pdf.Root.AcroForm\n"
        "bad = []\n"
        "def check(where, array):\n"
        "    for entry in array:\n"
        "        if not isinstance(entry, pikepdf.Dictionary): bad.append(where)\n"
        "        elif '/Kids' in entry: check('kids', entry.Kids)\n"
        "check('fields', form.Fields)\n"
        "check('co', form.get('/CO', pikepdf.Array()))\n"
        "for page in pdf.pages: check('annots', page.get('/Annots', pikepdf.Array()))\n"
        "print(bad, sorted(str(f.T) for f in form.Fields), len(pdf.pages[0].Annots), len(form.get('/CO', [])))\n";
    const qz::testing::RunResult result =
        qz::testing::RunProgram({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_TRUE(result.Succeeded()) << result.Describe();
    EXPECT_EQ(result.out, "[] ['a', 'c'] 2 0\n");
}

}  // namespace
}  // namespace qz::forms
