#include "platform/Memory.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>  // defines __GLIBC__ under the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qz::platform {

namespace {

// jemalloc's control call, when jemalloc is the program's allocator.
using MallctlCall = int (*)(const char*, void*, size_t*, void*, size_t);

}  // namespace

void ReturnFreedMemory() noexcept {
    // jemalloc keeps freed pages in its arenas until they age out, and only
    // while it is in use: the calling thread's cache goes back to them, and
    // every arena ("arena.4096", all of them) gives its pages back now.
    if (auto mallctl = reinterpret_cast<MallctlCall>(dlsym(RTLD_DEFAULT, "mallctl"))) {
        mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    }
#if defined(__GLIBC__)
    // A pad of 0 keeps nothing in reserve at the top of the main heap; the
    // other heaps and the free pages inside all heaps are given back as well.
    malloc_trim(0);
#endif
}

std::optional<unsigned> ThreadArena() noexcept {
    auto mallctl = reinterpret_cast<MallctlCall>(dlsym(RTLD_DEFAULT, "mallctl"));
    unsigned arena = 0;
    size_t size = sizeof arena;
    if (mallctl == nullptr || mallctl("thread.arena", &arena, &size, nullptr, 0) != 0) return std::nullopt;
    return arena;
}

void UseArena(unsigned arena) noexcept {
    if (auto mallctl = reinterpret_cast<MallctlCall>(dlsym(RTLD_DEFAULT, "mallctl")))
        mallctl("thread.arena", nullptr, nullptr, &arena, sizeof arena);
}

}  // namespace qz::platform
