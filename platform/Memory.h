#pragma once
// Giving freed memory back to the system. The allocator keeps what a
// program frees for its own later use; after a large job that has ended
// (a merge of many big files) this can leave gigabytes resident in an idle
// program until it exits.

namespace qz::platform {

// Returns to the system whatever the allocator (the C library's, or
// jemalloc when the program links it) holds freed and unused, in every
// thread's heap. Costs a walk over the free memory; call it after
// freeing much, not in a loop. Does nothing where the library cannot.
void ReturnFreedMemory() noexcept;

}  // namespace qz::platform
