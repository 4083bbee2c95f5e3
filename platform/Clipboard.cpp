/*
 * Keeps the process-wide clipboard in one atomic pointer, so it can be registered, read and
 * required without a lock; the clipboard is borrowed, never deleted.
 */
#include "platform/Clipboard.h"

#include <atomic>

namespace qz::platform {

namespace {
std::atomic<Clipboard*> registered{nullptr};
}  // namespace

void SetClipboard(Clipboard* clipboard) { registered.store(clipboard); }

Clipboard* GetClipboard() { return registered.load(); }

Clipboard& RequireClipboard() {
    Clipboard* clipboard = registered.load();
    if (clipboard == nullptr) throw EClipboardError(EClipboardError::kNoClipboard);
    return *clipboard;
}

}  // namespace qz::platform
