#pragma once
// Saves through the document component that several tests make (a visible
// signature, a stamp), and pdfsig's verdicts on the signatures they write.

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

}  // namespace qz::integration
