#pragma once
// Joining PDF files into one the way the merge window does it: a new
// document component, the outline of every file carried after its pages,
// MergeDocs of the whole list, then a full save without reload. The window,
// the merge_files tool and the integration tests all merge through this one
// function, so that what they measure and check is what users get.

#include <filesystem>
#include <vector>

namespace qz::component {

class TqzPDFDocument;

// Writes to `output` one PDF made of all pages of `inputs`, in that order.
// A failing input ends the merge with EMergeError naming it; an output that
// cannot be written gives an exception naming the output. An existing
// `output` is replaced only once the new file is complete.
void MergeFiles(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output);

// The same merge into `document`, a new component the caller made and
// frees: after a large merge it holds much memory, and freeing it takes
// time the caller may spend elsewhere (another thread, later). It still
// holds the merge when this returns, also after an exception.
void MergeFiles(TqzPDFDocument& document, const std::vector<std::filesystem::path>& inputs,
                const std::filesystem::path& output);

}  // namespace qz::component
