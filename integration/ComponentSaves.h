#pragma once
// Saves through the document component that several tests make (a visible
// signature, a stamp), pdfsig's verdicts on the signatures they write, and
// a check of the free lines they write.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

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

}  // namespace qz::integration
