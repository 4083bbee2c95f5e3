#include "app/ComponentMergeRunner.h"

#include "component/FileMerge.h"

namespace qz::app {

void ComponentMergeRunner::merge(const std::vector<std::filesystem::path>& inputs,
                                 const std::filesystem::path& output) {
    // The component writes beside the output and replaces it only once the
    // merged file is complete, so nothing is deleted beforehand.
    component::MergeFiles(inputs, output);
}

}  // namespace qz::app
