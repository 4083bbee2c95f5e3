#pragma once
// The desktop clipboard, as an interface: the program registers the one of
// its windowing toolkit at start-up (when a display is present); without
// one, putting a picture on the clipboard fails with a clear error instead
// of doing nothing. The registered clipboard is borrowed.

#include "platform/Bitmap.h"
#include "platform/Exception.h"

namespace qz::platform {

class EClipboardError : public Exception {
public:
    static constexpr const char* kNoClipboard = "No clipboard is available";
    using Exception::Exception;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with a copy of the picture.
    virtual void SetBitmap(const Bitmap& picture) = 0;
};

// The process-wide clipboard; null removes it.
void SetClipboard(Clipboard* clipboard);
Clipboard* GetClipboard();
// The registered clipboard; EClipboardError kNoClipboard without one.
Clipboard& RequireClipboard();

}  // namespace qz::platform
