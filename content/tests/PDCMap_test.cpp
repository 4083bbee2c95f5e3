// Encoding CMaps: decoding shown strings into CIDs (Identity, single-byte
// ranges, code spaces of one to four bytes), finding named CMaps in the
// document's folder and among the predefined ones, the CID-to-Unicode
// companion, embedded CMaps, and names that would reach outside the folders.
// The predefined CMaps are checked against their own text.

#include "content/fonts/PDCMap.h"

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/MemoryStream.h"
#include "core/PDDictionary.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "filters/Registration.h"
#include "platform/Streams.h"
#include "testing/TempDir.h"

namespace qz::content {
namespace {

// The CID and the number of bytes consumed by one GetCID call.
struct Decoded {
    uint16_t Cid;
    int32_t Processed;
};

// Decodes one code starting at index. embedded is true unless a test passes false, as the
// companion-map checks do.
Decoded Decode(const TqzPDCMap& cmap, const std::string& bytes, size_t index = 0, bool embedded = true) {
    int32_t processed = 0;
    const uint16_t cid = cmap.GetCID(bytes, index, embedded, processed);
    return {cid, processed};
}

// What a CMap's own text says a code maps to, read line by line: single codes
// first, else the last range holding the code; the CMap it uses comes first.
// Only destinations of up to four hex digits.
struct FileEntry {
    int64_t Low, High, Value;
    bool Single;
};

// A <hex> field is read in base 16 without its brackets, and anything else in base 10. from_chars
// leaves -1 when no digits parse.
int64_t Number(std::string_view field) {
    const bool hex = field.front() == '<';
    if (hex) field = field.substr(1, field.size() - 2);
    int64_t value = -1;
    std::from_chars(field.data(), field.data() + field.size(), value, hex ? 16 : 10);
    return value;
}

// Reads a CMap file line by line, tracking whether it is inside a range or single-code block from
// the begin and end keywords. Only lines starting with '<' are read, so decimal sources are
// skipped. A single code keeps Low as High. The entries of a used CMap come first, so this file's
// own later entries win in ExpectedValue.
std::vector<FileEntry> FileEntries(const std::filesystem::path& file) {
    std::vector<FileEntry> out;
    const std::string text = platform::ReadFileBytes(file);
    const std::string_view all(text);
    bool inBlock = false, single = false;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        // The used name runs from after '/' to the first space and is looked up in the same
        // folder. The call recurses without a depth limit, so it relies on the files having no
        // usecmap loop.
        if (line[0] == '/' && line.ends_with(" usecmap")) {
            auto used = FileEntries(file.parent_path() / std::string(line.substr(1, line.find(' ') - 1)));
            out.insert(out.end(), used.begin(), used.end());
        }
        if (line.find("begincidrange") != line.npos || line.find("beginbfrange") != line.npos) {
            inBlock = true;
            single = false;
        } else if (line.find("begincidchar") != line.npos || line.find("beginbfchar") != line.npos) {
            inBlock = true;
            single = true;
        } else if (line.starts_with("end")) {
            inBlock = false;
        }
        if (!inBlock || line[0] != '<') continue;
        // Fields: <hex> or a decimal number; destinations of more than four
        // hex digits and arrays are left out.
        std::vector<std::string_view> fields;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                ++i;
                continue;
            }
            size_t j = line.find_first_of(" \t\r", i);
            if (j == line.npos) j = line.size();
            fields.push_back(line.substr(i, j - i));
            i = j;
        }
        // A range line needs three fields and a single code two. "<8140> <817e> 633" passes. A
        // bfchar such as <0041> <00660069> is dropped because its last field has ten characters.
        if (fields.size() != (single ? 2u : 3u) || fields.back().size() > 6 || fields.back()[0] == '[') continue;
        out.push_back({Number(fields[0]), Number(fields[single ? 0 : 1]), Number(fields.back()), single});
    }
    return out;
}

// Mirrors the parser's precedence: the latest single code wins, else the latest range holding the
// code, else -1. With kRanges, 0x8150 gives the single 5 rather than 633 + 16.
int64_t ExpectedValue(const std::vector<FileEntry>& entries, int64_t code) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->Single && it->Low == code) return it->Value;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (!it->Single && it->Low <= code && code <= it->High) return it->Value + code - it->Low;
    return -1;
}

std::filesystem::path Predefined(const std::string& name) { return PredefinedCMapFolder() / name; }

// 'A' is 0x41, so the first range gives it 1 + 33 = 34. 0x8150 is also inside the second range,
// but its single entry wins.
const std::string kRanges =
    "begincidrange\n<20> <7e> 1\n<8140> <817e> 633\nendcidrange\n"
    "begincidchar\n<8150> 5\nendcidchar\n";

// An unmapped code yields 65535 while still consuming its length: two bytes for 0x817F, one for a
// lone 0x81 or an index at the end. Identity reads two bytes big-endian, and with one byte left it
// gives that byte with Processed 1.
TEST(PDCMap, DecodesShownStrings) {
    platform::MemoryStream text(kRanges);
    const TqzPDCMap ranges(text, "", "Custom");
    const auto identity = TqzPDCMap::MakeCMap("", "IdentityH", {});
    ASSERT_NE(identity, nullptr);
    struct Case {
        const TqzPDCMap* cmap;
        std::string bytes;
        size_t index;
        uint16_t cid;
        int32_t processed;
    };
    const Case cases[] = {
        {&ranges, "\x81\x40", 0, 633, 2},    {&ranges, "\x81\x7e", 0, 695, 2},  {&ranges, "\x81\x7f", 0, 65535, 2},
        {&ranges, "\x81\x50", 0, 5, 2},      {&ranges, "AB", 0, 34, 1},         {&ranges, "AB", 1, 35, 1},
        {&ranges, "\x81", 0, 65535, 1},      {&ranges, "A", 1, 65535, 1},       {identity.get(), "\x01\x02", 0, 0x0102, 2},
        {identity.get(), "\x01\x02\x03", 2, 3, 1},
    };
    for (const Case& c : cases) {
        const auto got = Decode(*c.cmap, c.bytes, c.index);
        EXPECT_EQ(got.Cid, c.cid) << c.bytes.size() << " at " << c.index;
        EXPECT_EQ(got.Processed, c.processed) << c.bytes.size() << " at " << c.index;
    }
    EXPECT_TRUE(ranges.IsSingleByteCodeRange(0x41));
    EXPECT_FALSE(identity->IsSingleByteCodeRange(0x41));
}

// A code space of one-byte and two-byte codes: <41> and <0041> are two
// codes, each mapped by the entries written at its length, whichever the
// text gives first. A two-byte code that only a one-byte entry covers takes
// that entry, as CMaps that write their entries at another length than their
// code space need.
TEST(PDCMap, CodesOfEachLengthMapApart) {
    // The shown bytes are "ABC" and then "\0A\0B\0C". The one-byte codes map to 1, 2 and 3. <0041>
    // gets 3 from its range, and <0042> gets its single 1 over the range's 4. <0043> lies outside
    // the two-byte range, so it takes the one-byte entry <43>, which gives 3. Both orders of the
    // entries must decode alike.
    const std::string space = "2 begincodespacerange <41> <43> <0000> <00FF> endcodespacerange\n";
    const std::string one = "1 begincidrange <41> <43> 1 endcidrange\n";
    const std::string two = "1 begincidrange <0041> <0042> 3 endcidrange 1 begincidchar <0042> 1 endcidchar\n";
    for (const std::string& body : {one + two, two + one}) {
        SCOPED_TRACE(body);
        platform::MemoryStream text(space + body);
        const TqzPDCMap cmap(text, "", "Mixed");
        const std::string shown("ABC\0A\0B\0C", 9);
        const std::pair<uint16_t, int32_t> expected[] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {1, 2}, {3, 2}};
        size_t index = 0;
        for (const auto& [cid, processed] : expected) {
            const Decoded got = Decode(cmap, shown, index);
            EXPECT_EQ(got.Cid, cid) << index;
            EXPECT_EQ(got.Processed, processed) << index;
            // Each code starts where the previous one ended.
            index += static_cast<size_t>(got.Processed);
        }
        // Without a length (a CID looked up in a CID-to-Unicode map) the
        // entry read last decides.
        EXPECT_EQ(cmap.GetCMapParser()->GetCode(0x41), body == one + two ? 3 : 1);
    }
}

// Identity names give built-in CMaps with no parser, and a V suffix gives WMode 1. A file in the
// folder is used before a predefined CMap of the same name. 90ms-RKSJ-V, absent from the folder,
// comes from the predefined set. Empty names, names with .., slashes or backslashes, and absolute
// paths give null.
TEST(PDCMap, NamedCMapsAreFoundOnlyInsideTheFolders) {
    qz::testing::TempDir dir;
    const auto folder = dir.Path() / "cmaps";
    std::filesystem::create_directories(folder);
    dir.Write("Outside", kRanges);
    dir.Write("cmaps/90ms-RKSJ-H", "/WMode 1 def\n" + kRanges);  // the document's own wins
    dir.Write("cmaps/Mine", kRanges);
    struct Case {
        std::string name;
        bool found;
        uint8_t wMode;
        bool parser;
    };
    const Case cases[] = {
        {"IdentityH", true, 0, false}, {"Identity-H", true, 0, false}, {"Identity", true, 0, false},
        {"Identity-V", true, 1, false}, {"Mine", true, 0, true},       {"90ms-RKSJ-H", true, 1, true},
        {"90ms-RKSJ-V", true, 1, true}, {"NoSuchCMap", false, 0, false}, {"../Outside", false, 0, false},
        {"..", false, 0, false},        {"", false, 0, false},           {"cmaps/Mine", false, 0, false},
        {folder.string() + "/Mine", false, 0, false}, {"Mine\\x", false, 0, false},
    };
    for (const Case& c : cases) {
        const auto cmap = TqzPDCMap::MakeCMap("", c.name, folder);
        ASSERT_EQ(cmap != nullptr, c.found) << c.name;
        if (!cmap) continue;
        EXPECT_EQ(cmap->GetWMode(), c.wMode) << c.name;
        EXPECT_EQ(cmap->GetCMapParser() != nullptr, c.parser) << c.name;
    }
    // Each Identity spelling reports the hyphenated horizontal name.
    EXPECT_EQ(TqzPDCMap::MakeCMap("", "IdentityH", folder)->GetCMapName(), "Identity-H");
    EXPECT_EQ(Decode(*TqzPDCMap::MakeCMap("", "90ms-RKSJ-H", folder), "\x81\x50").Cid, 5);
    // Without the document's folder, the predefined one.
    EXPECT_EQ(Decode(*TqzPDCMap::MakeCMap("", "90ms-RKSJ-H", {}), "\x81\x50").Cid,
              ExpectedValue(FileEntries(Predefined("90ms-RKSJ-H")), 0x8150));
}

// Expected CIDs are taken from the predefined files' own text through FileEntries, not fixed in
// the test. The vertical map's usecmap must resolve, so codes it lacks come from the horizontal
// map.
TEST(PDCMap, PredefinedCMapsDecodeAsTheirTextSays) {
    const auto entriesH = FileEntries(Predefined("UniJIS-UCS2-H"));
    const auto entriesV = FileEntries(Predefined("UniJIS-UCS2-V"));
    const auto rksj = FileEntries(Predefined("90ms-RKSJ-H"));
    const auto utf16 = FileEntries(Predefined("UniJIS-UTF16-H"));
    const auto uniH = TqzPDCMap::MakeCMap("Adobe-Japan1-UCS2", "UniJIS-UCS2-H", {});
    const auto uniV = TqzPDCMap::MakeCMap("Adobe-Japan1-UCS2", "UniJIS-UCS2-V", {});
    const auto ms = TqzPDCMap::MakeCMap("Adobe-Japan1-UCS2", "90ms-RKSJ-H", {});
    const auto u16 = TqzPDCMap::MakeCMap("Adobe-Japan1-UCS2", "UniJIS-UTF16-H", {});
    ASSERT_TRUE(uniH && uniV && ms && u16);
    EXPECT_EQ(uniV->GetWMode(), 1);
    EXPECT_FALSE(uniV->GetCMapParser()->HasUnresolvedUseCMap());
    // U+3001 has its own vertical form; U+3042 comes from the horizontal map
    // that the vertical one uses.
    EXPECT_NE(ExpectedValue(entriesV, 0x3001), ExpectedValue(entriesH, 0x3001));
    struct Case {
        const TqzPDCMap* cmap;
        std::string bytes;
        size_t index;
        int64_t cid;
        int32_t processed;
    };
    const Case cases[] = {
        {uniH.get(), "\x30\x42", 0, ExpectedValue(entriesH, 0x3042), 2},
        {uniV.get(), "\x30\x42", 0, ExpectedValue(entriesH, 0x3042), 2},
        {uniV.get(), "\x30\x01", 0, ExpectedValue(entriesV, 0x3001), 2},
        {ms.get(), "A\x82\xa0", 0, ExpectedValue(rksj, 0x41), 1},
        {ms.get(), "A\x82\xa0", 1, ExpectedValue(rksj, 0x82A0), 2},
        {u16.get(), "\xd8\x40\xdc\x0b", 0, ExpectedValue(utf16, 0xD840DC0B), 4},
        {u16.get(), std::string("\0\x5c", 2), 0, ExpectedValue(utf16, 0x5C), 2},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.cid, 0);
        const auto got = Decode(*c.cmap, c.bytes, c.index);
        EXPECT_EQ(got.Cid, c.cid) << c.cmap->GetCMapName() << " at " << c.index;
        EXPECT_EQ(got.Processed, c.processed) << c.cmap->GetCMapName() << " at " << c.index;
    }
    // A font without its program reads Unicode back through the companion.
    ASSERT_NE(uniH->GetUCSParser(), nullptr);
    // Each Unicode value is shown as two big-endian bytes and must come back unchanged.
    for (const uint16_t unicode : {uint16_t{0x3042}, uint16_t{0x4E00}, uint16_t{0x0041}})
        EXPECT_EQ(Decode(*uniH, {static_cast<char>(unicode >> 8), static_cast<char>(unicode & 0xFF)}, 0, false).Cid,
                  unicode);
    const auto identity = TqzPDCMap::MakeCMap("Adobe-Japan1-UCS2", "Identity-H", {});
    ASSERT_NE(identity->GetUCSParser(), nullptr);
    EXPECT_EQ(Decode(*identity, {0, 0x22}, 0, false).Cid, 'A');  // CID 34 is "A" in Adobe-Japan1
    // A registry-ordering name holding .. gets no companion.
    EXPECT_EQ(TqzPDCMap::MakeCMap("../Adobe-Japan1-UCS2", "Identity-H", {})->GetUCSParser(), nullptr);
}

// Each file in the predefined folder is parsed with that folder to search. It must map something,
// resolve every usecmap, and agree with its text at both ends of its first, middle and last
// entries. Requiring more than 200 files makes an empty or wrong folder fail.
TEST(PDCMap, EveryPredefinedCMapParses) {
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(PredefinedCMapFolder())) {
        const std::string name = entry.path().filename().string();
        ++files;
        platform::FileStream stream(entry.path(), platform::FileMode::OpenRead);
        const TqzCMapSearch search{{PredefinedCMapFolder()}, name};
        std::unique_ptr<TqzPDCMapParser> parser;
        ASSERT_NO_THROW(parser = std::make_unique<TqzPDCMapParser>(stream, search)) << name;
        EXPECT_GT(parser->getCIDCount() + parser->getCodeCount(), 0) << name;
        EXPECT_FALSE(parser->HasUnresolvedUseCMap()) << name;
        const auto entries = FileEntries(entry.path());
        ASSERT_FALSE(entries.empty()) << name;
        for (const size_t i : {size_t{0}, entries.size() / 2, entries.size() - 1})
            for (const int64_t code : {entries[i].Low, entries[i].High})
                EXPECT_EQ(parser->GetCode(code), ExpectedValue(entries, code)) << name << " code " << code;
    }
    EXPECT_GT(files, 200);
}

TEST(PDCMap, EmbeddedCMapUsesAPredefinedOne) {
    // Filters are registered before any stream is read.
    filters::RegisterFilters();
    const int64_t predefined = ExpectedValue(FileEntries(Predefined("UniJIS-UCS2-H")), 0x3044);
    struct Case {
        std::string useCMap;  // the stream's /UseCMap name, "" for none
        std::string text;
        uint16_t at3042, at3044;
    };
    const std::string own = "begincidrange <3042> <3042> 5 endcidrange";
    // The usecmap line in the text or the stream's /UseCMap entry pulls in the predefined map for
    // 0x3044, while the own entry still gives 0x3042 CID 5. A /UseCMap name holding a path, or no
    // usecmap at all, leaves 0x3044 at 65535.
    const Case cases[] = {
        {"", "/UniJIS-UCS2-H usecmap\n" + own, 5, static_cast<uint16_t>(predefined)},
        {"UniJIS-UCS2-H", own, 5, static_cast<uint16_t>(predefined)},
        {"..#2FUniJIS-UCS2-H", own, 5, 65535},
        {"", own, 5, 65535},
    };
    for (const Case& c : cases) {
        auto dict = std::make_unique<core::TqzPDDictionary>();
        if (!c.useCMap.empty()) dict->Add("UseCMap", std::make_unique<core::TqzPDName>(c.useCMap));
        core::TqzPDStream stream(std::make_shared<core::TqzMemoryStream>(c.text), std::move(dict));
        const auto cmap = TqzPDCMap::MakeCMapFromStream(stream, "Adobe-Japan1-UCS2", "Custom");
        ASSERT_NE(cmap, nullptr);
        EXPECT_EQ(cmap->GetCMapName(), "Custom");
        EXPECT_EQ(cmap->GetUCSParser(), nullptr);  // embedded CMaps have no companion
        EXPECT_EQ(Decode(*cmap, "\x30\x42").Cid, c.at3042) << c.useCMap << c.text;
        EXPECT_EQ(Decode(*cmap, "\x30\x44").Cid, c.at3044) << c.useCMap << c.text;
    }
}

}  // namespace
}  // namespace qz::content
