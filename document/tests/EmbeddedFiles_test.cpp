#include "document/EmbeddedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/PDBaseExceptions.h"
#include "core/WideStrings.h"
#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/tests/PlainAnnotElements.h"
#include "document/PDFileSpec.h"
#include "document/tests/DocumentTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/XmlDocument.h"
#include "testing/PdfBuilder.h"
#include "testing/TempDir.h"

namespace qz::document {
namespace {

namespace fs = std::filesystem;
using testing::PdfBuilder;

// A file specification with an embedded stream of `data`; `names` are its
// entries, e.g. "/F (a.txt)".
int32_t AddEmbedded(PdfBuilder& b, const std::string& names, const std::string& data, bool compress = false) {
    const int32_t stream = b.AddStream("<< /Type /EmbeddedFile >>", data, compress);
    return b.Add("<< /Type /Filespec " + names + " /EF << /F " + std::to_string(stream) + " 0 R >> >>");
}

std::string RefText(int32_t number) { return std::to_string(number) + " 0 R"; }

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Read(const fs::path& path) { return platform::ReadFileBytes(path); }

class EmbeddedFilesTest : public ::testing::Test {
protected:
    // Loads `b` with `catalogExtra` added to its catalog.
    void Load(PdfBuilder& b, const std::string& catalogExtra) {
        b.Set(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
        doc.LoadDocument(MemoryFile(b.Write()));
    }

    testing::TempDir dir;
    TqzPDDocument doc;
};

// The whole tree is read, /Kids included: a file in a kid is as much an
// attachment as one at the root. Names come from /UF before /F, decoded;
// a specification without a name takes its key; one without an embedded
// stream is no file.
TEST_F(EmbeddedFilesTest, ListsAndSavesEveryFileOfTheTree) {
    PdfBuilder b = testing::MinimalDocument(1);
    const int32_t a = AddEmbedded(b, "/F (a.txt)", "alpha\n");
    const int32_t u = AddEmbedded(b, "/F (plain.txt) /UF <FEFF00E9002E007400780074>", "unicode", true);
    const int32_t keyed = AddEmbedded(b, "", std::string("\0\x01\xFF", 3));
    const int32_t linked = b.Add("<< /Type /Filespec /F (elsewhere.pdf) >>");
    const int32_t leaf = b.Add("<< /Limits [(b) (c)] /Names [(b) " + RefText(u) + " (c) " + RefText(keyed) + "] >>");
    const int32_t middle = b.Add("<< /Kids [" + RefText(leaf) + "] >>");
    const int32_t tree = b.Add("<< /Kids [<< /Names [(a) " + RefText(a) + " (l) " + RefText(linked) + "] >> " + RefText(middle) + "] >>");
    Load(b, "/Names << /EmbeddedFiles " + RefText(tree) + " >>");

    const std::unique_ptr<core::TqzWideStringList> list = doc.GetEmbeddedFileNames();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(platform::Utf16ToUtf8(list->Get(0)), "a.txt");
    EXPECT_EQ(platform::Utf16ToUtf8(list->Get(1)), "\xC3\xA9.txt");
    EXPECT_EQ(platform::Utf16ToUtf8(list->Get(2)), "c");
    auto* spec = dynamic_cast<TqzPDFileSpec*>(list->qzGetObject(0));
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->GetFileName(), "a.txt");

    // A file of the first name is there already and stays as it was.
    dir.Write("a.txt", "mine");
    doc.SaveEmbeddedFiles(dir.Path().string());
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"a.txt", "a_Copy1.txt", "c", "\xC3\xA9.txt"}));
    EXPECT_EQ(Read(dir.File("a.txt")), "mine");
    EXPECT_EQ(Read(dir.File("a_Copy1.txt")), "alpha\n");
    EXPECT_EQ(Read(dir.File("\xC3\xA9.txt")), "unicode");
    EXPECT_EQ(Read(dir.File("c")), std::string("\0\x01\xFF", 3));

    // A second run finds every name taken, the first "_Copy" one too.
    doc.SaveEmbeddedFiles(dir.Path().string());
    EXPECT_EQ(Entries(dir.Path()).size(), 7u);
    EXPECT_EQ(Read(dir.File("a_Copy2.txt")), "alpha\n");
    EXPECT_EQ(Read(dir.File("c_Copy4")), std::string("\0\x01\xFF", 3));

    // A folder that cannot take files is the caller's to hear about.
    EXPECT_THROW(doc.SaveEmbeddedFiles(dir.File("missing").string()), platform::EStreamError);
}

// A file stored with a filter this system cannot decode would read as empty:
// saving it is refused with a clear error and leaves nothing behind, in
// either form, instead of an empty file that passes for it.
TEST_F(EmbeddedFilesTest, FileOfAnUndecodedFilterIsRefusedNotSavedEmpty) {
    PdfBuilder b = testing::MinimalDocument(1);
    const int32_t stream = b.AddStream("<< /Type /EmbeddedFile /Filter /NoSuchDecode >>", "stored bytes");
    const int32_t spec = b.Add("<< /Type /Filespec /F (odd.bin) /EF << /F " + RefText(stream) + " >> >>");
    const int32_t annot = b.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS " + RefText(spec) + " >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Annots [" + RefText(annot) + "] >>");
    const int32_t tree = b.Add("<< /Names [(odd) " + RefText(spec) + "] >>");
    Load(b, "/Names << /EmbeddedFiles " + RefText(tree) + " >>");

    EXPECT_THROW(doc.SaveEmbeddedFiles(dir.Path().string()), core::ExUnsupportedFeature);
    EXPECT_THROW(doc.SaveAttachments(dir.Path().string()), core::ExUnsupportedFeature);
    EXPECT_TRUE(Entries(dir.Path()).empty());
    // As after any failed copy, the stream holds nothing that passes for it.
    PlainAnnotElements elements;
    platform::MemoryStream out;
    out.WriteString("before");
    EXPECT_THROW(doc.SaveAttachments(out, 1, 0), core::ExUnsupportedFeature);
    EXPECT_EQ(out.Bytes(), "");
}

TEST(SafeFileName, KeepsOnlyTheLastComponent) {
    const std::string longStem(300, 'x');
    struct Case {
        std::string name;
        std::string safe;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"../../evil.txt", "evil.txt"},
        {"..\\..\\evil.txt", "evil.txt"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\win.ini", "win.ini"},
        {"C:evil", "evil"},
        {"dir#5Csub#5Cfile.pdf", "file.pdf"},
        {"dir#5csub#5cfile.pdf", "file.pdf"},
        {std::string("a\0b\n.txt", 8), "a_b_.txt"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a/..", ""},
        {"dir/", ""},
        {"..#5C", ""},
        {longStem + ".pdf", std::string(251, 'x') + ".pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
    // A long name is not cut inside a UTF-8 sequence.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
    const std::string cut = SafeFileName(accented);
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(platform::Utf8ToUtf16(cut).size(), 127u);
}

// Hostile names land inside the folder; names with nothing left are
// numbered; a link planted under a taken name is not written through.
TEST_F(EmbeddedFilesTest, NeverWritesOutsideTheFolder) {
    PdfBuilder b = testing::MinimalDocument(1);
    const int32_t up = AddEmbedded(b, "/F (../../up.txt)", "1");
    const int32_t abs = AddEmbedded(b, "/UF (/tmp/abs.txt)", "2");
    const int32_t dots = AddEmbedded(b, "/F (..)", "3");
    const int32_t win = AddEmbedded(b, "/F (..\\\\..\\\\win.txt)", "4");
    const int32_t link = AddEmbedded(b, "/F (link.txt)", "5");
    const int32_t unnamed = AddEmbedded(b, "", "6");
    Load(b, "/Names << /EmbeddedFiles << /Names [(k1) " + RefText(up) + " (k2) " + RefText(abs) + " (..) " + RefText(dots) +
                " (k4) " + RefText(win) + " (k5) " + RefText(link) + " 12 " + RefText(unnamed) + "] >> >>");
    const fs::path out = dir.Path() / "deep" / "out";
    fs::create_directories(out);
    const fs::path target = dir.File("target.txt");
    dir.Write("target.txt", "untouched");
    fs::create_symlink(target, out / "link.txt");

    doc.SaveEmbeddedFiles(out.string());
    EXPECT_EQ(Entries(out),
              (std::vector<std::string>{"1", "2", "abs.txt", "link.txt", "link_Copy1.txt", "up.txt", "win.txt"}));
    EXPECT_EQ(Entries(dir.Path() / "deep"), std::vector<std::string>{"out"});
    EXPECT_EQ(Read(target), "untouched");
    EXPECT_EQ(Read(out / "1"), "3");
    EXPECT_EQ(Read(out / "link_Copy1.txt"), "5");
    // Under a key that is no string, without a name of its own: still saved.
    EXPECT_EQ(Read(out / "2"), "6");
}

// Two attachments of one name on two pages are two files; the stream form
// gives one attachment's bytes.
TEST_F(EmbeddedFilesTest, SavesTheFilesOfAttachmentAnnotations) {
    PdfBuilder b = testing::MinimalDocument(2);
    const int32_t first = AddEmbedded(b, "/F (data.txt)", "page one");
    const int32_t second = AddEmbedded(b, "/UF (dir#5Cdata.txt)", "page two", true);
    const int32_t empty = b.Add("<< /Type /Filespec /F (none.txt) >>");
    const std::string annot = "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS ";
    const int32_t a1 = b.Add(annot + RefText(empty) + " >>");
    const int32_t a2 = b.Add(annot + RefText(first) + " >>");
    const int32_t text = b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    const int32_t a3 = b.Add(annot + RefText(second) + " >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Annots [" + RefText(a1) + " " +
                 RefText(text) + " " + RefText(a2) + "] >>");
    b.Set(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Annots [" + RefText(a3) + "] >>");
    doc.LoadDocument(MemoryFile(b.Write()));

    doc.SaveAttachments(dir.Path().string());
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"data.txt", "data_Copy1.txt"}));
    EXPECT_EQ(Read(dir.File("data.txt")), "page one");
    EXPECT_EQ(Read(dir.File("data_Copy1.txt")), "page two");

    // A stream that held more before holds only the file after.
    PlainAnnotElements elements;
    platform::MemoryStream stream;
    stream.WriteString("a longer text that was here before");
    EXPECT_EQ(doc.SaveAttachments(stream, 2, 0), 8);
    EXPECT_EQ(stream.Bytes(), "page two");
    // The index is the page's: every file attachment counts, also one that
    // carries no file, which gives nothing and leaves the stream alone.
    EXPECT_EQ(doc.GetPage(1)->GetAttachmentCount(), 2);
    EXPECT_EQ(doc.GetPage(1)->GetAttachment(1)->GetBaseObject(), doc.GetBaseDoc()->GetObject(static_cast<uint32_t>(a2)));
    EXPECT_EQ(doc.GetPage(1)->GetAttachment(2), nullptr);
    EXPECT_EQ(doc.SaveAttachments(stream, 1, 0), 0);
    EXPECT_EQ(stream.Bytes(), "page two");
    EXPECT_EQ(doc.SaveAttachments(stream, 1, 1), 8);
    EXPECT_EQ(stream.Bytes(), "page one");
    EXPECT_EQ(doc.SaveAttachments(stream, 1, 2), 0);
    EXPECT_EQ(doc.SaveAttachments(stream, 3, 0), 0);
}

// A tree that loops ends; one nested deeper than documents nest gives a
// clear error instead of a walk without end.
TEST_F(EmbeddedFilesTest, HostileTreesAreBounded) {
    {
        PdfBuilder b = testing::MinimalDocument(1);
        const int32_t file = AddEmbedded(b, "/F (once.txt)", "x");
        const int32_t loop = b.Reserve();
        b.Set(loop, "<< /Kids [" + RefText(loop) + " " + RefText(loop) + "] /Names [(once) " + RefText(file) + "] >>");
        Load(b, "/Names << /EmbeddedFiles " + RefText(loop) + " >>");
        EXPECT_EQ(doc.GetEmbeddedFileNames()->GetCount(), 1);
    }
    PdfBuilder b = testing::MinimalDocument(1);
    int32_t node = b.Add("<< /Names [(deep) " + RefText(AddEmbedded(b, "/F (deep.txt)", "x")) + "] >>");
    for (int i = 0; i < 2000; ++i) node = b.Add("<< /Kids [" + RefText(node) + "] >>");
    TqzPDDocument deep;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles " + RefText(node) + " >> >>");
    deep.LoadDocument(MemoryFile(b.Write()));
    EXPECT_THROW(deep.GetEmbeddedFileNames(), core::ExLimitExceeded);
    EXPECT_THROW(deep.SaveEmbeddedFiles(dir.Path().string()), core::ExLimitExceeded);
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST_F(EmbeddedFilesTest, ReadsTheMetadataText) {
    PdfBuilder b = testing::MinimalDocument(1);
    const std::string xmp = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    const int32_t metadata = b.AddStream("<< /Type /Metadata /Subtype /XML >>", xmp, true);
    Load(b, "/Metadata " + RefText(metadata));
    EXPECT_EQ(doc.GetXMPMetadata(), xmp);

    TqzPDDocument none;
    none.LoadDocument(MemoryFile(testing::MinimalDocument(1).Write()));
    EXPECT_EQ(none.GetXMPMetadata(), "");
    TqzPDDocument broken;
    PdfBuilder c = testing::MinimalDocument(1);
    const int32_t bad = c.AddStream("<< /Filter /FlateDecode >>", "not flate data");
    c.Set(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + RefText(bad) + " >>");
    broken.LoadDocument(MemoryFile(c.Write()));
    EXPECT_EQ(broken.GetXMPMetadata(), "");

    // A packet that decodes past the XML limit is refused before it is held.
    TqzPDDocument huge;
    PdfBuilder h = testing::MinimalDocument(1);
    const int32_t big = h.AddStream("<< >>", std::string(static_cast<size_t>(platform::kMaxXmlBytes) + 1, ' '), true);
    h.Set(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + RefText(big) + " >>");
    huge.LoadDocument(MemoryFile(h.Write()));
    EXPECT_THROW(huge.GetCatalog()->GetMetadata(), platform::EXmlError);
    EXPECT_EQ(huge.GetXMPMetadata(), "");
}

}  // namespace
}  // namespace qz::document
