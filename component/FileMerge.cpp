/*
 * Merges PDF files by passing their paths, as strings, to a document component's MergeDocs with
 * outlines included, then saving the result to the output path. The path-only overload makes a
 * local component, which is destroyed when it returns or throws.
 */
#include "component/FileMerge.h"

#include <string>

#include "component/ComponentExceptions.h"
#include "component/PDFDocument.h"
#include "platform/Exception.h"

namespace qz::component {

void MergeFiles(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output) {
    TqzPDFDocument document;
    MergeFiles(document, inputs, output);
}

void MergeFiles(TqzPDFDocument& document, const std::vector<std::filesystem::path>& inputs,
                const std::filesystem::path& output) {
    std::vector<std::string> list;
    list.reserve(inputs.size());
    for (const auto& input : inputs) list.push_back(input.string());

    // Every file's bookmarks follow its pages, not only the first file's.
    document.SetMergeOptions({TqzMergeOptionsType::moIncludeOutlines});
    document.MergeDocs(list);
    try {
        // A file-open failure on save is rethrown as platform::Exception with the output path
        // appended, so the message names the file that could not be written.
        document.SaveToFile(output, false, false);
    } catch (const EFileOpenError& e) {
        throw platform::Exception(std::string(e.what()) + ": " + output.string());
    }
}

}  // namespace qz::component
