#pragma once
// The seam between the merge window and the PDF layer: one operation that
// joins PDF files into one, and one that lets go of what it held. The window
// borrows a runner for its whole life and calls it off the window's thread,
// never from two threads at once: per save request `merge`, then `release`
// on the same thread once the window has been told the outcome.

#include <filesystem>
#include <vector>

namespace qz::app {

class MergeRunner {
public:
    virtual ~MergeRunner() = default;

    // Writes to `output` one PDF made of all pages of `inputs`, in that order
    // (the window passes two or more). Throws a std::exception whose message
    // is fit to show the user, naming the input that failed where one did.
    // An existing `output` is replaced only once the new file is complete:
    // after a failure it is left as it was. Returns as soon as the output is
    // complete; what the merge held may be kept until `release`.
    virtual void merge(const std::vector<std::filesystem::path>& inputs,
                       const std::filesystem::path& output) = 0;

    // Frees whatever the last `merge` kept, whether it succeeded or not, and
    // gives the memory back to the system. Called after every `merge`, before
    // the next; after a large merge it may take long. Never throws.
    virtual void release() noexcept {}
};

}  // namespace qz::app
