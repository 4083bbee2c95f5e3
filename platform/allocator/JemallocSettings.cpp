// Settings of jemalloc for the programs that merge and draw (qz_jemalloc
// links this file into them only). A merge fills and frees hundreds of
// megabytes in small objects, and drawing faults in page-sized canvases; on
// 4 KB pages much of their time went to page faults and missed translations.
// Huge pages, where the system grants them on request (transparent huge
// pages set to "madvise"), made a merge of four large documents a fifth
// faster. A huge page stays resident while any object in its 2 MB lives, so
// what a merge keeps is held densely (pages of tables freed as they empty)
// rather than spread thin.
//
// Huge pages are asked for where objects live, not for jemalloc's own
// tables: asked for everything, its sparse tables of where extents lie took
// three huge pages, 6 MB of the 21 MB of a process drawing one small page,
// for a few hundred kilobytes in use. Nor for the room the libraries' objects
// take as they load (mapped before the hooks below): made one huge page, it
// held 2 MB at every process's peak for the half megabyte they touch. One
// arena, large objects included, serves every thread, so that all their
// memory is asked for alike; each thread keeps a cache of its own.

#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include <cstddef>

extern "C" {
// jemalloc reads its settings from this symbol when the program defines it.
// NOLINTNEXTLINE(readability-identifier-naming)
const char* malloc_conf = "thp:default,metadata_thp:disabled,narenas:1,oversize_threshold:0";
}

namespace {

extent_hooks_t gDefaultHooks;
extent_hooks_t gHooks;

// The arena grows its room for objects uncommitted; its tables come
// committed.
void* MapExtent(extent_hooks_t* /*hooks*/, void* address, size_t size, size_t alignment, bool* zero, bool* commit,
                unsigned arena) {
    const bool forObjects = !*commit;
    void* mapped = gDefaultHooks.alloc(&gDefaultHooks, address, size, alignment, zero, commit, arena);
    if (mapped != nullptr && forObjects) madvise(mapped, size, MADV_HUGEPAGE);
    return mapped;
}

// Before main, while one thread runs: the arena's hooks become the default
// ones but for mapping.
__attribute__((constructor)) void AskHugePagesForObjects() {
    extent_hooks_t* defaults = nullptr;
    size_t length = sizeof(defaults);
    if (mallctl("arena.0.extent_hooks", static_cast<void*>(&defaults), &length, nullptr, 0) != 0 ||
        defaults == nullptr) {
        return;
    }
    gDefaultHooks = *defaults;
    gHooks = *defaults;
    gHooks.alloc = MapExtent;
    extent_hooks_t* hooks = &gHooks;
    mallctl("arena.0.extent_hooks", nullptr, nullptr, static_cast<void*>(&hooks), sizeof(hooks));
}

}  // namespace
