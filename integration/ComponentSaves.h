#pragma once
// Saves through the document component that several tests make (a visible
// signature, a stamp), pdfsig's verdicts on the signatures they write, what
// pikepdf reads of them, and a check of the free lines they write.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qz::integration {

// Signs `in` with the test certificate in a visible field on page 1 (reason
// "Approved") and saves it as `out`: in full, or as an update over an
// earlier signature.
void Sign(const std::filesystem::path& in, const std::filesystem::path& out);

// Stamps "STAMPED" over every page of `in` and saves it as `out`, in full or
// as an update.
void Stamp(const std::filesystem::path& in, const std::filesystem::path& out,
           bool incremental = false);

// Each signature's verdict and coverage by field name, as pdfsig reports
// them (certificate trust left out: a test certificate has no issuer anyone
// trusts): "valid", "digest mismatch" or "not valid", then "whole file" or
// "part of file".
std::map<std::string, std::string> PdfsigVerdicts(const std::filesystem::path& path);

// Every free line of the cross-reference tables of a saved file `pdf` ends
// the free list (0) rather than naming a number no object has.
::testing::AssertionResult FreeLinesAreSound(const std::string& pdf);

// What pikepdf reads of a saved file (saved_facts.py).
struct SavedFacts {
    std::set<std::string> signatures;  // fields holding a signature, by name
    std::string title;
    int32_t pages = -1;
    int32_t operators = -1;  // content operators of page 1
    std::string error;       // pikepdf could not read the file
};

// The facts of every file, read in one run of pikepdf.
std::vector<SavedFacts> ReadSavedFacts(const std::vector<std::filesystem::path>& files);

// Outputs that pikepdf must open, each with the pages of its sources
// together and its signatures, judged in one run of pikepdf.
class PikepdfJudge {
  public:
    void Expect(const std::filesystem::path& out, std::vector<std::filesystem::path> sources,
                size_t signatures, std::string what);
    // Reads every output and source and reports each difference.
    void Check();

  private:
    struct Expected {
        std::filesystem::path out;
        std::vector<std::filesystem::path> sources;
        size_t signatures;
        std::string what;
    };
    std::vector<Expected> FExpected;
};

}  // namespace qz::integration
