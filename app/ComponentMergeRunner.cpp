#include "app/ComponentMergeRunner.h"

#include "component/FileMerge.h"
#include "component/PDFDocument.h"
#include "platform/Memory.h"

namespace qz::app {

ComponentMergeRunner::ComponentMergeRunner() = default;

ComponentMergeRunner::~ComponentMergeRunner() { release(); }

void ComponentMergeRunner::merge(const std::vector<std::filesystem::path>& inputs,
                                 const std::filesystem::path& output) {
    // One merge's memory at a time, even for a caller that skips release.
    release();
    merged_ = std::make_unique<component::TqzPDFDocument>();
    // The component writes beside the output and replaces it only once the
    // merged file is complete, so nothing is deleted beforehand.
    component::MergeFiles(*merged_, inputs, output);
}

void ComponentMergeRunner::release() noexcept {
    if (merged_ == nullptr) return;
    merged_.reset();
    // The C library would otherwise keep the merge's memory for itself.
    platform::ReturnFreedMemory();
}

}  // namespace qz::app
