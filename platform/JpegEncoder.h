#pragma once
// Encodes a platform bitmap as a JPEG image (baseline, through libjpeg),
// the way a picture is saved in that format.
#include <cstdint>

#include "platform/Bitmap.h"

namespace qz::platform {

struct JpegOptions {
    // 1 to 100; libjpeg's scale.
    int32_t Quality = 90;
    // One grey component instead of three colour components.
    bool Grayscale = false;
};

// The JPEG image of `bitmap` (alpha composed onto white), its density the
// bitmap's pixels per metre in dots per inch. EImageError when the bitmap
// has no pixels or libjpeg fails.
JpegImage EncodeJpeg(const Bitmap& bitmap, const JpegOptions& options);

}  // namespace qz::platform
