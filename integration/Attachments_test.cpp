// Attached files through the component, against poppler's pdfdetach: files
// attached by LaTeX (attachfile2, file-attachment annotations) and by pikepdf
// (a name tree large enough to have /Kids) are listed and saved byte for byte
// as pdfdetach saves them; files attached through the component come back
// the same; hostile names never leave the chosen folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "component/AnnotationWrappers.h"
#include "component/PDFDocument.h"
#include "core/PDBaseExceptions.h"
#include "core/WideStrings.h"
#include "integration/Fixtures.h"
#include "platform/CodePage.h"
#include "platform/Streams.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

namespace qz::integration {
namespace {

using component::TqzPDFDocument;

// Every regular file of `folder` with its bytes.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = platform::ReadFileBytes(entry.path());
    }
    return files;
}

void RunTool(const std::vector<std::string>& argv) {
    const testing::RunResult result = testing::RunProgram(argv);
    ASSERT_TRUE(result.Succeeded()) << argv[0] << ": " << result.Describe();
}

// The names `pdfdetach -list` gives, in its order.
std::vector<std::string> PdfdetachNames(const fs::path& pdf) {
    const testing::RunResult result = testing::RunProgram({"pdfdetach", "-enc", "UTF-8", "-list", pdf.string()});
    EXPECT_TRUE(result.Succeeded()) << result.Describe();
    std::vector<std::string> names;
    for (const std::string& line : Lines(result.out)) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos && line.find("embedded files") == std::string::npos)
            names.push_back(line.substr(colon + 2));
    }
    return names;
}

std::vector<std::string> ListedNames(TqzPDFDocument& component) {
    std::vector<std::string> names;
    const std::unique_ptr<core::TqzWideStringList> list = component.GetEmbeddedFileNames();
    for (int32_t i = 0; list != nullptr && i < list->GetCount(); ++i)
        names.push_back(platform::Utf16ToUtf8(list->Get(i)));
    return names;
}

// Saves the attachments of `pdf` through the component and with
// `pdfdetach -saveall`; both folders must hold the same files.
void ExpectSavedAsPdfdetachSaves(const fs::path& pdf, const testing::TempDir& dir, size_t count) {
    const fs::path ours = dir.File("ours");
    const fs::path theirs = dir.File("theirs");
    fs::create_directories(ours);
    fs::create_directories(theirs);
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(pdf, ""));
    component.SaveFileAttachmentTo(ours.string());
    RunTool({"pdfdetach", "-enc", "UTF-8", "-saveall", "-o", theirs.string(), pdf.string()});
    const std::map<std::string, std::string> saved = FolderFiles(ours);
    EXPECT_EQ(saved.size(), count);
    EXPECT_EQ(saved, FolderFiles(theirs));
}

// Binary data that no text conversion leaves alone.
std::string Binary(size_t size, uint32_t seed) {
    std::string data;
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data.push_back(static_cast<char>(state >> 24));
    }
    return data;
}

constexpr const char* kAttachfileTex = R"(\documentclass{article}
\usepackage{attachfile2}
\begin{document}
Notes \attachfile[icon=Paperclip,description={Notes}]{notes.txt}
\newpage
Data \attachfile{data.bin} and \textattachfile{table.csv}{the table}
\end{document}
)";

TEST(Attachments, LatexAttachmentsSaveAsPdfdetachSavesThem) {
    QZ_REQUIRE_TOOLS("pdflatex", "pdfdetach");
    testing::TempDir dir("qz-attach-latex");
    dir.Write("notes.txt", "first line\r\nsecond line\n");
    dir.Write("data.bin", Binary(70000, 1));
    dir.Write("table.csv", "a;b\n1;2\n");
    const fs::path tex = dir.Write("attached.tex", kAttachfileTex);
    RunTool({"pdflatex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape",
         "-output-directory=" + dir.Path().string(), tex.string()});
    const fs::path pdf = dir.File("attached.pdf");
    ASSERT_EQ(PdfdetachNames(pdf), (std::vector<std::string>{"notes.txt", "data.bin", "table.csv"}));

    ExpectSavedAsPdfdetachSaves(pdf, dir, 3);
    EXPECT_EQ(platform::ReadFileBytes(dir.File("ours/data.bin")), platform::ReadFileBytes(dir.File("data.bin")));
    // Annotations are not the name tree.
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(pdf, ""));
    EXPECT_TRUE(ListedNames(component).empty());
}

// A two-page file whose name tree holds, attached with pikepdf, the files
// of `files`: a Python expression giving (name, bytes) pairs.
void MakeWithPikepdf(const fs::path& pdf, const std::string& files) {
    const std::string script = "import pikepdf, sys\n"
                               "pdf = pikepdf.new()\npdf.add_blank_page()\npdf.add_blank_page()\n"
                               "for name, data in " + files + ":\n"
                               "    pdf.attachments[name] = pikepdf.AttachedFileSpec(pdf, data, filename=name)\n"
                               "pdf.save(sys.argv[1])\n";
    RunTool({"/usr/bin/python3", "-c", script, pdf.string()});
}

TEST(Attachments, PikepdfTreeWithKidsListsAndSavesAsPdfdetach) {
    QZ_REQUIRE_TOOLS("pdfdetach");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-attach-pikepdf");
    const fs::path pdf = dir.File("tree.pdf");
    // Forty files make qpdf split the tree into kids; one name beyond ASCII.
    MakeWithPikepdf(pdf, "[('f%02d.bin' % i, bytes(range(i, 256)) * (i + 1)) for i in range(39)] + "
                         "[('r\\u00e9sum\\u00e9 \\u20ac.txt', 'caf\\u00e9'.encode())]");
    const std::vector<std::string> expected = PdfdetachNames(pdf);
    ASSERT_EQ(expected.size(), 40u);
    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(pdf, ""));
    EXPECT_EQ(ListedNames(component), expected);
    ExpectSavedAsPdfdetachSaves(pdf, dir, 40);
}

// Attached through the component, saved, read back: the same bytes under the
// same name; a second save into the folder takes "_Copy" names counted over
// the whole call, and a renaming handler's name is taken.
TEST(Attachments, ComponentAttachmentsComeBackTheSame) {
    QZ_REQUIRE_TOOLS("pdfdetach", "qpdf");
    testing::TempDir dir("qz-attach-component");
    const std::string report = Binary(5000, 2);
    const std::string table = "x,y\n1,2\n";
    const fs::path reportPath = dir.Write("report.txt", report);
    const fs::path tablePath = dir.Write("table.csv", table);
    TqzPDFDocument unloaded;
    EXPECT_EQ(unloaded.GetEmbeddedFileNames(), nullptr);
    unloaded.SaveFileAttachmentTo(dir.Path().string());
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"report.txt", "table.csv"}));
    TqzPDFDocument component;
    platform::MemoryStream source(testing::MinimalDocument(2).Write());
    ASSERT_TRUE(component.LoadFromStream(source, ""));
    for (const auto& [path, page] : {std::pair{reportPath, 1}, std::pair{tablePath, 2}}) {
        component::TqzPDFFileAttachment file;
        file.SetFileName(path.string());
        file.SetBounds(100, 100, 120, 130);
        component.InsertFileAttachment(file, page);
    }
    const fs::path saved = dir.File("attached.pdf");
    component.SaveToFile(saved, false, false);
    EXPECT_TRUE(testing::QpdfCheckPasses(saved));

    ExpectSavedAsPdfdetachSaves(saved, dir, 2);
    TqzPDFDocument reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(saved, ""));
    const fs::path out = dir.File("ours");
    reloaded.SaveFileAttachmentTo(out.string());
    const std::map<std::string, std::string> twice = FolderFiles(out);
    EXPECT_EQ(twice, (std::map<std::string, std::string>{{"report.txt", report},
                                                           {"report_Copy1.txt", report},
                                                           {"table.csv", table},
                                                           {"table_Copy2.csv", table}}));

    const fs::path renamed = dir.File("renamed");
    fs::create_directories(renamed);
    std::vector<std::string> asked;
    reloaded.OnAttachmentNameChange = [&asked](component::TqzExPDFDocument*, const std::string& name,
                                               std::string& newName) {
        asked.push_back(name);
        newName = "a.bin";
    };
    reloaded.SaveFileAttachmentTo(renamed.string());
    EXPECT_EQ(asked, (std::vector<std::string>{"report.txt", "table.csv"}));
    EXPECT_EQ(FolderFiles(renamed), (std::map<std::string, std::string>{{"a.bin", report}, {"a_Copy1.bin", table}}));
}

// Names holding folders, a parent folder, an absolute path or a drive, in
// the name tree and in annotations: every file lands in the folder.
TEST(Attachments, HostileNamesLandInsideTheFolder) {
    testing::TempDir dir("qz-attach-hostile");
    const std::string absolute = (dir.Path() / "absolute.txt").string();
    testing::PdfBuilder b = testing::MinimalDocument(1);
    const auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
    const auto file = [&](const std::string& name, const std::string& data) {
        const int32_t stream = b.AddStream("<< /Type /EmbeddedFile >>", data);
        return b.Add("<< /Type /Filespec /F " + name + " /UF " + name + " /EF << /F " + ref(stream) + " >> >>");
    };
    const std::vector<std::pair<std::string, std::string>> names = {
        {"(../escape.txt)", "1"}, {"(" + absolute + ")", "2"}, {"(..\\\\..\\\\win.txt)", "3"},
        {"(C:\\\\Users\\\\x\\\\drive.txt)", "4"}, {"(..)", "5"}, {"(sub#5C..#5Cnested.txt)", "6"}};
    std::string tree;
    std::string annots;
    for (size_t i = 0; i < names.size(); ++i) {
        tree += "(k" + std::to_string(i) + ") " + ref(file(names[i].first, names[i].second)) + " ";
        annots += ref(b.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 9 9] /FS " +
                            ref(file(names[i].first, names[i].second + "a")) + " >>")) + " ";
    }
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [" + tree + "] >> >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Annots [" + annots + "] >>");
    const fs::path pdf = dir.Write("hostile.pdf", b.Write());
    const fs::path out = dir.File("in/out");
    fs::create_directories(out);

    TqzPDFDocument component;
    ASSERT_TRUE(component.LoadFromFile(pdf, ""));
    component.SaveFileAttachmentTo(out.string());
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"hostile.pdf", "in"}));
    EXPECT_EQ(FolderEntries(dir.File("in")), std::vector<std::string>{"out"});
    EXPECT_EQ(FolderFiles(out), (std::map<std::string, std::string>{{"1", "5a"},
                                                                     {"k4", "5"},
                                                                     {"absolute.txt", "2"},
                                                                     {"absolute_Copy2.txt", "2a"},
                                                                     {"drive.txt", "4"},
                                                                     {"drive_Copy4.txt", "4a"},
                                                                     {"escape.txt", "1"},
                                                                     {"escape_Copy1.txt", "1a"},
                                                                     {"nested.txt", "6"},
                                                                     {"nested_Copy5.txt", "6a"},
                                                                     {"win.txt", "3"},
                                                                     {"win_Copy3.txt", "3a"}}));
}

// A tree that loops, and one a million levels deep: an answer or a clear
// error, and nothing written.
TEST(Attachments, HostileTreesAreBounded) {
    testing::TempDir dir("qz-attach-trees");
    {
        testing::PdfBuilder b = testing::MinimalDocument(1);
        const int32_t data = b.AddStream("<< /Type /EmbeddedFile >>", "x");
        const int32_t spec = b.Add("<< /Type /Filespec /F (x.txt) /EF << /F " + std::to_string(data) + " 0 R >> >>");
        const int32_t a = b.Reserve();
        const int32_t c = b.Add("<< /Kids [" + std::to_string(a) + " 0 R] /Names [(x) " + std::to_string(spec) +
                                " 0 R] >>");
        b.Set(a, "<< /Kids [" + std::to_string(c) + " 0 R " + std::to_string(a) + " 0 R] >>");
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles " + std::to_string(a) + " 0 R >> >>");
        TqzPDFDocument component;
        platform::MemoryStream stream(b.Write());
        ASSERT_TRUE(component.LoadFromStream(stream, ""));
        EXPECT_EQ(ListedNames(component), std::vector<std::string>{"x.txt"});
    }
    // Written as text without the builder: a million objects.
    constexpr int32_t kLevels = 1'000'000;
    std::string pdf = "%PDF-1.7\n";
    std::vector<int64_t> offsets(static_cast<size_t>(kLevels) + 5);
    const auto object = [&](int32_t number, const std::string& body) {
        offsets[static_cast<size_t>(number)] = static_cast<int64_t>(pdf.size());
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 5 0 R >> >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    object(4, "<< /Type /Filespec /F (deep.txt) /EF << /F 4 0 R >> >>");
    for (int32_t n = 5; n < kLevels + 4; ++n) object(n, "<< /Kids [" + std::to_string(n + 1) + " 0 R] >>");
    object(kLevels + 4, "<< /Names [(deep) 4 0 R] >>");
    const int64_t xref = static_cast<int64_t>(pdf.size());
    pdf += "xref\n0 " + std::to_string(kLevels + 5) + "\n0000000000 65535 f\r\n";
    for (int32_t n = 1; n < kLevels + 5; ++n) {
        std::string offset = std::to_string(offsets[static_cast<size_t>(n)]);
        pdf += std::string(10 - offset.size(), '0') + offset + " 00000 n\r\n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(kLevels + 5) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    TqzPDFDocument component;
    platform::MemoryStream stream(pdf);
    ASSERT_TRUE(component.LoadFromStream(stream, ""));
    EXPECT_THROW(component.GetEmbeddedFileNames(), core::ExLimitExceeded);
    EXPECT_THROW(component.SaveFileAttachmentTo(dir.Path().string()), core::ExLimitExceeded);
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

}  // namespace
}  // namespace qz::integration
