#include "filters/Registration.h"

#include <mutex>

#include "core/FilterHooks.h"
#include "filters/FlateEncode.h"
#include "filters/PDFilterManager.h"

namespace qz::filters {

void RegisterFilters() {
    // Once: documents load on several threads (a merge reads its next file
    // on one of its own), and each load asks for the hooks.
    static std::once_flag registered;
    std::call_once(registered, [] {
        core::FilterHooks().FlateEncoder = [](core::TqzStreamPtr source) -> core::TqzStreamPtr {
            return std::make_shared<TqzDeflatingStream>(std::move(source), true);
        };
        core::FilterHooks().GetFilter = &TqzPDFilterManager::GetFilter;
    });
}

}  // namespace qz::filters
