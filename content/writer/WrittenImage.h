#pragma once
// The check a drawing call makes of the picture it is given before it opens
// a drawing stream: the page-content writer reads the same data the same
// way when it writes the image.
#include "content/writer/WriterTypes.h"
#include "platform/Streams.h"

namespace qz::content {

// Reads the picture from the stream's position as the writer will (JPEG
// data when said or found to be JPEG, else a bitmap, PNG, PBM or PPM file)
// and puts the position back; ExInvalidDrawing when it cannot be read.
void CheckImageData(platform::Stream& stream, TqzOutFormat format);

}  // namespace qz::content
