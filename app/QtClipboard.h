#pragma once
// The platform clipboard over Qt's: pictures put there are offered to other
// programs as images. Made and registered by the program's main().

#include "platform/Clipboard.h"

namespace qz::app {

class QtClipboard final : public platform::Clipboard {
public:
    void SetBitmap(const platform::Bitmap& picture) override;
};

}  // namespace qz::app
