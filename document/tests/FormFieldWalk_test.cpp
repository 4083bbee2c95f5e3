// The catalog's walk of /AcroForm /Fields, with a stand-in field maker that
// records what the walk hands it (the forms layer is not linked here).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDElement.h"
#include "core/PDIndirectRef.h"
#include "document/PDBaseDoc.h"
#include "core/PDName.h"
#include "document/FormsFactories.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/tests/DocumentTestSupport.h"
#include "testing/PdfBuilder.h"

namespace qz::document {
namespace {

struct Made {
    std::string Name;
    TqzFormFieldVals Values;
};

class FieldWalkTest : public ::testing::Test {
protected:
    FieldWalkTest() {
        FormsFactories().FormField = [this](TqzPDDocument& document, core::TqzPDElement* parent,
                                            core::TqzPDBaseObject* object, const TqzFormFieldVals& values) {
            made_.push_back({values.FieldName, values});
            return document.AdoptElement(std::make_unique<core::TqzPDElement>(document.GetBaseDoc(), parent, object));
        };
    }
    ~FieldWalkTest() override { FormsFactories().FormField = nullptr; }

    // A one-page document with the field objects `fields` (numbered from 10
    // on) and /AcroForm `form`.
    TqzPDCatalog& Load(const std::string& form, const std::vector<std::string>& fields) {
        qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm " + form + " >>");
        for (size_t i = 0; i < fields.size(); ++i) b.Set(static_cast<int32_t>(10 + i), fields[i]);
        doc_.LoadDocument(MemoryFile(b.Write()));
        return *doc_.GetCatalog();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Made& made : made_) names.push_back(made.Name);
        return names;
    }

    TqzPDDocument doc_;
    std::vector<Made> made_;
};

TEST_F(FieldWalkTest, NamesValuesAndInheritanceFollowTheTree) {
    // A (no /FT) -> K (no /FT) -> X (/FT); A -> L (/FT); then a root M whose
    // values must not leak from A's subtree.
    TqzPDCatalog& catalog = Load(
        "<< /Fields [10 0 R 14 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 20 0 R >> >> >>",
        {"<< /T (A) /Kids [11 0 R 13 0 R] /DA (/Cour 9 Tf) /F 4 >>",
         "<< /T (K) /Parent 10 0 R /Kids [12 0 R] /DV (dflt) >>",
         "<< /T (X) /Parent 11 0 R /FT /Tx >>",
         "<< /T <feff004C> /Parent 10 0 R /FT /Btn /DR << /Font << /F1 21 0 R >> >> >>",
         "<< /T (M) /FT /Ch >>"});
    const std::vector<core::TqzPDElement*>& fields = catalog.GetFormFieldList();
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.K.X", "A.L", "M"}));
    EXPECT_EQ(made_[0].Values.DAValue, "/Cour 9 Tf");
    EXPECT_EQ(made_[0].Values.DefaultValue, "dflt");
    EXPECT_EQ(made_[0].Values.FFlag, 4);
    EXPECT_EQ(made_[1].Values.DefaultValue, "");
    EXPECT_NE(made_[1].Values.FontDict, made_[0].Values.FontDict);
    EXPECT_EQ(made_[2].Values.DAValue, "/Helv 0 Tf 0 g");
    EXPECT_EQ(made_[2].Values.FFlag, 0);
    EXPECT_EQ(made_[2].Values.FontDict, made_[0].Values.FontDict);

    // Lookup by the field's own dictionary, by a widget kid naming it as
    // /Parent, and nothing for a dictionary of no field.
    core::TqzPDBaseObject* x = doc_.GetBaseDoc()->GetObject(12);
    EXPECT_EQ(catalog.GetAcroFormField(x), fields[0]);
    core::TqzPDDictionary widget(doc_.GetBaseDoc());
    widget.Add("Parent", std::make_unique<core::TqzPDIndirectRef>(13, 0));
    EXPECT_EQ(catalog.GetAcroFormField(&widget), fields[1]);
    EXPECT_EQ(catalog.GetAcroFormField(doc_.GetBaseDoc()->GetObject(10)), nullptr);
    EXPECT_EQ(made_.size(), 3u) << "the walk runs once";
}

TEST_F(FieldWalkTest, DefaultValuesReadAsTextHoweverWritten) {
    // UTF-16 the same in hexadecimal and literal form, a name (a button's
    // usual default) as its text, another kind not at all.
    TqzPDCatalog& catalog =
        Load("<< /Fields [10 0 R 11 0 R 12 0 R 13 0 R] >>",
             {"<< /T (h) /FT /Tx /DV <FEFF00E9> >>", "<< /T (l) /FT /Tx /DV (\\376\\377\\000\\351) >>",
              "<< /T (n) /FT /Btn /DV /On >>", "<< /T (i) /FT /Tx /DV 5 >>"});
    ASSERT_EQ(catalog.GetFormFieldList().size(), 4u);
    EXPECT_EQ(made_[0].Values.DefaultValue, "\xE9");
    EXPECT_EQ(made_[1].Values.DefaultValue, "\xE9");
    EXPECT_EQ(made_[2].Values.DefaultValue, "On");
    EXPECT_EQ(made_[3].Values.DefaultValue, "");
}

TEST_F(FieldWalkTest, FieldsJoinedLaterAreFoundAndEarlierElementsKept) {
    TqzPDCatalog& catalog = Load("<< /Fields [10 0 R] >>", {"<< /T (a) /FT /Tx >>", "<< /T (b) /FT /Tx >>"});
    core::TqzPDElement* first = catalog.GetFormFieldList().at(0);
    core::TqzPDBaseObject* joined = doc_.GetBaseDoc()->GetObject(11);
    EXPECT_EQ(catalog.GetAcroFormField(joined), nullptr);
    // As a merge joins a field: appended to /Fields.
    auto* fields = static_cast<core::TqzPDArray*>(catalog.GetAcroFormFieldDict()->LookUp("Fields"));
    fields->Add(std::make_unique<core::TqzPDIndirectRef>(11, 0));
    core::TqzPDElement* found = catalog.GetAcroFormField(joined);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetBaseObject(), joined);
    EXPECT_EQ(catalog.GetFormFieldList().at(0), first);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    // A dictionary of no field does not walk the unchanged form again.
    EXPECT_EQ(catalog.GetAcroFormField(doc_.GetBaseDoc()->GetObject(1)), nullptr);
    EXPECT_FALSE(catalog.RefreshFormFields());
    EXPECT_EQ(made_.size(), 2u);
    // Fields taken out of /Fields leave the list on the next refresh.
    fields->Remove(0);
    EXPECT_TRUE(catalog.RefreshFormFields());
    ASSERT_EQ(catalog.GetFormFieldList().size(), 1u);
    EXPECT_EQ(catalog.GetFormFieldList()[0], found);
}

TEST_F(FieldWalkTest, HostileTreesAreBounded) {
    struct Case {
        const char* what;
        std::string form;
        std::vector<std::string> fields;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"a kid naming its ancestor", "<< /Fields [10 0 R] >>",
         {"<< /T (a) /FT /Tx /Kids [11 0 R] >>", "<< /T (b) /FT /Tx /Kids [10 0 R 11 0 R] >>"},
         {"a", "a.b"}},
        {"a field listed twice", "<< /Fields [10 0 R 10 0 R] >>", {"<< /T (a) /FT /Tx >>"}, {"a"}},
        {"/Fields not an array", "<< /Fields 10 0 R >>", {"<< /T (a) /FT /Tx >>"}, {}},
        {"/Kids not an array, entries not dictionaries", "<< /Fields [10 0 R 5 (x)] >>",
         {"<< /T (a) /FT /Tx /Kids 11 0 R >>", "<< /T (b) /FT /Tx >>"},
         {"a"}},
        {"/T of another kind", "<< /Fields [10 0 R] >>", {"<< /T 5 /FT /Tx >>"}, {""}},
        {"named kids of a typed parent, not its widgets", "<< /Fields [10 0 R 13 0 R] >>",
         {"<< /T (p) /FT /Tx /Kids [11 0 R 12 0 R] >>", "<< /T (a) /Parent 10 0 R >>", "<< /Parent 10 0 R >>",
          "<< /T (untyped) /Kids [14 0 R] >>", "<< /T (k) >>"},
         {"p", "p.a"}},
    };
    for (const Case& c : cases) {
        made_.clear();
        Load(c.form, c.fields).GetFormFieldList();
        EXPECT_EQ(Names(), c.names) << c.what;
    }
}

TEST_F(FieldWalkTest, DeepChainsNeitherRecurseNorRunAway) {
    // A /Kids chain far deeper than the limit, each node a field.
    const int32_t depth = 20000;
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(1);
    const int32_t first = b.NextNumber() + 1;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::to_string(first) + " 0 R] >> >>");
    b.Reserve();
    for (int32_t i = 0; i < depth; ++i) {
        b.Set(first + i, "<< /T (n) /FT /Tx /Kids [" + std::to_string(first + i + 1) + " 0 R] >>");
    }
    doc_.LoadDocument(MemoryFile(b.Write()));
    const auto& fields = doc_.GetCatalog()->GetFormFieldList();
    EXPECT_EQ(fields.size(), static_cast<size_t>(kMaxFieldTreeDepth) + 1);
}

}  // namespace
}  // namespace qz::document
