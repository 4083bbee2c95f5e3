// Taking form fields out of a page and its form: by position and by name,
// radio buttons with their kid widgets, the calculation order, positions
// and names the page lacks, and the saved file checked by outside readers
// for references left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/PDName.h"
#include "document/PDAction.h"
#include "document/PDXFADocument.h"
#include "forms/fields/DocumentFields.h"
#include "forms/tests/PageFieldTestSupport.h"
#include "testing/FormReferences.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::forms {
namespace {

using testing::RefNumbers;

// The whole file is read as binary, so the incremental test can compare exact bytes with no
// line-ending translation.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SetUp in the base class has already opened an empty document. AddFields fills it, and FieldNames
// reads names in the order GetFormFields returns them.
class FieldRemove : public testing::PageFieldsTest {
protected:
    // Text fields a, b, c on the page, then a radio button r with two items.
    void AddFields() {
        for (const char* name : {"a", "b", "c"}) {
            auto field = TextField(name, u"x");
            fields_->AddFormField(*field);
        }
        // The radio's two items become its kid widgets, so after AddFields the page has five
        // annotations: three text widgets plus two kids.
        auto radio = Radio("r", 2);
        radio->SetValue(u"opt1");
        fields_->AddFormField(*radio);
    }
    std::vector<std::string> FieldNames() {
        std::vector<std::string> names;
        for (TqzPDFormField* field : fields_->GetFormFields()) names.push_back(field->GetFieldName());
        return names;
    }
    // This compares by pointer, so it tells whether this exact field object is still in the
    // catalog's list.
    bool InCatalogList(const TqzPDFormField* field) const {
        const auto& list = doc_->GetCatalog()->GetFormFieldList();
        return std::find(list.begin(), list.end(), field) != list.end();
    }
};

// When the name is empty, the field is taken by position; otherwise by name, and the position only
// labels the failure message. Positions count from 1: position 2 removes "b" and position 1
// removes "a".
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
        // Each case reopens a fresh document, so earlier removals do not carry into the next case.
        Open();
        AddFields();
        // The /Fields numbers are captured before removal, so the rest can be checked to keep
        // their order.
        const std::vector<uint32_t> before = FieldNumbers();
        TqzPDFormField* gone = c.name.empty() ? fields_->GetFormField(c.position) : fields_->GetFormField(c.name);
        ASSERT_NE(gone, nullptr);
        // The number is read before removal so that the /Fields, /Annots and object-table checks
        // below can look for it.
        const uint32_t number = gone->GetBaseObject()->GetObjNumber();
        if (c.name.empty()) {
            fields_->RemoveFormField(c.position);
        } else {
            fields_->RemoveFormField(c.name);
        }
        EXPECT_EQ(FieldNames(), c.left) << c.position << c.name;
        // Four fields before the removal, three after.
        EXPECT_EQ(fields_->GetFormFieldCount(), 3);
        // With the removed number erased from the earlier list, the remaining /Fields entries must
        // match it exactly, order included.
        std::vector<uint32_t> expected = before;
        std::erase(expected, number);
        EXPECT_EQ(FieldNumbers(), expected);
        const std::vector<uint32_t> annots = AnnotNumbers();
        // A text field is its own widget, so its number also has to be gone from the page's
        // /Annots.
        EXPECT_EQ(std::count(annots.begin(), annots.end(), number), 0);
        EXPECT_EQ(annots.size(), 4U);  // two text fields and the radio's two kids
        EXPECT_FALSE(InCatalogList(gone));
        // Nothing is deleted: the dictionary stays in the object table.
        EXPECT_NE(Dict(number), nullptr);
    }
}

// This goes through the free function with page 1 and the field's name, instead of through
// fields_.
TEST_F(FieldRemove, RadioButtonTakesItsKidWidgetsAlong) {
    AddFields();
    core::TqzPDDictionary* parent = LastField();
    // The radio is the last field added, so LastField gives its parent dictionary; its /Kids holds
    // the two item widgets.
    const std::vector<uint32_t> kids = RefNumbers(static_cast<core::TqzPDArray*>(parent->LookUp("Kids")));
    ASSERT_EQ(kids.size(), 2U);
    RemoveFormField(*doc_, 1, "r");
    const std::vector<uint32_t> annots = AnnotNumbers();
    for (uint32_t kid : kids) EXPECT_EQ(std::count(annots.begin(), annots.end(), kid), 0) << kid;
    EXPECT_EQ(FieldNumbers().size(), 3U);
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(FindFormField(*doc_, "r"), nullptr);
}

// Positions 0 and -1 are below the first field and 5 is past the fourth. "A" differs from "a" only
// in case, and "opt1" is a radio item value, not a field name. None of these removes anything.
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
    // "other" is added after "sum", so it is the last /Fields entry.
    const uint32_t other = FieldNumbers().back();
    fields_->RemoveFormField("sum");
    EXPECT_EQ(RefNumbers(FormArray("CO")), std::vector<uint32_t>{other});
}

// After removals the saved file is sound for qpdf, and every entry of
// /Fields, /Kids, /Annots and /CO that pikepdf reads is a dictionary: none
// refers to an object that was left out.
TEST_F(FieldRemove, SavedFileKeepsNoReferenceToWhatWasRemoved) {
    // The test needs the qpdf tool.
    QZ_REQUIRE_TOOLS("qpdf");
    AddFields();
    auto sum = CalculatedField("sum");
    fields_->AddFormField(*sum);
    // After "r" is gone the fields are a, b, c, sum, so position 2 below removes "b"; removing
    // "sum" then leaves a and c, and empties /CO.
    fields_->RemoveFormField("r");
    fields_->RemoveFormField(2);
    fields_->RemoveFormField("sum");

    qz::testing::TempDir dir;
    const std::filesystem::path path = SaveIn(dir, "removed.pdf");
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(path));
    // The pikepdf checks run only where pikepdf is available; otherwise the test ends after the
    // qpdf check.
    if (!qz::testing::HavePikepdf()) return;
    EXPECT_EQ(qz::testing::FormReferenceFacts(path), "[] 2\n");
    // Only the widgets of "a" and "c" remain on the page.
    EXPECT_EQ(AnnotNumbers().size(), 2U);
    EXPECT_TRUE(RefNumbers(FormArray("CO")).empty());
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "c"}));
}

// Fields added and removed reach the file through an incremental update
// too: the original bytes stay first, and the update reads back as the
// model left the form.
TEST_F(FieldRemove, IncrementalUpdateCarriesAddedAndRemovedFields) {
    QZ_REQUIRE_TOOLS("qpdf");
    AddFields();
    qz::testing::TempDir dir;
    // The first file is a full save, whose bytes later have to prefix the incremental one.
    const std::filesystem::path first = SaveIn(dir, "first.pdf");
    // The saved bytes are loaded as a new document, and page_ and fields_ are rebuilt in that
    // order, because fields_ is made from *page_.
    doc_ = testing::LoadForms(FileBytes(first));
    page_ = doc_->GetPage(1);
    fields_ = std::make_unique<TqzPDPageFields>(*page_);
    // All four fields, the radio included, survive the round trip.
    ASSERT_EQ(fields_->GetFormFieldCount(), 4);
    fields_->RemoveFormField("b");
    auto added = TextField("d", u"new");
    fields_->AddFormField(*added);
    const std::filesystem::path second = dir.File("second.pdf");
    document::TqzPDSaveFlags flags;
    flags.Incremental = true;
    doc_->SaveDocument(second, flags);
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(second));
    const std::string before = FileBytes(first);
    const std::string after = FileBytes(second);
    // An incremental save appends to the original, so the new file is longer and starts with every
    // byte of the first.
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);

    doc_ = testing::LoadForms(after);
    page_ = doc_->GetPage(1);
    fields_ = std::make_unique<TqzPDPageFields>(*page_);
    // "b" is gone and "d", added after the load, comes last.
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"a", "c", "r", "d"}));
    EXPECT_EQ(fields_->GetFormField("d")->GetValue(), u"new");
}

// A read form: a field nested in a parent, and a field whose widgets lie on
// two pages; /Kids that loop back on themselves.
class ReadFieldRemove : public ::testing::Test {
protected:
    // Object 10 "outer" has no /FT and holds inner widget 11 on page 1. Object 12 "multi" has
    // widgets 13 and 14 on page 1 and widget 15 on page 2. /CO lists 11 and 12. The arguments
    // replace the two /Kids arrays, so a test can build loops.
    void Load(const std::string& outerKids = "[11 0 R]", const std::string& multiKids = "[13 0 R 14 0 R 15 0 R]") {
        qz::testing::PdfBuilder b;
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 20 0 R >>");
        b.Set(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [11 0 R 13 0 R 14 0 R] >>");
        b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [15 0 R] >>");
        b.Set(10, "<< /T (outer) /Kids " + outerKids + " >>");
        b.Set(11, "<< /T (inner) /FT /Tx /V (v) /Parent 10 0 R /Type /Annot /Subtype /Widget /Rect [0 0 50 20] "
                  "/P 3 0 R >>");
        b.Set(12, "<< /T (multi) /FT /Tx /V (m) /Kids " + multiKids + " >>");
        for (int32_t kid = 13; kid <= 15; ++kid) {
            b.Set(kid, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [0 100 50 120] /P " +
                           std::string(kid == 15 ? "4" : "3") + " 0 R >>");
        }
        b.Set(20, "<< /Fields [10 0 R 12 0 R] /CO [11 0 R 12 0 R] >>");
        doc_ = testing::LoadForms(b.Write());
    }
    // This gives null for a null dictionary, a missing key or a non-array value, so Refs then
    // returns an empty list.
    core::TqzPDArray* ArrayAt(core::TqzPDDictionary* dict, const char* key) const {
        core::TqzPDBaseObject* value = dict != nullptr ? dict->LookUp(key) : nullptr;
        return value != nullptr && value->IsArray() ? static_cast<core::TqzPDArray*>(value) : nullptr;
    }
    // The object is cast without a type check; the tests only pass numbers of dictionaries.
    core::TqzPDDictionary* Object(uint32_t number) const {
        return static_cast<core::TqzPDDictionary*>(doc_->GetBaseDoc()->GetObject(number));
    }
    std::vector<uint32_t> Refs(core::TqzPDArray* array) const {
        return testing::RefNumbers(array);
    }
    std::vector<uint32_t> PageAnnots(int32_t page) const { return Refs(ArrayAt(doc_->GetPage(page)->GetDict(), "Annots")); }
    core::TqzPDDictionary* Form() const { return doc_->GetCatalog()->GetAcroFormFieldDict(); }

    std::unique_ptr<document::TqzPDDocument> doc_;
};

TEST_F(ReadFieldRemove, NestedFieldLeavesItsParentsKidsAndTheParentStays) {
    Load();
    // Page 1 holds two fields: inner, and multi through widgets 13 and 14. The untyped outer is
    // not counted.
    ASSERT_EQ(GetFormFieldCount(*doc_, 1), 2);
    TqzPDFormField* inner = GetFormField(*doc_, 1, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetFullQualifiedName(), "outer.inner");
    // Removal here is by the fully qualified name "outer.inner".
    RemoveFormField(*doc_, 1, "outer.inner");
    // The parent 10 stays in /Fields and only loses its kid, which is also dropped from page 1's
    // /Annots and from /CO.
    EXPECT_EQ(Refs(ArrayAt(Form(), "Fields")), (std::vector<uint32_t>{10, 12}));
    EXPECT_TRUE(Refs(ArrayAt(Object(10), "Kids")).empty());
    EXPECT_EQ(PageAnnots(1), (std::vector<uint32_t>{13, 14}));
    EXPECT_EQ(Refs(ArrayAt(Form(), "CO")), std::vector<uint32_t>{12});
    EXPECT_EQ(GetFormFieldCount(*doc_, 1), 1);
    const auto& list = doc_->GetCatalog()->GetFormFieldList();
    EXPECT_EQ(std::find(list.begin(), list.end(), inner), list.end());
}

TEST_F(ReadFieldRemove, ParentFieldTakesItsKidFieldsAlong) {
    Load();
    // The parent typed as well: both are fields of the form's list.
    Object(10)->Add("FT", std::make_unique<core::TqzPDName>("Tx"));
    auto& list = doc_->GetCatalog()->GetFormFieldList();
    TqzPDFormField* outer = nullptr;
    TqzPDFormField* inner = nullptr;
    for (core::TqzPDElement* element : list) {
        const uint32_t number = element->GetBaseObject()->GetObjNumber();
        if (number == 10) outer = dynamic_cast<TqzPDFormField*>(element);
        if (number == 11) inner = dynamic_cast<TqzPDFormField*>(element);
    }
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // A temporary TqzPDPageFields on page 1 removes the parent object, and its kid field 11 goes
    // with it.
    TqzPDPageFields(*doc_->GetPage(1)).RemoveFormField(*outer);
    EXPECT_EQ(Refs(ArrayAt(Form(), "Fields")), std::vector<uint32_t>{12});
    EXPECT_EQ(PageAnnots(1), (std::vector<uint32_t>{13, 14}));
    EXPECT_EQ(std::find(list.begin(), list.end(), outer), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), inner), list.end());
}

TEST_F(ReadFieldRemove, FieldWithWidgetsOnTwoPagesLeavesBoth) {
    Load();
    ASSERT_EQ(GetFormFieldCount(*doc_, 2), 1);
    // On page 1, position 2 is multi (inner is position 1). Its widget 15 on page 2 is removed as
    // well, so page 2 ends with no annotations.
    RemoveFormField(*doc_, 1, 2);
    EXPECT_EQ(Refs(ArrayAt(Form(), "Fields")), std::vector<uint32_t>{10});
    EXPECT_EQ(PageAnnots(1), std::vector<uint32_t>{11});
    EXPECT_TRUE(PageAnnots(2).empty());
    EXPECT_EQ(GetFormFieldCount(*doc_, 2), 0);
    EXPECT_EQ(Refs(ArrayAt(Form(), "CO")), std::vector<uint32_t>{11});
    EXPECT_EQ(FindFormField(*doc_, "multi"), nullptr);
}

TEST_F(ReadFieldRemove, KidsThatLoopAreWalkedOnce) {
    // Outer's kids include itself and 12, and multi's kids include 12 and 10. The test passes only
    // if removal walks each node once and still ends.
    Load("[11 0 R 10 0 R 12 0 R]", "[13 0 R 12 0 R 10 0 R 14 0 R 15 0 R]");
    // "nothing" names no field, so the last call changes nothing.
    for (const char* name : {"multi", "inner", "nothing"}) RemoveFormField(*doc_, 1, name);
    EXPECT_EQ(GetFormFieldCount(*doc_, 1), 0);
    EXPECT_TRUE(PageAnnots(1).empty());
    EXPECT_TRUE(PageAnnots(2).empty());
}

// A field of a form made with XFA carries the XFA index in its partial name;
// its template field and its data element go with it, nothing else does.
TEST(FieldRemoveXfa, TemplateFieldAndDataLeaveWithTheField) {
    auto b = testing::AnnotPageBuilder({"<< /FT /Tx /T (name[0]) /V (Ann) /Rect [0 0 9 9] /P 3 0 R >>",
                                        "<< /FT /Tx /T (age[0]) /V (3) /Rect [0 9 9 18] /P 3 0 R >>"});
    const int32_t tmpl = b.AddStream(
        "<< >>", "<template><subform name=\"form1\"><field name=\"name\"/><field name=\"age\"/></subform></template>",
        true);
    const int32_t data = b.AddStream("<< >>", "<xfa:datasets><xfa:data><form1><name>Ann</name><age>3</age></form1>"
                                            "</xfa:data></xfa:datasets>");
    // /XFA pairs each packet name with its stream: template first, then datasets.
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /XFA [(template) " +
                 std::to_string(tmpl) + " 0 R (datasets) " + std::to_string(data) + " 0 R] >> >>");
    auto doc = testing::LoadForms(b.Write());
    // The partial name carries the XFA index [0]; the template field and data element named "name"
    // are expected to go with it.
    RemoveFormField(*doc, 1, "name[0]");
    document::TqzPDXFADocument* xfa = doc->GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr);
    // The template root's first child is the form1 subform; only its "age" field should remain.
    const platform::XmlNode form1 = xfa->GetTemplateRoot().FirstChild();
    ASSERT_EQ(form1.ChildCount(), 1);
    EXPECT_EQ(form1.FirstChild().Attribute("name"), "age");
    // Under the datasets root, the first child is xfa:data and its first child is the form1
    // record.
    const platform::XmlNode record = xfa->GetDataSetRoot().FirstChild().FirstChild();
    ASSERT_EQ(record.ChildCount(), 1);
    EXPECT_EQ(record.FirstChild().NodeName(), "age");
    // Both packets were edited, so both are marked changed.
    EXPECT_TRUE(xfa->GetTemplateChanged());
    EXPECT_TRUE(xfa->GetDataSetChanged());
}

}  // namespace
}  // namespace qz::forms
