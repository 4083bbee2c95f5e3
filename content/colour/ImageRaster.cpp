#include "content/colour/ImageRaster.h"

#include "content/device/PDImage.h"

namespace qz::content {

bool DecodeImageRaster(TqzPDImage& /*image*/, TqzImageRaster& raster) {
    raster = TqzImageRaster{};
    return false;
}

}  // namespace qz::content
