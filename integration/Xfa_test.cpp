// XFA packets of a LaTeX form to which pikepdf added an /XFA array: loaded
// and saved untouched, every packet keeps its stored bytes; a field removed
// from the form leaves the template and the data too, the other packets
// stay as they were, and qpdf finds the file sound.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDXFADocument.h"
#include "forms/FormsSetup.h"
#include "forms/fields/DocumentFields.h"
#include "forms/fields/PDFormField.h"
#include "integration/FormFacts.h"
#include "integration/LatexForm.h"
#include "testing/GTestSupport.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLatexForm = R"(\documentclass{article}
\usepackage{hyperref}
\begin{document}
\begin{Form}
\TextField[name=given,value={Ann}]{Given}\par
\TextField[name=family,value={Lee}]{Family}\par
\CheckBox[name=agree,checked]{Agree}
\end{Form}
\end{document}
)";

struct Packet {
    std::string raw;   // SHA-256 of the stored bytes
    std::string data;  // decoded, escaped
};

// The /XFA packets of `file` by name, in order.
std::vector<std::pair<std::string, Packet>> Packets(const fs::path& file) {
    const testing::RunResult r = testing::RunProgram({"/usr/bin/python3", QZ_XFA_FACTS_SCRIPT, "dump", file.string()});
    EXPECT_TRUE(r.Succeeded()) << r.Describe();
    std::vector<std::pair<std::string, Packet>> packets;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        const std::string line = r.out.substr(start, end - start);
        start = end == std::string::npos ? r.out.size() : end + 1;
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        packets.push_back({line.substr(0, a), {line.substr(a + 1, b - a - 1), line.substr(b + 1)}});
    }
    return packets;
}

std::vector<std::string> PacketNames(const std::vector<std::pair<std::string, Packet>>& packets) {
    std::vector<std::string> names;
    for (const auto& p : packets) names.push_back(p.first);
    return names;
}

class Xfa : public ::testing::Test {
protected:
    void SetUp() override {
        QZ_REQUIRE_TOOLS("pdflatex", "qpdf");
        QZ_REQUIRE_PIKEPDF();
        QZ_REQUIRE_FORM_READERS();
        fs::path form;
        ASSERT_TRUE(MakeLatexForm(dir_, kLatexForm, form));
        const testing::RunResult add = testing::RunProgram(
            {"/usr/bin/python3", QZ_XFA_FACTS_SCRIPT, "add", form.string(), input_.string()});
        ASSERT_TRUE(add.Succeeded()) << add.Describe();
        before_ = Packets(input_);
        ASSERT_EQ(PacketNames(before_),
                  (std::vector<std::string>{"preamble", "config", "template", "datasets", "postamble"}));
        forms::RegisterFormsFactories();
        doc_.LoadDocument(input_);
    }
    fs::path Save(const std::string& name) {
        const fs::path out = dir_.File(name);
        document::TqzPDSaveFlags flags;
        flags.Full = true;
        doc_.SaveDocument(out, flags);
        return out;
    }

    testing::TempDir dir_{"qz-xfa"};
    fs::path input_ = dir_.File("xfa.pdf");
    std::vector<std::pair<std::string, Packet>> before_;
    document::TqzPDDocument doc_;
};

TEST_F(Xfa, UntouchedPacketsAreWrittenByteForByte) {
    // Read, so the save runs the XFA write-back, which has nothing to write.
    document::TqzPDXFADocument* xfa = doc_.GetCatalog()->GetPDXFADoc();
    ASSERT_NE(xfa, nullptr) << doc_.GetCatalog()->GetXFAError();
    std::string value;
    xfa->GetNodeValue(xfa->GetDataSetRoot(), "family", value);
    EXPECT_EQ(value, "Lee");
    const fs::path out = Save("untouched.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    const auto after = Packets(out);
    ASSERT_EQ(PacketNames(after), PacketNames(before_));
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].first);
        EXPECT_EQ(after[i].second.raw, before_[i].second.raw);
        EXPECT_EQ(after[i].second.data, before_[i].second.data);
    }
}

TEST_F(Xfa, RemovedFieldLeavesTemplateAndData) {
    forms::RemoveFormField(doc_, 1, "given");
    const fs::path out = Save("removed.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    std::vector<std::string> names;
    for (const std::string& line : FieldsReadBy("pypdf", out)) names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{"agree", "family"}));

    const auto after = Packets(out);
    ASSERT_EQ(PacketNames(after), PacketNames(before_));
    std::map<std::string, Packet> byName(after.begin(), after.end());
    std::map<std::string, Packet> old(before_.begin(), before_.end());
    for (const char* same : {"preamble", "config", "postamble"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(byName[same].raw, old[same].raw);
    }
    const std::string& tmpl = byName["template"].data;
    EXPECT_EQ(tmpl.rfind("<template xmlns=", 0), 0u) << tmpl;
    EXPECT_EQ(tmpl.find("name=\"given\""), std::string::npos) << tmpl;
    EXPECT_NE(tmpl.find("<field name=\"family\""), std::string::npos) << tmpl;
    EXPECT_NE(tmpl.find("<field name=\"inner\""), std::string::npos) << tmpl;
    const std::string& data = byName["datasets"].data;
    EXPECT_EQ(data.find("<given>"), std::string::npos) << data;
    EXPECT_NE(data.find("<family>Lee</family>"), std::string::npos) << data;
    EXPECT_NE(data.find("<agree>Yes</agree>"), std::string::npos) << data;
}

TEST_F(Xfa, FilledValueReachesTheData) {
    forms::TqzPDFormField* family = forms::FindFormField(doc_, "family");
    ASSERT_NE(family, nullptr);
    family->SetValue(u"Caf\u00E9 & <Co>");
    const fs::path out = Save("filled.pdf");
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    std::map<std::string, Packet> byName;
    for (const auto& packet : Packets(out)) byName.insert(packet);
    const std::string& data = byName["datasets"].data;
    EXPECT_NE(data.find("<family>Caf\u00E9 &amp; &lt;Co&gt;</family>"), std::string::npos) << data;
    EXPECT_NE(data.find("<given>Ann</given>"), std::string::npos) << data;
    // The template did not change: its stored bytes stay.
    std::map<std::string, Packet> old(before_.begin(), before_.end());
    EXPECT_EQ(byName["template"].raw, old["template"].raw);
}

}  // namespace
}  // namespace qz::integration
