#pragma once
// The merge runner over the PDF layer: each request makes a new document
// component, merges the inputs into it and saves it, so that nothing of one
// merge is left for the next. The component, with every source document it
// read, is kept after the save until `release` frees it, so that the window
// can report the finished file before the long work of freeing a large merge.

#include <memory>

#include "app/MergeRunner.h"

namespace qz::component {
class TqzPDFDocument;
}

namespace qz::app {

class ComponentMergeRunner final : public MergeRunner {
public:
    ComponentMergeRunner();
    ~ComponentMergeRunner() override;
    ComponentMergeRunner(const ComponentMergeRunner&) = delete;
    ComponentMergeRunner& operator=(const ComponentMergeRunner&) = delete;

    // The component names the input that failed; a failure to write the
    // output is reported with the output's path.
    void merge(const std::vector<std::filesystem::path>& inputs,
               const std::filesystem::path& output) override;
    void release() noexcept override;

private:
    // The last request's component, until released.
    std::unique_ptr<component::TqzPDFDocument> merged_;
};

}  // namespace qz::app
