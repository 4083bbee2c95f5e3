#pragma once
// Giving freed memory back to the system. The allocator keeps what a
// program frees for its own later use; after a large job that has ended
// (a merge of many big files) this can leave gigabytes resident in an idle
// program until it exits.

#include <optional>

namespace qz::platform {

// Returns to the system whatever the allocator (the C library's, or
// jemalloc when the program links it) holds freed and unused, in every
// thread's heap. Costs a walk over the free memory; call it after
// freeing much, not in a loop. Does nothing where the library cannot.
void ReturnFreedMemory() noexcept;

// The allocator's heap (arena) the calling thread takes memory from, where
// the allocator has several (jemalloc); none elsewhere. A thread that makes
// what another will free takes the other's: memory freed by the one is then
// there for it to reuse.
std::optional<unsigned> ThreadArena() noexcept;
void UseArena(unsigned arena) noexcept;

}  // namespace qz::platform
