#include "platform/Memory.h"

#include <cstdlib>  // defines __GLIBC__ under the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qz::platform {

void ReturnFreedMemory() noexcept {
#if defined(__GLIBC__)
    // A pad of 0 keeps nothing in reserve at the top of the main heap; the
    // other heaps and the free pages inside all heaps are given back as well.
    malloc_trim(0);
#endif
}

}  // namespace qz::platform
