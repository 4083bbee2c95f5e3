#pragma once
// What pikepdf finds behind a saved form's references: the entries of
// /AcroForm /Fields (and the /Kids below them), /CO and every page's /Annots
// that are not dictionaries (left out, or never there), so that tests can
// show that removing fields leaves nothing pointing at what went.

#include <filesystem>
#include <string>

namespace qz::testing {

// "[<places of bad entries>] <number of /Fields entries>", e.g. "[] 3";
// ToolError when pikepdf cannot read the file.
std::string FormReferenceFacts(const std::filesystem::path& pdf);

}  // namespace qz::testing
